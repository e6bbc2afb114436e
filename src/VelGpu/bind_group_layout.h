/*
 * Wraps the handle of a descriptor set layout, held in an OwnedHandle so that it travels with its
 * API and device.
 */
#pragma once

#include <VelGpu/bind_group_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

class BindGroupLayout
{
public:
    BindGroupLayout() = default;
    BindGroupLayout(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BindGroupLayoutOptions &options);

    const Handle<BindGroupLayout_t> &handle() const { return m_bindGroupLayout.handle(); }
    bool isValid() const { return m_bindGroupLayout.isValid(); }
    // Lets a layout be assigned directly to BindGroupOptions::layout.
    operator Handle<BindGroupLayout_t>() const { return m_bindGroupLayout.handle(); }

private:
    OwnedHandle<BindGroupLayout_t> m_bindGroupLayout;
};

} // namespace VelGpu
