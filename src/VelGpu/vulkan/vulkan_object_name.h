#pragma once

#include <VelGpu/vulkan/vulkan_device.h>

#include <string_view>

namespace VelGpu::Private {

// Names a Vulkan object for debugging tools when the device can and the label is not empty.
void setObjectName(const VulkanDevice &device, VkObjectType type, uint64_t object, std::string_view label);

template<typename VulkanObject>
uint64_t objectHandle(VulkanObject object)
{
    return reinterpret_cast<uint64_t>(object);
}

} // namespace VelGpu::Private
