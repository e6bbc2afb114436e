#pragma once

#include <VelGpu/bind_group_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A descriptor set filled with resources, from the caller's pool or the device's internal pools.
class BindGroup
{
public:
    BindGroup() = default;
    BindGroup(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BindGroupOptions &options);

    const Handle<BindGroup_t> &handle() const { return m_bindGroup.handle(); }
    bool isValid() const { return m_bindGroup.isValid(); }
    operator Handle<BindGroup_t>() const { return m_bindGroup.handle(); }

    // Rewrites one binding; an invalid bind group ignores it.
    void update(const BindGroupEntry &entry);

private:
    OwnedHandle<BindGroup_t> m_bindGroup;
};

} // namespace VelGpu
