#pragma once

#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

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
    uint32_t usage = 0;
    bool skipDeletion = false;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
};

struct VulkanTextureView {
    VkImageView imageView = VK_NULL_HANDLE;
    Handle<Texture_t> textureHandle;
    Handle<Device_t> deviceHandle;
};

} // namespace VelGpu
