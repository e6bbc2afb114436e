/*
 * Forwards submission and presentation to the queue record that the handle names, resolved anew on
 * each call. Without an API or a record, present reports a lost device and the list of results is
 * empty.
 */
#include <VelGpu/queue.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

void Queue::submit(const SubmitOptions &options)
{
    // An unresolved queue returns here without throwing, and the semaphores and fence in the
    // options stay untouched.
    if (VulkanQueue *queue = m_api ? m_api->resourceManager()->getQueue(m_queue) : nullptr)
        queue->submit(options);
}

PresentResult Queue::present(const PresentOptions &options)
{
    VulkanQueue *queue = m_api ? m_api->resourceManager()->getQueue(m_queue) : nullptr;
    if (!queue)
        return PresentResult::DeviceLost;
    return queue->present(options);
}

std::vector<PresentResult> Queue::lastPerSwapchainPresentResults() const
{
    const VulkanQueue *queue = m_api ? m_api->resourceManager()->getQueue(m_queue) : nullptr;
    return queue ? queue->lastPerSwapchainPresentResults() : std::vector<PresentResult>{};
}

} // namespace VelGpu
