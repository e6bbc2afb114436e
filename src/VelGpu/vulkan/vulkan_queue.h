#pragma once

#include <VelGpu/presentation_result.h>
#include <VelGpu/queue_options.h>

#include <vulkan/vulkan.h>

#include <vector>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanQueue {
    VkQueue queue = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    // Scratch lists, cleared and refilled by every call; they keep their capacity, so a steady
    // frame loop allocates nothing.
    std::vector<VkSemaphore> submitWaitSemaphores;
    std::vector<VkPipelineStageFlags> submitWaitStages;
    std::vector<VkSemaphore> submitSignalSemaphores;
    std::vector<VkCommandBuffer> submitCommandBuffers;
    std::vector<VkSemaphore> presentWaitSemaphores;
    std::vector<VkSwapchainKHR> presentSwapchains;
    std::vector<uint32_t> presentImageIndices;
    std::vector<VkResult> presentResults; // one per presented swapchain, kept until the next present

    // Throws std::runtime_error when Vulkan refuses the submission.
    void submit(const SubmitOptions &options);
    PresentResult present(const PresentOptions &options);
    std::vector<PresentResult> lastPerSwapchainPresentResults() const;
};

} // namespace VelGpu
