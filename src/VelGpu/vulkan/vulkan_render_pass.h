#pragma once

#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/render_pass_options.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace VelGpu {

class VulkanResourceManager;

// Render passes and framebuffers are made, cached and destroyed inside the resource manager, never
// by hand. A render pass is derived either from the options of one render-pass instance (cached per
// device) or from a pipeline's render targets (owned by that pipeline).

struct AttachmentDescription {
    uint32_t format = 0; // VkFormat
    uint32_t samples = 1;
    AttachmentLoadOperation loadOperation = AttachmentLoadOperation::Clear;
    AttachmentStoreOperation storeOperation = AttachmentStoreOperation::Store;
    AttachmentLoadOperation stencilLoadOperation = AttachmentLoadOperation::DontCare;
    AttachmentStoreOperation stencilStoreOperation = AttachmentStoreOperation::DontCare;
    TextureLayout initialLayout = TextureLayout::Undefined;
    TextureLayout finalLayout = TextureLayout::Undefined;
};

struct AttachmentReference {
    uint32_t attachment = 0;
    TextureLayout layout = DefaultAttachmentLayout;
    uint32_t aspectMask = 0;
};

struct SubpassDescription {
    std::vector<AttachmentReference> inputAttachmentReferences;
    std::vector<AttachmentReference> colorAttachmentReferences;
    std::vector<AttachmentReference> resolveAttachmentReferences; // empty or as long as the colour list
    std::vector<uint32_t> preservedAttachmentIndices;
    std::optional<AttachmentReference> depthAttachmentReference;
    std::optional<AttachmentReference> depthResolveAttachmentReference;
    ResolveModeFlagBits depthResolveMode = ResolveModeFlagBits::Average;
    ResolveModeFlagBits stencilResolveMode = ResolveModeFlagBits::None;
    uint32_t viewMask = 0;
};

inline constexpr uint32_t ExternalSubpass = 0xFFFFFFFF;

struct SubpassDependencyDescription {
    uint32_t srcSubpass = ExternalSubpass;
    uint32_t dstSubpass = 0;
    PipelineStageFlags srcStageMask = 0;
    PipelineStageFlags dstStageMask = 0;
    AccessFlags srcAccessMask = 0;
    AccessFlags dstAccessMask = 0;
    uint32_t dependencyFlags = 0; // 1 = by region
    int32_t viewOffset = 0;
};

struct RenderPassOptions {
    std::vector<AttachmentDescription> attachments;
    std::vector<SubpassDescription> subpassDescriptions;
    std::vector<SubpassDependencyDescription> subpassDependencies;
    std::vector<uint32_t> multiViewCorrelationMasks; // empty: no multiview
};

// The two external-to-first-subpass dependencies every render pass of the layer gets.
extern const std::vector<SubpassDependencyDescription> defaultSubpassDependencies;

// Everything a render-pass instance bakes into its render pass (formats, samples, load and store
// operations, reference and final layouts, resolve modes, view count), flattened. Two setups share
// a cached render pass only when all of it is equal; the hash only picks the bucket.
struct RenderPassKey {
    std::vector<uint32_t> words;
    uint64_t hash = 0;

    friend bool operator==(const RenderPassKey &a, const RenderPassKey &b)
    {
        return a.hash == b.hash && a.words == b.words;
    }
};

struct RenderPassKeyHash {
    size_t operator()(const RenderPassKey &key) const noexcept { return static_cast<size_t>(key.hash); }
};

// One render pass instance has at most this many attachments, colour, depth and resolve together.
inline constexpr uint32_t MaxRenderPassAttachments = 20;

struct VulkanRenderPass {
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
    std::vector<AttachmentDescription> attachments; // to count attachments and see whether any clears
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

// One entry of a render pass begin: the attachment's views and what it clears to.
struct FramebufferAttachment {
    struct ColorPart {
        ColorClearValue clearValue;
        TextureLayout layout;
    };
    struct DepthPart {
        float depthClearValue;
        uint32_t stencilClearValue;
        TextureLayout layout;
    };
    Handle<TextureView_t> view;
    Handle<TextureView_t> resolveView;
    std::optional<ColorPart> color;
    std::optional<DepthPart> depth;
};

struct RenderPassBeginOptions {
    Handle<RenderPass_t> renderPass;
    std::vector<FramebufferAttachment> attachments;
    uint32_t samples = 1;
    uint32_t viewCount = 1;
    uint32_t framebufferWidth = 0;
    uint32_t framebufferHeight = 0;
    uint32_t framebufferArrayLayers = 0;
};

namespace Private {

RenderPassKey renderPassKey(const RenderPassCommandRecorderOptions &options, VulkanResourceManager &manager);

// Appends the attachment descriptions of a render-pass instance and returns its one subpass.
SubpassDescription fillAttachmentDescriptionAndCreateSubpassDescription(
        std::vector<AttachmentDescription> &attachments, const RenderPassCommandRecorderOptions &options,
        VulkanResourceManager &manager);

// The view mask for a view count: 0 without multiview, else one bit per view.
constexpr uint32_t viewMaskForViewCount(uint32_t viewCount)
{
    return viewCount > 1 ? (viewCount >= 32 ? 0xFFFFFFFFu : (1u << viewCount) - 1u) : 0u;
}

} // namespace Private

} // namespace VelGpu
