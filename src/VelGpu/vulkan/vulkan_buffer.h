#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

class VulkanResourceManager;

namespace Private {
class MemoryAllocator;
struct MemoryAllocation;
} // namespace Private

struct VulkanBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    Private::MemoryAllocation *allocation = nullptr;
    Private::MemoryAllocator *allocator = nullptr; // the one that made it
    void *mapped = nullptr;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
};

} // namespace VelGpu
