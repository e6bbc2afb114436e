#pragma once

// The GPU layer's device-memory allocator: one VkDeviceMemory per buffer or image, memory types
// chosen by MemoryUsage, mapping reference counted per allocation. Its operations mirror those
// of the usual Vulkan memory allocators so that resource code reads the same.

#include <VelGpu/gpu_core.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace VelGpu::Private {

class MemoryAllocator;
struct MemoryAllocation;

enum MemoryAllocatorCreateFlagBits : uint32_t {
    MemoryAllocatorCreateBufferDeviceAddress = 0x20,
};

struct MemoryAllocatorCreateInfo {
    uint32_t flags = 0;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkInstance instance = VK_NULL_HANDLE;
    uint32_t vulkanApiVersion = VK_API_VERSION_1_1;
    // Empty, or one entry per memory type: the handle types its allocations are exportable as.
    std::vector<VkExternalMemoryHandleTypeFlags> externalMemoryHandleTypes;
};

enum AllocationCreateFlagBits : uint32_t {
    AllocationCreateDedicatedMemory = 0x1,
};

struct AllocationCreateInfo {
    uint32_t flags = 0;
    MemoryUsage usage = MemoryUsage::Unknown;
};

struct AllocationInfo {
    uint32_t memoryType = 0;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void *mappedData = nullptr;
};

// The memory type for a resource accepting memoryTypeBits: every required property present,
// then the fewest preferred properties missing plus unwanted properties present, first on ties.
// Host-visible usages require coherent memory, since nothing flushes mapped ranges.
std::optional<uint32_t> findMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties &properties,
                                            uint32_t memoryTypeBits, MemoryUsage usage);

VkResult createMemoryAllocator(const MemoryAllocatorCreateInfo &info, MemoryAllocator **allocator);
// Destroying an allocator with live allocations frees their memory and logs an error.
void destroyMemoryAllocator(MemoryAllocator *allocator);

// Creates the buffer, allocates its memory and binds them. A size of 0 is refused with
// VK_ERROR_INITIALIZATION_FAILED, as is a null allocator. Nothing is left behind on failure.
VkResult createBuffer(MemoryAllocator *allocator, const VkBufferCreateInfo &bufferInfo,
                      const AllocationCreateInfo &allocationInfo, VkBuffer *buffer, MemoryAllocation **allocation,
                      AllocationInfo *resultInfo = nullptr);
// Unmaps a still-mapped allocation, destroys the buffer and frees the memory. Null parts are skipped.
void destroyBuffer(MemoryAllocator *allocator, VkBuffer buffer, MemoryAllocation *allocation);

VkResult createImage(MemoryAllocator *allocator, const VkImageCreateInfo &imageInfo,
                     const AllocationCreateInfo &allocationInfo, VkImage *image, MemoryAllocation **allocation,
                     AllocationInfo *resultInfo = nullptr);
void destroyImage(MemoryAllocator *allocator, VkImage image, MemoryAllocation *allocation);

void getAllocationInfo(const MemoryAllocator *allocator, const MemoryAllocation *allocation, AllocationInfo *info);

// Maps the whole allocation on the first call; later calls count and return the same pointer.
VkResult mapMemory(MemoryAllocator *allocator, MemoryAllocation *allocation, void **data);
// Unmaps when the last mapping goes; more unmaps than maps do nothing.
void unmapMemory(MemoryAllocator *allocator, MemoryAllocation *allocation);
// The property flags of the allocation's memory type; 0 for a null allocator or allocation.
VkMemoryPropertyFlags memoryPropertyFlags(const MemoryAllocator *allocator, const MemoryAllocation *allocation);

// The allocator's properties, for tests and diagnostics.
uint32_t allocationCount(const MemoryAllocator *allocator);
uint32_t mapCount(const MemoryAllocation *allocation);

} // namespace VelGpu::Private
