/*
 * Creates the semaphore through the api's resource manager, so api must not be null, and gives it
 * to the owning handle.
 */
#include <VelGpu/gpu_semaphore.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

GpuSemaphore::GpuSemaphore(VulkanGraphicsApi *api, const Handle<Device_t> &device, const GpuSemaphoreOptions &options)
    : m_semaphore(api, device, api->resourceManager()->createGpuSemaphore(device, options))
{
}

} // namespace VelGpu
