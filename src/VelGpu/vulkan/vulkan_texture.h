#pragma once

#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>
#include <VelGpu/memory_handle.h>
#include <VelGpu/texture_options.h>

#include <vulkan/vulkan.h>

#include <cstdint>

namespace VelGpu {

class VulkanResourceManager;

namespace Private {
class MemoryAllocator;
struct MemoryAllocation;
} // namespace Private

struct VulkanTexture {
    VkImage image = VK_NULL_HANDLE;
    Private::MemoryAllocation *allocation = nullptr; // none for swapchain images
    Private::MemoryAllocator *allocator = nullptr; // none for swapchain images
    void *mapped = nullptr;
    Format format = Format::UNDEFINED;
    Extent3D extent;
    uint32_t mipLevels = 1;
    uint32_t arrayLayers = 1;
    uint32_t samples = 1; // VkSampleCountFlagBits
    uint32_t usage = 0;
    bool skipDeletion = false;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
    MemoryHandle memoryHandle; // the none alternative unless exported
    uint64_t drmFormatModifier = 0; // 0 unless made with DRM-format-modifier tiling

    // Maps through the allocator, which counts mappings, and keeps the pointer; null on failure
    // and for swapchain images, which have no memory of their own.
    void *map();
    void unmap();
    SubresourceLayout getSubresourceLayout(const TextureSubresource &subresource) const;
    MemoryHandle externalMemoryHandle() const { return memoryHandle; }
};

struct VulkanTextureView {
    VkImageView imageView = VK_NULL_HANDLE;
    Handle<Texture_t> textureHandle;
    Handle<Device_t> deviceHandle;
    ViewType viewType = ViewType::ViewType2D;
};

} // namespace VelGpu
