#pragma once

#include <VelGpu/memory_handle.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>

#include <cstdint>

namespace VelGpu {
struct VulkanDevice;
}

namespace VelGpu::Private {

// The exported Win32 handle of an allocation's memory, with the allocation's size and offset.
// Handle types that do not export through Win32, or a device without the export call, give the
// none alternative. A failed export is not detected.
MemoryHandle getMemoryHandle(const VulkanDevice &device, const AllocationInfo &allocation, uint32_t handleTypes);

} // namespace VelGpu::Private
