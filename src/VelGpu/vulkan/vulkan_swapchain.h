#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

struct VulkanSwapchain {
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

} // namespace VelGpu
