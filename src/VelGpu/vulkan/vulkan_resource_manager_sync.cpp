/*
 * Destroys semaphores and fences through deleteRecord, whose lambdas receive the record and its
 * device. Vulkan requires that no pending queue work still uses either object at that point.
 */
#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_sync.h"

namespace VelGpu {

void VulkanResourceManager::deleteGpuSemaphore(const Handle<GpuSemaphore_t> &handle)
{
    deleteRecord(m_gpuSemaphores, handle, [](VulkanDevice &device, VulkanGpuSemaphore &gpuSemaphore) {
        vkDestroySemaphore(device.device, gpuSemaphore.semaphore, nullptr);
    });
}

void VulkanResourceManager::deleteFence(const Handle<Fence_t> &handle)
{
    deleteRecord(m_fences, handle, [](VulkanDevice &device, VulkanFence &fence) {
        vkDestroyFence(device.device, fence.fence, nullptr);
    });
}

} // namespace VelGpu
