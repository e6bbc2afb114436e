/*
 * Translates the options of a render-pass instance twice: into a key for finding a cached render
 * pass, and into the attachment descriptions and subpass for making one. Both walk the colour
 * attachments in order and then depth, and both ask hasResolve whether a resolve view counts. They
 * have to stay in step: an option that changes the descriptions but is missing from the key would
 * let two different setups share one render pass.
 */
#include <VelGpu/vulkan/vulkan_render_pass.h>

#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

const std::vector<SubpassDependencyDescription> defaultSubpassDependencies = {
    { ExternalSubpass, 0, PipelineStage::TopOfPipe, PipelineStage::AllGraphics, 0, 0x790, 1, 0 },
    { ExternalSubpass, 0, PipelineStage::AllGraphics, PipelineStage::BottomOfPipe, 0x790, 0, 1, 0 },
};

namespace {

uint32_t toInt(TextureLayout layout) { return static_cast<uint32_t>(layout); }
uint32_t toInt(AttachmentLoadOperation op) { return static_cast<uint32_t>(op); }
uint32_t toInt(AttachmentStoreOperation op) { return static_cast<uint32_t>(op); }
uint32_t toInt(ResolveModeFlagBits mode) { return static_cast<uint32_t>(mode); }

// Writes each word to the key's list and folds it into a hash. Words passed to add reach the key's
// hash only at endPart; without it equality would still hold, as the list has them, but more keys
// would share a bucket.
class KeyBuilder
{
public:
    explicit KeyBuilder(RenderPassKey &key)
        : m_key(key)
    {
    }
    // Each attachment contributes one combined value to the key hash, as words do to its list.
    void beginPart() { m_part = 0; }
    void add(uint32_t word)
    {
        m_key.words.push_back(word);
        m_part = hashCombine(m_part, hashValue(word));
    }
    void endPart() { m_key.hash = hashCombine(m_key.hash, hashValue(m_part)); }
    void addToHash(uint32_t word)
    {
        m_key.words.push_back(word);
        m_key.hash = hashCombine(m_key.hash, hashValue(word));
    }

private:
    RenderPassKey &m_key;
    uint64_t m_part = 0;
};

// With one sample there is nothing to resolve, so a resolve view given then is ignored, in the key
// as well as in the descriptions.
bool hasResolve(uint32_t samples, const Handle<TextureView_t> &resolveView)
{
    return samples > 1 && resolveView.isValid();
}

} // namespace

namespace Private {

RenderPassKey renderPassKey(const RenderPassCommandRecorderOptions &options, VulkanResourceManager &manager)
{
    RenderPassKey key;
    // Seven words per colour attachment; depth takes eleven, and the last two are samples and view
    // mask. Two colours with depth make 14 + 13 = 27 words, within the 28 reserved.
    key.words.reserve(options.colorAttachments.size() * 7 + 14);
    KeyBuilder builder(key);
    for (const ColorAttachment &attachment : options.colorAttachments) {
        builder.beginPart();
        builder.add(manager.formatFromTextureView(attachment.view));
        // 0 stands for no resolve and keeps the number of words per attachment fixed, so that a
        // position within it means the same option in every key.
        builder.add(hasResolve(options.samples, attachment.resolveView)
                            ? manager.formatFromTextureView(attachment.resolveView)
                            : 0);
        builder.add(toInt(attachment.loadOperation));
        builder.add(toInt(attachment.storeOperation));
        builder.add(toInt(attachment.initialLayout));
        builder.add(toInt(attachment.layout));
        builder.add(toInt(attachment.finalLayout));
        builder.endPart();
    }
    const DepthStencilAttachment &depth = options.depthStencilAttachment;
    if (depth.view.isValid()) {
        builder.beginPart();
        builder.add(manager.formatFromTextureView(depth.view));
        builder.add(hasResolve(options.samples, depth.resolveView) ? manager.formatFromTextureView(depth.resolveView)
                                                                   : 0);
        builder.add(toInt(depth.depthLoadOperation));
        builder.add(toInt(depth.depthStoreOperation));
        builder.add(toInt(depth.stencilLoadOperation));
        builder.add(toInt(depth.stencilStoreOperation));
        builder.add(toInt(depth.initialLayout));
        builder.add(toInt(depth.layout));
        builder.add(toInt(depth.finalLayout));
        builder.add(toInt(depth.depthResolveMode));
        builder.add(toInt(depth.stencilResolveMode));
        builder.endPart();
    } else {
        // Keeps "no depth" apart from a depth attachment whose words happen to match nothing.
        builder.addToHash(0xFFFFFFFF);
    }
    builder.addToHash(options.samples);
    // The mask goes in, not the count: 0 and 1 views both give 0 and can share a render pass,
    // while 2 views give 3.
    builder.addToHash(viewMaskForViewCount(options.viewCount));
    return key;
}

SubpassDescription fillAttachmentDescriptionAndCreateSubpassDescription(
        std::vector<AttachmentDescription> &attachments, const RenderPassCommandRecorderOptions &options,
        VulkanResourceManager &manager)
{
    SubpassDescription subpass;
    // Index of the next attachment, counted from what the list already holds. With 4 samples, two
    // colours that both resolve and a resolving depth, an empty list becomes colour 0, resolve 1,
    // colour 2, resolve 3, depth 4, depth resolve 5; the framebuffer's views must come in this
    // order.
    uint32_t n = static_cast<uint32_t>(attachments.size());
    for (const ColorAttachment &attachment : options.colorAttachments) {
        AttachmentDescription description{ manager.formatFromTextureView(attachment.view),
                                           options.samples,
                                           attachment.loadOperation,
                                           attachment.storeOperation,
                                           AttachmentLoadOperation::DontCare,
                                           AttachmentStoreOperation::DontCare,
                                           attachment.initialLayout,
                                           attachment.finalLayout };
        attachments.push_back(description);
        subpass.colorAttachmentReferences.push_back({ n, attachment.layout, 0 });
        if (hasResolve(options.samples, attachment.resolveView)) {
            // The multisampled entry was copied into the list above, so changing description now
            // shapes only the resolve entry, which keeps the store operation and final layout.
            description.format = manager.formatFromTextureView(attachment.resolveView);
            description.samples = 1;
            // The resolve writes every pixel of the framebuffer: what the image held is never read,
            // whatever the multisampled attachment loads and whatever layout it comes in.
            description.loadOperation = AttachmentLoadOperation::DontCare;
            description.initialLayout = TextureLayout::Undefined;
            attachments.push_back(description);
            subpass.resolveAttachmentReferences.push_back({ n + 1, attachment.layout, 0 });
            n += 2;
        } else {
            n += 1;
        }
    }
    const DepthStencilAttachment &depth = options.depthStencilAttachment;
    if (depth.view.isValid()) {
        AttachmentDescription description{ manager.formatFromTextureView(depth.view),
                                           options.samples,
                                           depth.depthLoadOperation,
                                           depth.depthStoreOperation,
                                           depth.stencilLoadOperation,
                                           depth.stencilStoreOperation,
                                           depth.initialLayout,
                                           depth.finalLayout };
        attachments.push_back(description);
        // n is not advanced from here on, as no attachment follows depth and its resolve.
        subpass.depthAttachmentReference = AttachmentReference{ n, depth.layout, 0 };
        if (hasResolve(options.samples, depth.resolveView)) {
            description.format = manager.formatFromTextureView(depth.resolveView);
            description.samples = 1;
            attachments.push_back(description);
            subpass.depthResolveAttachmentReference = AttachmentReference{ n + 1, depth.layout, 0 };
        }
        // Copied even without a resolve view, matching the key, which holds both modes whenever
        // there is a depth view.
        subpass.depthResolveMode = depth.depthResolveMode;
        subpass.stencilResolveMode = depth.stencilResolveMode;
    }
    return subpass;
}

} // namespace Private

} // namespace VelGpu
