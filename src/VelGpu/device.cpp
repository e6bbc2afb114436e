/*
 * Creates a logical device with its queues, and reports its enabled features and idle state. The
 * resource manager keeps the device record; the wrapper holds the handle, the adapter pointer and
 * the queue wrappers.
 */
#include "device.h"

#include "adapter.h"
#include "vulkan/vulkan_adapter.h"
#include "vulkan/vulkan_device.h"
#include "vulkan/vulkan_graphics_api.h"

namespace VelGpu {

Device::Device(Adapter *adapter, VulkanGraphicsApi *api, const DeviceOptions &options)
{
    VulkanResourceManager *manager = api->resourceManager();
    // Goes through createDevice first and then drives createQueues, so the order of these two
    // calls matters.
    std::vector<QueueRequest> queueRequests;
    const Handle<Device_t> handle = manager->createDevice(adapter->handle(), options, queueRequests);
    // The handle is passed twice because a device is both the owned object and the device it
    // belongs to.
    m_handle = OwnedHandle<Device_t, State>(api, handle, handle, State{ adapter, {} });

    VulkanDevice *device = manager->getDevice(handle);
    VulkanAdapter *adapterRecord = manager->getAdapter(adapter->handle());
    const std::vector<QueueDescription> descriptions =
            device->createQueues(manager, queueRequests, adapterRecord->queryQueueTypes());
    std::vector<Queue> &queues = m_handle.state().queues;
    queues.reserve(descriptions.size());
    for (const QueueDescription &description : descriptions)
        queues.emplace_back(api, handle, description);
}

const AdapterFeatures &Device::enabledFeatures() const
{
    // Static, so the returned reference stays valid after the call.
    static const AdapterFeatures none;
    if (!m_handle.isValid())
        return none;
    const VulkanDevice *device = m_handle.api()->resourceManager()->getDevice(m_handle.handle());
    return device ? device->requestedFeatures : none;
}

IdleWaitResult Device::waitUntilIdle()
{
    if (!m_handle.isValid())
        return IdleWaitResult::Idle;
    VulkanDevice *device = m_handle.api()->resourceManager()->getDevice(m_handle.handle());
    // A valid handle without a record is a failure, whereas an empty device has no work and counts
    // as idle.
    if (!device)
        return IdleWaitResult::Failed;
    return Private::idleWaitResult(*device, device->waitUntilIdle(), "waiting for the device to become idle");
}

} // namespace VelGpu
