#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanRenderPass {
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
};

struct VulkanFramebuffer {
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

// What makes two render-pass instances share a framebuffer.
struct FramebufferKey {
    Handle<RenderPass_t> renderPass;
    std::vector<Handle<TextureView_t>> attachmentViews; // in attachment order
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 0;
    uint32_t viewCount = 0;

    friend bool operator==(const FramebufferKey &, const FramebufferKey &) = default;
};

struct FramebufferKeyHash {
    size_t operator()(const FramebufferKey &key) const noexcept
    {
        uint64_t hash = hashCombine(0, hashValue(key.renderPass));
        uint64_t views = 0;
        for (const auto &view : key.attachmentViews)
            views = hashCombine(views, hashValue(view));
        hash = hashCombine(hash, views);
        hash = hashCombine(hash, hashValue(key.width));
        hash = hashCombine(hash, hashValue(key.height));
        hash = hashCombine(hash, hashValue(key.layers));
        hash = hashCombine(hash, hashValue(key.viewCount));
        return static_cast<size_t>(hash);
    }
};

} // namespace VelGpu
