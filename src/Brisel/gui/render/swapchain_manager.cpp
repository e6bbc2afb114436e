/*
 * Turns a window surface into a listed swapchain target and finds that target again by its
 * surface. The base class holds the targets in m_targets; both methods return plain pointers that
 * the caller does not own.
 */
#include <Brisel/gui/render/swapchain_manager.h>

#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelUtils/logging.h>

#include <stdexcept>

namespace Brisel {

SwapchainManager::SwapchainManager(VelGpu::Device *device)
    : RenderTargetManager(device, "swapchain manager")
{
}

SwapchainRenderTarget *SwapchainManager::createSwapchain(const VelGpu::Handle<VelGpu::Surface_t> &surface,
                                                         uint32_t width, uint32_t height, float scaleFactor,
                                                         uint32_t layers, uint32_t flags)
{
    if (!surface.isValid()) {
        VEL_LOG_CRITICAL(m_logger, "Failed to create platform vulkan surface! Aborting");
        throw std::runtime_error("Failed to create platform vulkan surface!");
    }
    auto target = std::make_unique<SwapchainRenderTarget>(m_device);
    // The target's create reads this field, so it must be set before addRenderTarget takes the
    // target over.
    target->surface = surface;
    return addRenderTarget(std::move(target), width, height, scaleFactor, layers, flags);
}

SwapchainRenderTarget *SwapchainManager::findBySurface(const VelGpu::Handle<VelGpu::Surface_t> &surface) const
{
    // A linear scan comparing handles; the first match wins.
    for (const std::unique_ptr<SwapchainRenderTarget> &target : m_targets)
        if (target->surface == surface)
            return target.get();
    return nullptr;
}

} // namespace Brisel
