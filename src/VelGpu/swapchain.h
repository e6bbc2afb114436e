#pragma once

#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>
#include <VelGpu/format.h>
#include <VelGpu/presentation_result.h>
#include <VelGpu/texture.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace VelGpu {

class VulkanGraphicsApi;

struct SwapchainOptions {
    std::string_view label;
    Handle<Surface_t> surface;
    Format format = Format::B8G8R8A8_UNORM;
    uint32_t colorSpace = 0; // VkColorSpaceKHR: sRGB non-linear
    uint32_t minImageCount = 2;
    Extent2D imageExtent;
    uint32_t imageLayers = 1;
    uint32_t imageUsageFlags = 0x10; // colour attachment
    uint32_t imageSharingMode = 0; // exclusive
    std::vector<uint32_t> queueTypeIndices;
    uint32_t transform = 1; // identity
    uint32_t compositeAlpha = 1; // opaque
    PresentMode presentMode = PresentMode::Fifo;
    uint32_t clipped = 1;
    Handle<Swapchain_t> oldSwapchain;
};

// The images of a window surface, handed out as textures, and the acquisition of the next one.
class Swapchain
{
public:
    Swapchain() = default;
    Swapchain(VulkanGraphicsApi *api, const Handle<Device_t> &device, const SwapchainOptions &options);

    const Handle<Swapchain_t> &handle() const { return m_swapchain.handle(); }
    bool isValid() const { return m_swapchain.isValid(); }
    operator Handle<Swapchain_t>() const { return m_swapchain.handle(); }
    const std::vector<Texture> &textures() const { return m_swapchain.state(); }

    // Acquires the next image, signalling the semaphore and/or the fence when it is ready. With
    // neither to signal the call is refused (Failed), since nothing could tell when the image is
    // ready.
    AcquireImageResult getNextImageIndex(uint32_t &imageIndex, const Handle<GpuSemaphore_t> &semaphore,
                                         const Handle<Fence_t> &fence = {});

private:
    // The image textures go after the swapchain and only free their records: the images went
    // with it.
    OwnedHandle<Swapchain_t, std::vector<Texture>> m_swapchain;
};

} // namespace VelGpu
