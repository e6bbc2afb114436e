#include "device.h"

#include "adapter.h"
#include "vulkan/vulkan_adapter.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_graphics_api.h"

#include <utility>

namespace VelGpu {

Device::Device(Adapter *adapter, VulkanGraphicsApi *api, const DeviceOptions &options)
    : m_api(api)
    , m_adapter(adapter)
{
    VulkanResourceManager *manager = m_api->resourceManager();
    std::vector<QueueRequest> queueRequests;
    m_handle = manager->createDevice(adapter->handle(), options, queueRequests);

    VulkanDevice *device = manager->getDevice(m_handle);
    VulkanAdapter *adapterRecord = manager->getAdapter(adapter->handle());
    const std::vector<QueueDescription> descriptions =
            device->createQueues(manager, queueRequests, adapterRecord->queryQueueTypes());
    m_queues.reserve(descriptions.size());
    for (const QueueDescription &description : descriptions)
        m_queues.emplace_back(m_api, m_handle, description);
}

Device::~Device()
{
    release();
}

Device::Device(Device &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_adapter(std::exchange(other.m_adapter, nullptr))
    , m_handle(std::exchange(other.m_handle, {}))
    , m_queues(std::exchange(other.m_queues, {}))
{
}

Device &Device::operator=(Device &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_adapter = std::exchange(other.m_adapter, nullptr);
        m_handle = std::exchange(other.m_handle, {});
        m_queues = std::exchange(other.m_queues, {});
    }
    return *this;
}

void Device::release()
{
    if (m_handle.isValid())
        m_api->resourceManager()->deleteDevice(m_handle);
    m_handle = {};
    m_queues.clear();
}

void Device::waitUntilIdle()
{
    if (!m_handle.isValid())
        return;
    if (VulkanDevice *device = m_api->resourceManager()->getDevice(m_handle))
        device->waitUntilIdle();
}

} // namespace VelGpu
