/*
 * Creates a swapchain, wraps its images as textures and acquires images from it. The constructor
 * fills the texture list once, and acquisition resolves the swapchain record on each call.
 */
#include <VelGpu/swapchain.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_swapchain.h>

namespace VelGpu {

Swapchain::Swapchain(VulkanGraphicsApi *api, const Handle<Device_t> &device, const SwapchainOptions &options)
    : m_swapchain(api, device, api->resourceManager()->createSwapchain(device, options))
{
    VulkanSwapchain *swapchain = api->resourceManager()->getSwapchain(m_swapchain.handle());
    // If the swapchain cannot be resolved, the object is left with an empty texture list.
    if (!swapchain)
        return;
    // Uses the adopting Texture constructor, which creates no image, and keeps the order in which
    // the record lists them.
    for (const Handle<Texture_t> &texture : swapchain->getTextures())
        m_swapchain.state().emplace_back(api, device, texture);
}

AcquireImageResult Swapchain::getNextImageIndex(uint32_t &imageIndex, const Handle<GpuSemaphore_t> &semaphore,
                                                const Handle<Fence_t> &fence)
{
    VulkanGraphicsApi *api = m_swapchain.api();
    VulkanSwapchain *swapchain = api ? api->resourceManager()->getSwapchain(m_swapchain.handle()) : nullptr;
    // On this path imageIndex is not written, so callers must check the result before using it.
    if (!swapchain)
        return AcquireImageResult::Failed;
    return swapchain->getNextImageIndex(imageIndex, semaphore, fence);
}

} // namespace VelGpu
