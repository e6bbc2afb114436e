#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/memory_handle.h>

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
    MemoryHandle memoryHandle; // the none alternative unless exported
    uint64_t deviceAddress = 0; // 0 unless made with the shader-device-address usage

    // Maps through the allocator, which counts mappings, and keeps the pointer; null on failure.
    void *map();
    void unmap();
    MemoryHandle externalMemoryHandle() const { return memoryHandle; }
};

} // namespace VelGpu
