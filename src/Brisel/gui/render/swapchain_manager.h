#pragma once

#include <Brisel/gui/render/render_target_manager.h>

#include <VelGpu/handle.h>

namespace Brisel {

class SwapchainRenderTarget;

// Owns the swapchain targets, one per window surface, on behalf of the renderer.
class SwapchainManager : public RenderTargetManager<SwapchainRenderTarget>
{
public:
    explicit SwapchainManager(VelGpu::Device *device);

    // Makes, lists and announces the swapchain target of the surface. Throws std::runtime_error,
    // after a critical log record, for a null surface ("Failed to create platform vulkan surface!")
    // and when the swapchain cannot be made; nothing is listed then.
    SwapchainRenderTarget *createSwapchain(const VelGpu::Handle<VelGpu::Surface_t> &surface, uint32_t width,
                                           uint32_t height, float scaleFactor, uint32_t layers, uint32_t flags);
    // The target of that surface, or null.
    SwapchainRenderTarget *findBySurface(const VelGpu::Handle<VelGpu::Surface_t> &surface) const;
};

} // namespace Brisel
