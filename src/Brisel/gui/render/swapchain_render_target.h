#pragma once

#include <Brisel/gui/render/render_target.h>

#include <VelGpu/gpu_core.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/presentation_result.h>
#include <VelGpu/queue.h>
#include <VelGpu/swapchain.h>
#include <VelGpu/texture_view.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace Brisel {

using PresentModeSelector = std::function<VelGpu::PresentMode(const std::vector<VelGpu::PresentMode> &)>;

// Chooses the present mode from the modes the surface supports, in the surface's order. Initially
// Mailbox when offered, else Immediate when offered, else Fifo. An application may replace it
// before the first swapchain is made; an empty selector makes SwapchainRenderTarget::create throw
// std::bad_function_call.
extern PresentModeSelector swapchainPresentModeSelector;

// The swapchain of one window surface (kind SwapchainKind), made by the SwapchainManager, which sets
// surface before the first create. Its two acquire semaphores, one per frame in flight, are made
// once and outlive every re-creation; the swapchain and its image views are remade by create.
class SwapchainRenderTarget : public RenderTarget
{
public:
    static constexpr uint32_t FramesInFlight = 2;

    explicit SwapchainRenderTarget(VelGpu::Device *device);
    ~SwapchainRenderTarget() override;

    // Destroys the views and the swapchain at once: the managers wait for the device first.
    void release() override;
    // Throws std::runtime_error "Failed to create Vulkan swapchain!" (after a critical log record)
    // when no swapchain can be made; the target then keeps its old extent and fields, without a
    // swapchain.
    void create(uint32_t width, uint32_t height, float scaleFactor, uint32_t layers, uint32_t flags) override;
    VelGpu::Format colorFormat() const override { return m_colorFormat; }
    // The first of D32_SFLOAT, D32_SFLOAT_S8_UINT and D24_UNORM_S8_UINT the adapter can attach.
    VelGpu::Format depthFormat() const override;
    uint32_t imageCount() const override { return static_cast<uint32_t>(m_imageViews.size()); }
    VelGpu::Handle<VelGpu::TextureView_t> imageView(uint32_t index) const override;
    const VelGpu::Texture &image(uint32_t index) const override;

    const VelGpu::Swapchain &swapchain() const { return m_swapchain; }
    // The queue that presents this swapchain.
    VelGpu::Queue presentQueue() const { return m_presentingQueue; }
    // Signalled by the acquire of that frame in flight (0 or 1).
    VelGpu::Handle<VelGpu::GpuSemaphore_t> imageAvailableSemaphore(uint32_t frameIndex) const;
    // True after construction and every successful create; the renderer clears it before each
    // acquire and sets it to the outcome of each present.
    bool lastPresentSucceeded() const { return m_presentSucceeded; }
    void setLastPresentSucceeded(bool succeeded) { m_presentSucceeded = succeeded; }
    // Waits without time-out for the next image and signals the semaphore when it is ready.
    VelGpu::AcquireImageResult getNextImageIndex(uint32_t &imageIndex,
                                                 const VelGpu::Handle<VelGpu::GpuSemaphore_t> &semaphore);

    VelGpu::Handle<VelGpu::Surface_t> surface;

private:
    [[noreturn]] void fail(const std::string &reason);

    VelGpu::Swapchain m_swapchain;
    VelGpu::Format m_colorFormat = VelGpu::Format::UNDEFINED;
    std::vector<VelGpu::TextureView> m_imageViews;
    std::array<VelGpu::GpuSemaphore, FramesInFlight> m_imageAvailableSemaphores;
    bool m_presentSucceeded = true;
    VelGpu::Queue m_presentingQueue;
};

} // namespace Brisel
