/*
 * Turns submit and present options, which name objects by handle, into one vkQueueSubmit or
 * vkQueuePresentKHR call. Handles are looked up in the resource manager, and a semaphore, command
 * buffer or swapchain it does not find is left out of the lists. The lists are members rebuilt by
 * each call, and present leaves its results behind for lastPerSwapchainPresentResults. Nothing
 * here locks, so the caller must keep calls on one queue from overlapping, as Vulkan asks for its
 * queues too.
 */
#include <VelGpu/vulkan/vulkan_queue.h>

#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_swapchain.h>
#include <VelGpu/vulkan/vulkan_sync.h>

#include <stdexcept>

namespace VelGpu {

void VulkanQueue::submit(const SubmitOptions &options)
{
    submitWaitSemaphores.clear();
    submitWaitStages.clear();
    submitSignalSemaphores.clear();
    submitCommandBuffers.clear();
    submitWaitSemaphores.reserve(options.waitSemaphores.size());
    submitWaitStages.reserve(options.waitSemaphores.size());
    submitSignalSemaphores.reserve(options.signalSemaphores.size());
    submitCommandBuffers.reserve(options.commandBuffers.size());

    // Semaphore and stage are pushed together, so the same index in both lists belongs to the same
    // wait; Vulkan gets a single count for the two.
    for (const Handle<GpuSemaphore_t> &handle : options.waitSemaphores) {
        if (const VulkanGpuSemaphore *semaphore = resourceManager->getGpuSemaphore(handle)) {
            submitWaitSemaphores.push_back(semaphore->semaphore);
            // Top of pipe as a wait stage would hold back no stage at all; every command waits.
            submitWaitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        }
    }
    for (const Handle<GpuSemaphore_t> &handle : options.signalSemaphores) {
        if (const VulkanGpuSemaphore *semaphore = resourceManager->getGpuSemaphore(handle))
            submitSignalSemaphores.push_back(semaphore->semaphore);
    }
    for (const Handle<CommandBuffer_t> &handle : options.commandBuffers) {
        if (const VulkanCommandBuffer *commandBuffer = resourceManager->getCommandBuffer(handle))
            submitCommandBuffers.push_back(commandBuffer->commandBuffer);
    }
    const VulkanFence *fence = resourceManager->getFence(options.signalFence);

    VkSubmitInfo submitInfo{ VK_STRUCTURE_TYPE_SUBMIT_INFO };
    submitInfo.waitSemaphoreCount = static_cast<uint32_t>(submitWaitSemaphores.size());
    submitInfo.pWaitSemaphores = submitWaitSemaphores.empty() ? nullptr : submitWaitSemaphores.data();
    submitInfo.pWaitDstStageMask = submitWaitStages.empty() ? nullptr : submitWaitStages.data();
    submitInfo.commandBufferCount = static_cast<uint32_t>(submitCommandBuffers.size());
    submitInfo.pCommandBuffers = submitCommandBuffers.empty() ? nullptr : submitCommandBuffers.data();
    submitInfo.signalSemaphoreCount = static_cast<uint32_t>(submitSignalSemaphores.size());
    submitInfo.pSignalSemaphores = submitSignalSemaphores.empty() ? nullptr : submitSignalSemaphores.data();
    // Without a fence the submission has none to signal. An empty command buffer list is still
    // submitted, as the semaphores and the fence take effect without commands.
    const VkResult result = vkQueueSubmit(queue, 1, &submitInfo, fence ? fence->fence : VK_NULL_HANDLE);
    if (result != VK_SUCCESS) {
        // Nothing was submitted: a wait on the fence would never return.
        VELGPU_LOG_CRITICAL("Queue submission failed: {}", result);
        throw std::runtime_error("Queue submission failed: " + getResultAsString(result));
    }
}

PresentResult VulkanQueue::present(const PresentOptions &options)
{
    presentWaitSemaphores.clear();
    presentSwapchains.clear();
    presentImageIndices.clear();
    for (const Handle<GpuSemaphore_t> &handle : options.waitSemaphores) {
        if (const VulkanGpuSemaphore *semaphore = resourceManager->getGpuSemaphore(handle))
            presentWaitSemaphores.push_back(semaphore->semaphore);
    }
    for (const SwapchainInfo &info : options.swapchainInfos) {
        // Swapchain and image index stay paired when one is skipped: of A, B and C with B gone,
        // the lists hold A and C, and the second result is C's.
        if (const VulkanSwapchain *swapchain = resourceManager->getSwapchain(info.swapchain)) {
            presentSwapchains.push_back(swapchain->swapchain);
            presentImageIndices.push_back(info.imageIndex);
        }
    }
    // Sized before the early return, so a present of nothing leaves an empty list and not the
    // results of the one before. Vulkan writes one entry per swapchain into it through pResults.
    presentResults.assign(presentSwapchains.size(), VK_SUCCESS);
    if (presentSwapchains.empty()) {
        // Vulkan has no present of nothing.
        VELGPU_LOG_ERROR("None of the swapchains to present exists");
        return PresentResult::Failed;
    }

    VkPresentInfoKHR presentInfo{ VK_STRUCTURE_TYPE_PRESENT_INFO_KHR };
    presentInfo.waitSemaphoreCount = static_cast<uint32_t>(presentWaitSemaphores.size());
    presentInfo.pWaitSemaphores = presentWaitSemaphores.empty() ? nullptr : presentWaitSemaphores.data();
    presentInfo.swapchainCount = static_cast<uint32_t>(presentSwapchains.size());
    presentInfo.pSwapchains = presentSwapchains.data();
    presentInfo.pImageIndices = presentImageIndices.data();
    presentInfo.pResults = presentResults.data();
    // The returned value sums up the whole call; how each swapchain fared stands in
    // presentResults.
    return Private::presentResultFromVkResult(vkQueuePresentKHR(queue, &presentInfo));
}

// Translates the raw results of the latest present into a new list, which is empty before the
// first present.
std::vector<PresentResult> VulkanQueue::lastPerSwapchainPresentResults() const
{
    std::vector<PresentResult> results;
    results.reserve(presentResults.size());
    for (VkResult result : presentResults)
        results.push_back(Private::presentResultFromVkResult(result));
    return results;
}

} // namespace VelGpu
