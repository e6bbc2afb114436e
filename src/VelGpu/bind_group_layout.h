#pragma once

#include <VelGpu/bind_group_options.h>
#include <VelGpu/handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

class BindGroupLayout
{
public:
    BindGroupLayout() = default;
    BindGroupLayout(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BindGroupLayoutOptions &options);
    ~BindGroupLayout();
    BindGroupLayout(BindGroupLayout &&other) noexcept;
    BindGroupLayout &operator=(BindGroupLayout &&other) noexcept;
    BindGroupLayout(const BindGroupLayout &) = delete;
    BindGroupLayout &operator=(const BindGroupLayout &) = delete;

    const Handle<BindGroupLayout_t> &handle() const { return m_bindGroupLayout; }
    bool isValid() const { return m_bindGroupLayout.isValid(); }
    operator Handle<BindGroupLayout_t>() const { return m_bindGroupLayout; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<BindGroupLayout_t> m_bindGroupLayout;
};

} // namespace VelGpu
