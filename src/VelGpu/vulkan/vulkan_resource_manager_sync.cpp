#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_sync.h"

namespace VelGpu {

void VulkanResourceManager::deleteGpuSemaphore(const Handle<GpuSemaphore_t> &handle)
{
    VulkanGpuSemaphore *semaphore = m_gpuSemaphores.get(handle);
    if (!semaphore)
        return;
    if (VulkanDevice *device = m_devices.get(semaphore->deviceHandle))
        vkDestroySemaphore(device->device, semaphore->semaphore, nullptr);
    m_gpuSemaphores.remove(handle);
}

void VulkanResourceManager::deleteFence(const Handle<Fence_t> &handle)
{
    VulkanFence *fence = m_fences.get(handle);
    if (!fence)
        return;
    if (VulkanDevice *device = m_devices.get(fence->deviceHandle))
        vkDestroyFence(device->device, fence->fence, nullptr);
    m_fences.remove(handle);
}

} // namespace VelGpu
