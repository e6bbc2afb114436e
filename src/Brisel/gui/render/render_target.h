#pragma once

#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

#include <cstdint>
#include <memory>

namespace spdlog {
class logger;
}

namespace VelGpu {
class Device;
class Texture;
} // namespace VelGpu

namespace Brisel {

// An image, or a set of images, that a render algorithm draws into: the swapchain of a window
// surface (SwapchainRenderTarget) or an offscreen texture (OffscreenRenderTarget). Targets are
// made, re-made and destroyed only by their managers, on the engine's thread; the algorithms read
// their size, layers, formats and images through this interface.
class RenderTarget
{
public:
    enum Kind : uint32_t {
        SwapchainKind = 0,
        OffscreenKind = 1,
    };

    virtual ~RenderTarget();
    RenderTarget(const RenderTarget &) = delete;
    RenderTarget &operator=(const RenderTarget &) = delete;

    // Gives up the target's GPU objects. Managers call it only when no frame in flight can use them
    // any more, or hand them to a deferred deleter.
    virtual void release() = 0;
    // (Re)creates the GPU objects for that size; throws std::runtime_error when it cannot.
    virtual void create(uint32_t width, uint32_t height, float scaleFactor, uint32_t layers, uint32_t flags) = 0;
    virtual VelGpu::Format colorFormat() const = 0;
    // The format the algorithm should give the depth attachment it makes for this target; throws
    // std::runtime_error "Failed to find supported format!" when the adapter has none.
    virtual VelGpu::Format depthFormat() const = 0;
    virtual uint32_t imageCount() const = 0;
    // index < imageCount().
    virtual VelGpu::Handle<VelGpu::TextureView_t> imageView(uint32_t index) const = 0;
    virtual const VelGpu::Texture &image(uint32_t index) const = 0;

    const uint32_t kind;
    std::shared_ptr<spdlog::logger> logger;
    VelGpu::Device *device = nullptr; // not owned
    // Size of the images; 0 x 0 until the first create.
    VelGpu::Extent2D extent;
    // The extent as the surface shows it: width and height swapped when the surface is rotated by
    // 90 or 270 degrees. Equal to extent offscreen.
    VelGpu::Extent2D rotatedExtent;
    // 0 none, 1 rotated by 90 degrees, 2 by 180, 3 by 270.
    uint32_t rotation = 0;
    // The swapchain image acquired for the frame; written by the renderer.
    uint32_t currentImageIndex = 0;
    // Position of the target's entry in the algorithm's list of wanted targets; written by the renderer.
    uint32_t listIndex = 0;
    float scaleFactor = 1.0f;
    uint32_t layers = 1;
    // The usage flags of the target's entry: bit 0 transfer source, bit 1 storage, bit 2 sampled.
    uint32_t flags = 0;

protected:
    RenderTarget(uint32_t kind, VelGpu::Device *device);
};

} // namespace Brisel
