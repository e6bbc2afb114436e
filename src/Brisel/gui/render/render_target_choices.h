#pragma once

// The decisions behind a render target's GPU objects, as pure functions of what the adapter and
// the surface report, so that every rule can be checked on made-up surfaces.
#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelGpu/adapter_types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Brisel::Private {

// One queue of the device as the swapchain sees it.
struct QueueCandidate {
    uint32_t flags = 0; // bit 0x1: graphics
    uint32_t queueTypeIndex = 0;
    bool canPresent = false; // its queue type can present to the surface
};

struct SwapchainChoice {
    // Why no swapchain can be made on this surface; empty when one can.
    std::string refusal;
    VelGpu::SurfaceFormat surfaceFormat;
    VelGpu::PresentMode presentMode = VelGpu::PresentMode::Fifo;
    VelGpu::Extent2D extent;
    uint32_t imageCount = 0;
    uint32_t imageUsage = 0;
    uint32_t sharingMode = 0; // 0 exclusive, 1 concurrent
    std::vector<uint32_t> queueTypeIndices;
    size_t presentingQueue = 0; // position in the candidates
    uint32_t rotation = 0;
    VelGpu::Extent2D rotatedExtent;
};

// Everything the swapchain of a target is made with, for the requested size, layers and usage
// flags. Refused before any driver call when the surface cannot have that many layers, reports no
// format, or no queue can present to it. Throws std::bad_function_call for an empty selector.
SwapchainChoice chooseSwapchain(const VelGpu::SwapchainProperties &properties, uint32_t width, uint32_t height,
                                uint32_t layers, uint32_t flags, std::span<const QueueCandidate> queues,
                                const PresentModeSelector &selector);

// Where the targets look for their depth format, in order. The offscreen target prefers D24S8,
// which some GPUs cannot attach.
inline constexpr VelGpu::Format SwapchainDepthFormats[] = { VelGpu::Format::D32_SFLOAT,
                                                            VelGpu::Format::D32_SFLOAT_S8_UINT,
                                                            VelGpu::Format::D24_UNORM_S8_UINT };
inline constexpr VelGpu::Format OffscreenDepthFormats[] = { VelGpu::Format::D24_UNORM_S8_UINT,
                                                            VelGpu::Format::D32_SFLOAT,
                                                            VelGpu::Format::D32_SFLOAT_S8_UINT };

// The first candidate the adapter can use as a depth-stencil attachment; throws std::runtime_error
// "Failed to find supported format!" when there is none.
VelGpu::Format chooseDepthFormat(std::span<const VelGpu::Format> candidates,
                                 const std::function<bool(VelGpu::Format)> &supportsDepthStencilAttachment);

} // namespace Brisel::Private
