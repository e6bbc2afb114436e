#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

struct VulkanFence {
    VkFence fence = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

struct VulkanGpuSemaphore {
    VkSemaphore semaphore = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

} // namespace VelGpu
