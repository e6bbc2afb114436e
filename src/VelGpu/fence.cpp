/*
 * Lets the CPU wait for, poll and reset a Vulkan fence. Each operation resolves the fence's handle
 * to its record and then to its device before calling Vulkan. Before a fence is reused, wait()
 * must have succeeded and reset() must follow, ahead of the next submission.
 */
#include <VelGpu/fence.h>

#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_sync.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>


namespace VelGpu {

Fence::Fence(VulkanGraphicsApi *api, const Handle<Device_t> &device, const FenceOptions &options)
    : m_fence(api, device, api->resourceManager()->createFence(device, options))
{
}

bool Fence::reset()
{
    if (!m_fence.isValid())
        return false;
    VulkanResourceManager *manager = m_fence.api()->resourceManager();
    const VulkanFence *fence = manager->getFence(m_fence.handle());
    const VulkanDevice *device = manager->deviceOf(fence);
    // A null device also covers a fence that does not resolve, so the fence is dereferenced only
    // after this test.
    if (!device)
        return false;
    const VkResult result = vkResetFences(device->device, 1, &fence->fence);
    if (result != VK_SUCCESS) {
        // A fence left signalled would let the next wait pass before its work is done.
        VELGPU_LOG_ERROR("Resetting a fence failed: {}", result);
        return false;
    }
    return true;
}

FenceWaitResult Fence::wait()
{
    if (!m_fence.isValid())
        return FenceWaitResult::Signalled;
    VulkanResourceManager *manager = m_fence.api()->resourceManager();
    const VulkanFence *fence = manager->getFence(m_fence.handle());
    VulkanDevice *device = manager->deviceOf(fence);
    if (!device)
        return FenceWaitResult::Failed;
    // With a single fence the wait-for-all flag makes no difference, and the largest timeout means
    // no time limit.
    const VkResult result = vkWaitForFences(device->device, 1, &fence->fence, VK_TRUE, UINT64_MAX);
    switch (result) {
    case VK_SUCCESS:
        return FenceWaitResult::Signalled;
    // Kept apart from other errors because the work will never finish, and recorded on the device
    // so that the loss is logged once.
    case VK_ERROR_DEVICE_LOST:
        device->noteLost("waiting for a fence");
        return FenceWaitResult::DeviceLost;
    default:
        VELGPU_LOG_ERROR("Waiting for a fence failed: {}", result);
        return FenceWaitResult::Failed;
    }
}

bool Fence::isSignalled() const
{
    if (!m_fence.isValid())
        return true;
    VulkanResourceManager *manager = m_fence.api()->resourceManager();
    const VulkanFence *fence = manager->getFence(m_fence.handle());
    VulkanDevice *device = manager->deviceOf(fence);
    // Everything except VK_NOT_READY counts as done: VK_SUCCESS gives true, and so does
    // VK_ERROR_DEVICE_LOST, which sends a polling caller on to wait().
    return !device || vkGetFenceStatus(device->device, fence->fence) != VK_NOT_READY;
}

} // namespace VelGpu
