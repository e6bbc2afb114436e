/*
 * Creates the layout record through the API's resource manager and gives its handle to the owning
 * member; api must not be null.
 */
#include <VelGpu/bind_group_layout.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

BindGroupLayout::BindGroupLayout(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BindGroupLayoutOptions &options)
    : m_bindGroupLayout(api, device, api->resourceManager()->createBindGroupLayout(device, options))
{
}

} // namespace VelGpu
