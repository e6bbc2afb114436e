#pragma once

#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>
#include <VelGpu/presentation_result.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanSwapchain {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    uint32_t format = 0; // VkFormat
    Extent3D extent;
    uint32_t arrayLayers = 1;
    uint32_t usageFlags = 0;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;

    AcquireImageResult getNextImageIndex(uint32_t &imageIndex, const Handle<GpuSemaphore_t> &semaphore,
                                         const Handle<Fence_t> &fence);
    std::vector<Handle<Texture_t>> getTextures();
};

namespace Private {

// The mapping that acquire and present share. Results that it does not name are logged with the
// Vulkan result and reported as Failed.
AcquireImageResult acquireImageResultFromVkResult(VkResult result);
PresentResult presentResultFromVkResult(VkResult result);

} // namespace Private

} // namespace VelGpu
