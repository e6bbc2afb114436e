#pragma once

#include <vulkan/vulkan.h>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanQueue {
    VkQueue queue = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    // Submission and presentation state goes below.
};

} // namespace VelGpu
