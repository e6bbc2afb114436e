#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

#include <cstdint>
#include <string_view>

namespace VelGpu {

class VulkanGraphicsApi;

struct FenceOptions {
    std::string_view label;
    bool createSignalled = false;
    uint32_t externalFenceHandleType = 0; // VkExternalFenceHandleTypeFlagBits; 0 = none
};

// Outcome of waiting for a fence. Only Signalled means that the work the fence guards is done.
enum class FenceWaitResult : uint32_t {
    Signalled = 0, // also for an empty fence, which guards nothing
    DeviceLost = 1, // the work will never complete
    Failed = 2, // the fence or its device does not resolve, or Vulkan failed otherwise
};

// Lets the CPU wait for GPU work, for example the renderer's per-frame fences.
class Fence
{
public:
    Fence() = default;
    Fence(VulkanGraphicsApi *api, const Handle<Device_t> &device, const FenceOptions &options);

    const Handle<Fence_t> &handle() const { return m_fence.handle(); }
    bool isValid() const { return m_fence.isValid(); }
    operator Handle<Fence_t>() const { return m_fence.handle(); }

    // False, with the failure logged, when the fence could not be reset (it may still be signalled)
    // or the fence is empty or its device is gone.
    bool reset();
    // Blocks until the fence is signalled, without time limit. A lost device is logged at
    // critical level, once per device.
    FenceWaitResult wait();
    // Whether the work the fence guards is done, without waiting. True for an empty fence and, so
    // that the next wait reports it, when the device is lost or the fence cannot be read.
    bool isSignalled() const;

private:
    OwnedHandle<Fence_t> m_fence;
};

} // namespace VelGpu
