#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

#include <vector>

namespace VelGpu {

struct VulkanCommandRecorder {
    Handle<Device_t> deviceHandle;
};

struct VulkanRenderPassCommandRecorder {
    Handle<Device_t> deviceHandle;
};

struct VulkanCommandBuffer {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
    std::vector<Handle<Buffer_t>> buffersToDelete; // deleted together with the command buffer
};

} // namespace VelGpu
