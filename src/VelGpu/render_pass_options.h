#pragma once

#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

// Vulkan's VkAttachmentLoadOp values.
enum class AttachmentLoadOperation : uint32_t {
    Load = 0,
    Clear = 1,
    DontCare = 2,
};

// Vulkan's VkAttachmentStoreOp values.
enum class AttachmentStoreOperation : uint32_t {
    Store = 0,
    DontCare = 1,
};

// Vulkan's VkResolveModeFlagBits values.
enum class ResolveModeFlagBits : uint32_t {
    None = 0,
    SampleZero = 1,
    Average = 2,
    Min = 4,
    Max = 8,
};

// A colour clear value as Vulkan reads it: four 32-bit channels.
union ColorClearValue {
    float float32[4];
    int32_t int32[4];
    uint32_t uint32[4];
};

// Marks a reference layout that the render pass derives itself (colour-attachment optimal for
// colour attachments, the attachment's final layout for depth-stencil attachments).
inline constexpr TextureLayout DefaultAttachmentLayout = TextureLayout::MaxEnum;

struct ColorAttachment {
    Handle<TextureView_t> view;
    Handle<TextureView_t> resolveView; // null: no resolve
    AttachmentLoadOperation loadOperation = AttachmentLoadOperation::Clear;
    AttachmentStoreOperation storeOperation = AttachmentStoreOperation::Store;
    ColorClearValue clearValue = { { 0.0f, 0.0f, 0.0f, 0.0f } };
    TextureLayout initialLayout = TextureLayout::Undefined;
    TextureLayout layout = DefaultAttachmentLayout; // layout during the subpass
    TextureLayout finalLayout = TextureLayout::ColorAttachmentOptimal;
};

struct DepthStencilAttachment {
    Handle<TextureView_t> view; // null: no depth attachment
    Handle<TextureView_t> resolveView;
    AttachmentLoadOperation depthLoadOperation = AttachmentLoadOperation::Clear;
    AttachmentStoreOperation depthStoreOperation = AttachmentStoreOperation::Store;
    float depthClearValue = 1.0f;
    ResolveModeFlagBits depthResolveMode = ResolveModeFlagBits::None;
    AttachmentLoadOperation stencilLoadOperation = AttachmentLoadOperation::DontCare;
    AttachmentStoreOperation stencilStoreOperation = AttachmentStoreOperation::DontCare;
    uint32_t stencilClearValue = 0;
    ResolveModeFlagBits stencilResolveMode = ResolveModeFlagBits::None;
    TextureLayout initialLayout = TextureLayout::Undefined;
    TextureLayout layout = DefaultAttachmentLayout;
    TextureLayout finalLayout = TextureLayout::DepthStencilAttachmentOptimal;
};

// One render-pass instance; the render pass and the framebuffer are derived from it and cached
// per device.
struct RenderPassCommandRecorderOptions {
    std::vector<ColorAttachment> colorAttachments;
    DepthStencilAttachment depthStencilAttachment;
    uint32_t samples = 1; // VkSampleCountFlagBits
    uint32_t viewCount = 1; // 2 or more turns multiview on
    uint32_t framebufferWidth = 0; // 0: from the first colour attachment's texture
    uint32_t framebufferHeight = 0;
    uint32_t framebufferArrayLayers = 0;
};

} // namespace VelGpu
