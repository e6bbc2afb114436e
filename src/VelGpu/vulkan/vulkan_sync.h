#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

#include <cstdint>

namespace VelGpu {

class VulkanResourceManager;

// A fence's or semaphore's exported handle: a file descriptor or a Win32 handle.
struct ExportedSyncHandle {
    enum class Kind : uint32_t {
        None = 0,
        FileDescriptor = 1,
        Win32 = 2,
    };
    uint64_t value = 0;
    Kind kind = Kind::None;
};

struct VulkanFence {
    VkFence fence = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
    ExportedSyncHandle exportedHandle;
};

struct VulkanGpuSemaphore {
    VkSemaphore semaphore = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
    ExportedSyncHandle exportedHandle;
};

} // namespace VelGpu
