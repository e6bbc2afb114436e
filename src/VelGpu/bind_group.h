#pragma once

#include <VelGpu/bind_group_options.h>
#include <VelGpu/handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A descriptor set filled with resources, from the caller's pool or the device's internal pools.
class BindGroup
{
public:
    BindGroup() = default;
    BindGroup(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BindGroupOptions &options);
    ~BindGroup();
    BindGroup(BindGroup &&other) noexcept;
    BindGroup &operator=(BindGroup &&other) noexcept;
    BindGroup(const BindGroup &) = delete;
    BindGroup &operator=(const BindGroup &) = delete;

    const Handle<BindGroup_t> &handle() const { return m_bindGroup; }
    bool isValid() const { return m_bindGroup.isValid(); }
    operator Handle<BindGroup_t>() const { return m_bindGroup; }

    // Rewrites one binding; an invalid bind group ignores it.
    void update(const BindGroupEntry &entry);

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<BindGroup_t> m_bindGroup;
};

} // namespace VelGpu
