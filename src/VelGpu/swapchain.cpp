#include <VelGpu/swapchain.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_swapchain.h>

#include <utility>

namespace VelGpu {

Swapchain::Swapchain(VulkanGraphicsApi *api, const Handle<Device_t> &device, const SwapchainOptions &options)
    : m_api(api)
    , m_device(device)
    , m_swapchain(api->resourceManager()->createSwapchain(device, options))
{
    VulkanSwapchain *swapchain = api->resourceManager()->getSwapchain(m_swapchain);
    if (!swapchain)
        return;
    for (const Handle<Texture_t> &texture : swapchain->getTextures())
        m_textures.emplace_back(api, device, texture);
}

Swapchain::~Swapchain()
{
    release();
}

Swapchain::Swapchain(Swapchain &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_swapchain(std::exchange(other.m_swapchain, {}))
    , m_textures(std::move(other.m_textures))
{
    other.m_textures.clear();
}

Swapchain &Swapchain::operator=(Swapchain &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_swapchain = std::exchange(other.m_swapchain, {});
        m_textures = std::move(other.m_textures);
        other.m_textures.clear();
    }
    return *this;
}

void Swapchain::release()
{
    if (m_swapchain.isValid())
        m_api->resourceManager()->deleteSwapchain(m_swapchain);
    m_swapchain = {};
    // The image textures only free their records: the images went with the swapchain.
    m_textures.clear();
}

AcquireImageResult Swapchain::getNextImageIndex(uint32_t &imageIndex, const Handle<GpuSemaphore_t> &semaphore,
                                                const Handle<Fence_t> &fence)
{
    VulkanSwapchain *swapchain = m_api ? m_api->resourceManager()->getSwapchain(m_swapchain) : nullptr;
    if (!swapchain)
        return AcquireImageResult::Failed;
    return swapchain->getNextImageIndex(imageIndex, semaphore, fence);
}

} // namespace VelGpu
