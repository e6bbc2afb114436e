#pragma once

#include <VelGpu/acceleration_structure_options.h>
#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanAccelerationStructure {
    Handle<Device_t> deviceHandle;
    VulkanResourceManager *resourceManager = nullptr;
    VkAccelerationStructureKHR accelerationStructure = VK_NULL_HANDLE;
    Handle<Buffer_t> bufferHandle; // the storage, deleted with the structure
    AccelerationStructureType type = AccelerationStructureType::BottomLevel;
    // What a build of the described geometries needs; a scratch size of 0 became the structure size.
    uint64_t accelerationStructureSize = 0;
    uint64_t updateScratchSize = 0;
    uint64_t buildScratchSize = 0;
    uint32_t flags = 0; // VkBuildAccelerationStructureFlagsKHR
};

} // namespace VelGpu
