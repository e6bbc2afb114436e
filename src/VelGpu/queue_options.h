/*
 * Plain option structs that callers fill in for Queue::submit and Queue::present.
 */
#pragma once

#include <VelGpu/handle.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

struct SubmitOptions {
    std::vector<Handle<CommandBuffer_t>> commandBuffers;
    std::vector<Handle<GpuSemaphore_t>> waitSemaphores;
    std::vector<Handle<GpuSemaphore_t>> signalSemaphores;
    Handle<Fence_t> signalFence;
};

struct SwapchainInfo {
    Handle<Swapchain_t> swapchain;
    // Vulkan presents only an acquired image, so this is the index that
    // Swapchain::getNextImageIndex wrote for this swapchain.
    uint32_t imageIndex = 0;
};

struct PresentOptions {
    std::vector<Handle<GpuSemaphore_t>> waitSemaphores;
    std::vector<SwapchainInfo> swapchainInfos;
};

} // namespace VelGpu
