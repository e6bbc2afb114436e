/*
 * Builds the queue value from its description and waits for the queue to drain. The value keeps
 * handles and copied properties, so each wait looks up the queue and device records again through
 * the resource manager.
 */
#include "queue.h"

#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_graphics_api.h"
#include "vulkan/vulkan_queue.h"
#include "vulkan/vulkan_resource_manager.h"

namespace VelGpu {

Queue::Queue(VulkanGraphicsApi *api, const Handle<Device_t> &device, const QueueDescription &description)
    : m_api(api)
    , m_device(device)
    , m_queue(description.queue)
    , m_flags(description.flags)
    , m_timestampValidBits(description.timestampValidBits)
    , m_minImageTransferGranularity(description.minImageTransferGranularity)
    , m_queueTypeIndex(description.queueTypeIndex)
{
}

IdleWaitResult Queue::waitUntilIdle()
{
    if (!m_api)
        return IdleWaitResult::Idle;
    VulkanResourceManager *manager = m_api->resourceManager();
    VulkanQueue *queue = manager->getQueue(m_queue);
    VulkanDevice *device = manager->getDevice(m_device);
    // Both records are needed: one supplies the Vulkan queue, the other goes to the result
    // mapping.
    if (!queue || !device)
        return IdleWaitResult::Failed;
    return Private::idleWaitResult(*device, vkQueueWaitIdle(queue->queue), "waiting for a queue to become idle");
}

} // namespace VelGpu
