#include <VelGpu/fence.h>

#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_sync.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

Fence::Fence(VulkanGraphicsApi *api, const Handle<Device_t> &device, const FenceOptions &options)
    : m_fence(api, device, api->resourceManager()->createFence(device, options))
{
}

void Fence::reset()
{
    if (!m_fence.isValid())
        return;
    VulkanResourceManager *manager = m_fence.api()->resourceManager();
    const VulkanFence *fence = manager->getFence(m_fence.handle());
    const VulkanDevice *device = manager->deviceOf(fence);
    if (device)
        vkResetFences(device->device, 1, &fence->fence);
}

void Fence::wait()
{
    if (!m_fence.isValid())
        return;
    VulkanResourceManager *manager = m_fence.api()->resourceManager();
    const VulkanFence *fence = manager->getFence(m_fence.handle());
    const VulkanDevice *device = manager->deviceOf(fence);
    if (device)
        vkWaitForFences(device->device, 1, &fence->fence, VK_TRUE, UINT64_MAX);
}

} // namespace VelGpu
