/*
 * Has the API's resource manager create the structure and keeps the resulting handle, together
 * with API and device, in an owning handle.
 */
#include <VelGpu/acceleration_structure.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

AccelerationStructure::AccelerationStructure(VulkanGraphicsApi *api, const Handle<Device_t> &device, const AccelerationStructureOptions &options)
    : m_accelerationStructure(api, device, api->resourceManager()->createAccelerationStructure(device, options))
{
}

} // namespace VelGpu
