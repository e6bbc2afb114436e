#include "queue.h"

#include "vulkan/vulkan_graphics_api.h"
#include "vulkan/vulkan_queue.h"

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

void Queue::waitUntilIdle()
{
    if (!m_api)
        return;
    if (VulkanQueue *queue = m_api->resourceManager()->getQueue(m_queue))
        vkQueueWaitIdle(queue->queue);
}

} // namespace VelGpu
