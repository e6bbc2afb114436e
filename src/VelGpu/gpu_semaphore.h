/*
 * An owning wrapper for a Vulkan semaphore and the options to create it. Unlike Fence, it offers
 * the CPU no wait or reset.
 */
#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

#include <cstdint>
#include <string_view>

namespace VelGpu {

class VulkanGraphicsApi;

struct GpuSemaphoreOptions {
    std::string_view label;
    uint32_t externalSemaphoreHandleType = 0; // VkExternalSemaphoreHandleTypeFlagBits; 0 = none
};

// Orders GPU work against GPU work: acquire, submit and present.
class GpuSemaphore
{
public:
    GpuSemaphore() = default;
    GpuSemaphore(VulkanGraphicsApi *api, const Handle<Device_t> &device, const GpuSemaphoreOptions &options);

    const Handle<GpuSemaphore_t> &handle() const { return m_semaphore.handle(); }
    bool isValid() const { return m_semaphore.isValid(); }
    // Lets the wrapper be passed where a handle is expected; the copied handle does not keep the
    // semaphore alive.
    operator Handle<GpuSemaphore_t>() const { return m_semaphore.handle(); }

private:
    OwnedHandle<GpuSemaphore_t> m_semaphore;
};

} // namespace VelGpu
