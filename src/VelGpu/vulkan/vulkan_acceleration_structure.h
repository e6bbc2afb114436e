#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

struct VulkanAccelerationStructure {
    Handle<Device_t> deviceHandle;
    VkAccelerationStructureKHR accelerationStructure = VK_NULL_HANDLE;
    Handle<Buffer_t> bufferHandle; // the storage, deleted with the structure
};

} // namespace VelGpu
