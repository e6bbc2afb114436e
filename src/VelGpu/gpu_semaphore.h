#pragma once

#include <VelGpu/handle.h>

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
    ~GpuSemaphore();
    GpuSemaphore(GpuSemaphore &&other) noexcept;
    GpuSemaphore &operator=(GpuSemaphore &&other) noexcept;
    GpuSemaphore(const GpuSemaphore &) = delete;
    GpuSemaphore &operator=(const GpuSemaphore &) = delete;

    const Handle<GpuSemaphore_t> &handle() const { return m_semaphore; }
    bool isValid() const { return m_semaphore.isValid(); }
    operator Handle<GpuSemaphore_t>() const { return m_semaphore; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<GpuSemaphore_t> m_semaphore;
};

} // namespace VelGpu
