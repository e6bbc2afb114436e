/*
 * Plain records that pair a Vulkan sampler or YCbCr conversion with its device's handle.
 */
#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

struct VulkanSampler {
    VkSampler sampler = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

struct VulkanYCbCrConversion {
    Handle<Device_t> deviceHandle;
    VkSamplerYcbcrConversion conversion = VK_NULL_HANDLE;
};

} // namespace VelGpu
