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

// Lets the CPU wait for GPU work, for example the renderer's per-frame fences.
class Fence
{
public:
    Fence() = default;
    Fence(VulkanGraphicsApi *api, const Handle<Device_t> &device, const FenceOptions &options);

    const Handle<Fence_t> &handle() const { return m_fence.handle(); }
    bool isValid() const { return m_fence.isValid(); }
    operator Handle<Fence_t>() const { return m_fence.handle(); }

    void reset();
    // Blocks until the fence is signalled, without time limit.
    void wait();

private:
    OwnedHandle<Fence_t> m_fence;
};

} // namespace VelGpu
