#pragma once
// What the memory allocator keeps: its own source and its tests read it.
#include "vulkan_memory_residency.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace VelGpu::Private {

struct MemoryAllocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    void *mapped = nullptr;
    // The mappings handed out by mapMemory.
    uint32_t mapCount = 0;
    // Mapped for the residency thread, which may touch it until the allocation is freed.
    bool mappedForResidency = false;
    // Memory of an image that another image may take over once this one is freed.
    bool reusable = false;
};

// The memory of a large image freed, kept for the next image of its memory type that fits in it.
struct SpareMemory {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
};

class MemoryAllocator
{
public:
    VkDevice device = VK_NULL_HANDLE;
    uint32_t flags = 0;
    // A device that draws on the processor: its images live in host memory that its first frame
    // would fault in, a page at a time, on the driver's one queue thread.
    bool drawsOnProcessor = false;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    std::vector<VkExternalMemoryHandleTypeFlags> externalMemoryHandleTypes;
    std::unordered_set<MemoryAllocation *> allocations;
    // Replaced by tests only while nothing is queued.
    std::unique_ptr<MemoryResidency> residency = std::make_unique<MemoryResidency>();
    // On a processor device, fresh memory for a large image is faulted in page by page by whoever
    // first writes it: a photo's texels cost twice as long in new memory as in memory that held the
    // photo before. The images of the pictures shown one after another take over what the last
    // ones freed, a smaller one a larger block.
    std::vector<SpareMemory> spareMemory;
};

} // namespace VelGpu::Private
