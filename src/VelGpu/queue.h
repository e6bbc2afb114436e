#pragma once

#include <VelGpu/device_options.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>
#include <VelGpu/presentation_result.h>
#include <VelGpu/queue_options.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

class VulkanGraphicsApi;

// Outcome of waiting for a queue or a device to finish its work. Only Idle means that the work is
// done.
enum class IdleWaitResult : uint32_t {
    Idle = 0, // also for an empty queue or device, which has no work
    DeviceLost = 1, // the work will never complete
    Failed = 2, // the queue or device does not resolve, or Vulkan failed otherwise
};

// One queue of a device: a plain value naming the queue record; the device keeps the list.
class Queue
{
public:
    Queue() = default;
    Queue(VulkanGraphicsApi *api, const Handle<Device_t> &device, const QueueDescription &description);

    Handle<Queue_t> handle() const { return m_queue; }
    Handle<Device_t> device() const { return m_device; }
    uint32_t flags() const { return m_flags; }
    uint32_t timestampValidBits() const { return m_timestampValidBits; }
    Extent3D minImageTransferGranularity() const { return m_minImageTransferGranularity; }
    uint32_t queueTypeIndex() const { return m_queueTypeIndex; }

    // Throws std::runtime_error when Vulkan refuses the submission (logged at critical level):
    // a fence it names would never be signalled.
    void submit(const SubmitOptions &options);
    // Swapchains that do not exist are skipped.
    PresentResult present(const PresentOptions &options);
    // One result per swapchain of the last present on this queue, in presentation order.
    std::vector<PresentResult> lastPerSwapchainPresentResults() const;
    // A lost device is logged at critical level, once per device.
    IdleWaitResult waitUntilIdle();

private:
    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<Queue_t> m_queue;
    uint32_t m_flags = 0;
    uint32_t m_timestampValidBits = 0;
    Extent3D m_minImageTransferGranularity;
    uint32_t m_queueTypeIndex = 0;
};

} // namespace VelGpu
