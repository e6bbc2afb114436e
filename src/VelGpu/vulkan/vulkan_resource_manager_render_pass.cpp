/*
 * Creates render passes and framebuffers and begins render passes on a command buffer.
 * beginRenderPass looks up a pass in the device's cache or builds it, then
 * createRenderPassCommandRecorder does the same for the framebuffer, records the begin command and
 * returns a recorder record. Render pass, framebuffer views and clear values are matched by index,
 * so the attachment order has to agree across them: a view, then its resolve view if counted, with
 * depth last. A second path derives a render pass from pipeline options for pipelines that were
 * given none.
 */
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_enums.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_render_pass.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <array>
#include <cstring>

namespace VelGpu {

namespace {

uint32_t toInt(TextureLayout layout) { return static_cast<uint32_t>(layout); }

// Decides whether a resolve view takes up an attachment slot. With one sample there is nothing to
// resolve, so a resolve view that is set is ignored. The counting and the filling loops both use
// this test and have to stay in agreement.
bool hasResolve(uint32_t samples, const Handle<TextureView_t> &resolveView)
{
    return samples > 1 && resolveView.isValid();
}

// Converts a reference and replaces the DefaultAttachmentLayout marker with the layout the caller
// considers right for that kind of attachment. An explicit layout is kept.
VkAttachmentReference2 toVulkan(const AttachmentReference &reference, TextureLayout defaultLayout)
{
    VkAttachmentReference2 result{ VK_STRUCTURE_TYPE_ATTACHMENT_REFERENCE_2 };
    result.attachment = reference.attachment;
    result.layout = static_cast<VkImageLayout>(reference.layout == DefaultAttachmentLayout ? toInt(defaultLayout)
                                                                                             : toInt(reference.layout));
    result.aspectMask = reference.aspectMask;
    return result;
}

// The clear values of one begin live in a fixed array; more attachments are refused rather than
// written past it.
bool withinAttachmentLimit(uint32_t attachmentCount)
{
    if (attachmentCount <= MaxRenderPassAttachments)
        return true;
    VELGPU_LOG_ERROR("A render pass takes at most {} attachments, {} were given", MaxRenderPassAttachments,
                     attachmentCount);
    return false;
}

// Counts attachment slots before a render pass is built. With 4 samples, two colour attachments
// that both resolve and a depth attachment that does not, the result is 1 + 2 + 2 = 5. With 1
// sample the same setup needs 3.
uint32_t attachmentCountOf(const RenderPassCommandRecorderOptions &options)
{
    uint32_t count = options.depthStencilAttachment.view.isValid()
            ? (hasResolve(options.samples, options.depthStencilAttachment.resolveView) ? 2 : 1)
            : 0;
    for (const ColorAttachment &attachment : options.colorAttachments)
        count += hasResolve(options.samples, attachment.resolveView) ? 2 : 1;
    return count;
}

// Adds the single subpass and the dependencies for both ways of building a render pass. Vulkan
// treats passes as compatible when they differ just in layouts and load or store operations, so a
// change to view masks or dependencies must reach both builders. Keeping it here ensures that.
void finishRenderPassOptions(RenderPassOptions &options, SubpassDescription subpass, uint32_t viewCount)
{
    // A single view leaves the correlation masks empty, and createRenderPass takes that as
    // multiview being off.
    if (viewCount > 1) {
        subpass.viewMask = Private::viewMaskForViewCount(viewCount);
        // The mask is copied before subpass is moved away below.
        options.multiViewCorrelationMasks.push_back(subpass.viewMask);
    }
    options.subpassDescriptions.push_back(std::move(subpass));
    options.subpassDependencies = defaultSubpassDependencies;
}

} // namespace

// Translates the options into the second-generation Vulkan structures, which carry the view mask
// in the subpass and allow a depth resolve to be chained to it. Used by both builders below as
// well as by direct callers.
Handle<RenderPass_t> VulkanResourceManager::createRenderPass(const Handle<Device_t> &deviceHandle,
                                                             const RenderPassOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};

    std::vector<VkAttachmentDescription2> attachments;
    attachments.reserve(options.attachments.size());
    for (const AttachmentDescription &description : options.attachments) {
        VkAttachmentDescription2 attachment{ VK_STRUCTURE_TYPE_ATTACHMENT_DESCRIPTION_2 };
        attachment.format = static_cast<VkFormat>(description.format);
        attachment.samples = static_cast<VkSampleCountFlagBits>(description.samples);
        attachment.loadOp = static_cast<VkAttachmentLoadOp>(description.loadOperation);
        attachment.storeOp = static_cast<VkAttachmentStoreOp>(description.storeOperation);
        attachment.stencilLoadOp = static_cast<VkAttachmentLoadOp>(description.stencilLoadOperation);
        attachment.stencilStoreOp = static_cast<VkAttachmentStoreOp>(description.stencilStoreOperation);
        attachment.initialLayout = static_cast<VkImageLayout>(description.initialLayout);
        attachment.finalLayout = static_cast<VkImageLayout>(description.finalLayout);
        attachments.push_back(attachment);
    }

    // The correlation masks act as the multiview switch. If they are empty, view masks and view
    // offsets in the options are replaced with 0.
    const bool multiView = !options.multiViewCorrelationMasks.empty();
    const size_t subpassCount = options.subpassDescriptions.size();
    // Reference arrays are sized up front: the subpass descriptions point into them.
    std::vector<std::vector<VkAttachmentReference2>> inputReferences(subpassCount);
    // The outer vectors must not be resized after this point. The inner ones still grow, so their
    // addresses are taken once a subpass has been filled.
    std::vector<std::vector<VkAttachmentReference2>> colorReferences(subpassCount);
    std::vector<std::vector<VkAttachmentReference2>> resolveReferences(subpassCount);
    std::vector<VkAttachmentReference2> depthReferences(subpassCount);
    std::vector<VkAttachmentReference2> depthResolveReferences(subpassCount);
    std::vector<VkSubpassDescriptionDepthStencilResolve> depthResolves(subpassCount);
    std::vector<VkSubpassDescription2> subpasses(subpassCount);

    // Default layout for depth references: the one the attachment has at the end of the pass. An
    // index beyond the attachment list gives Undefined and avoids an out-of-range read.
    const auto finalLayoutOf = [&](const AttachmentReference &reference) {
        return reference.attachment < options.attachments.size() ? options.attachments[reference.attachment].finalLayout
                                                                 : TextureLayout::Undefined;
    };

    for (size_t i = 0; i < subpassCount; ++i) {
        const SubpassDescription &description = options.subpassDescriptions[i];
        VkSubpassDescription2 &subpass = subpasses[i];
        // Assigning a fresh structure sets the type and zeroes the rest, so optional pointers are
        // null unless a step below fills them.
        subpass = { VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_2 };
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.viewMask = multiView ? description.viewMask : 0;

        // Each kind of reference brings its own default layout: input attachments are read by
        // shaders, while colour and resolve attachments are written as colour targets.
        for (const AttachmentReference &reference : description.inputAttachmentReferences)
            inputReferences[i].push_back(toVulkan(reference, TextureLayout::ShaderReadOnlyOptimal));
        for (const AttachmentReference &reference : description.colorAttachmentReferences)
            colorReferences[i].push_back(toVulkan(reference, TextureLayout::ColorAttachmentOptimal));
        for (const AttachmentReference &reference : description.resolveAttachmentReferences)
            resolveReferences[i].push_back(toVulkan(reference, TextureLayout::ColorAttachmentOptimal));

        // Pointers are read here, after the three loops, because push_back may have moved the
        // inner arrays.
        subpass.inputAttachmentCount = static_cast<uint32_t>(inputReferences[i].size());
        subpass.pInputAttachments = inputReferences[i].empty() ? nullptr : inputReferences[i].data();
        subpass.colorAttachmentCount = static_cast<uint32_t>(colorReferences[i].size());
        subpass.pColorAttachments = colorReferences[i].empty() ? nullptr : colorReferences[i].data();
        // Vulkan has no separate count for resolve references and reads colorAttachmentCount
        // entries. A list that is not empty therefore needs one entry per colour reference, in the
        // same order.
        subpass.pResolveAttachments = resolveReferences[i].empty() ? nullptr : resolveReferences[i].data();
        subpass.preserveAttachmentCount = static_cast<uint32_t>(description.preservedAttachmentIndices.size());
        // Points straight into the options, which outlive the create call below.
        subpass.pPreserveAttachments =
                description.preservedAttachmentIndices.empty() ? nullptr : description.preservedAttachmentIndices.data();

        // The reference is optional; without it the pointer stays null and the subpass has no
        // depth or stencil attachment.
        if (description.depthAttachmentReference) {
            depthReferences[i] = toVulkan(*description.depthAttachmentReference,
                                          finalLayoutOf(*description.depthAttachmentReference));
            subpass.pDepthStencilAttachment = &depthReferences[i];
        }
        if (description.depthResolveAttachmentReference) {
            depthResolveReferences[i] = toVulkan(*description.depthResolveAttachmentReference,
                                                 finalLayoutOf(*description.depthResolveAttachmentReference));
            VkSubpassDescriptionDepthStencilResolve &resolve = depthResolves[i];
            resolve = { VK_STRUCTURE_TYPE_SUBPASS_DESCRIPTION_DEPTH_STENCIL_RESOLVE };
            resolve.depthResolveMode = static_cast<VkResolveModeFlagBits>(description.depthResolveMode);
            resolve.stencilResolveMode = static_cast<VkResolveModeFlagBits>(description.stencilResolveMode);
            resolve.pDepthStencilResolveAttachment = &depthResolveReferences[i];
            // Vulkan finds the depth resolve through the pNext chain, so the structure lives in a
            // vector outside the loop and remains valid until the render pass is created.
            subpass.pNext = &resolve;
        }
    }

    std::vector<VkSubpassDependency2> dependencies;
    dependencies.reserve(options.subpassDependencies.size());
    for (const SubpassDependencyDescription &description : options.subpassDependencies) {
        VkSubpassDependency2 dependency{ VK_STRUCTURE_TYPE_SUBPASS_DEPENDENCY_2 };
        dependency.srcSubpass = description.srcSubpass;
        dependency.dstSubpass = description.dstSubpass;
        // Stages and accesses go through conversion functions and not a plain cast, unlike the
        // dependency flags below.
        dependency.srcStageMask = pipelineStageFlagsToVkPipelineStageFlagBits(description.srcStageMask);
        dependency.dstStageMask = pipelineStageFlagsToVkPipelineStageFlagBits(description.dstStageMask);
        dependency.srcAccessMask = accessFlagsToVkAccessFlagBits(description.srcAccessMask);
        dependency.dstAccessMask = accessFlagsToVkAccessFlagBits(description.dstAccessMask);
        dependency.dependencyFlags = description.dependencyFlags;
        // A view offset has a meaning between multiview subpasses, so it is cleared when multiview
        // is off.
        dependency.viewOffset = multiView ? description.viewOffset : 0;
        dependencies.push_back(dependency);
    }

    VkRenderPassCreateInfo2 createInfo{ VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO_2 };
    createInfo.attachmentCount = static_cast<uint32_t>(attachments.size());
    createInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    createInfo.subpassCount = static_cast<uint32_t>(subpasses.size());
    createInfo.pSubpasses = subpasses.empty() ? nullptr : subpasses.data();
    createInfo.dependencyCount = static_cast<uint32_t>(dependencies.size());
    createInfo.pDependencies = dependencies.empty() ? nullptr : dependencies.data();
    // Without multiview the count and the pointer keep their zero values.
    if (multiView) {
        createInfo.correlatedViewMaskCount = static_cast<uint32_t>(options.multiViewCorrelationMasks.size());
        createInfo.pCorrelatedViewMasks = options.multiViewCorrelationMasks.data();
    }

    VkRenderPass renderPass = VK_NULL_HANDLE;
    // The entry point is called through a function pointer held by the device, so it has to be
    // loaded before this is reached.
    const VkResult result = device->createRenderPass2(device->device, &createInfo, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating render pass: {}", result);
        return {};
    }
    // The attachment descriptions are stored with the pass because createRenderPassCommandRecorder
    // later checks their number and looks for clear operations in them.
    return m_renderPasses.emplace(VulkanRenderPass{ renderPass, this, deviceHandle, options.attachments });
}

// Builds the render pass for a begin that was not in the cache. The helper fills the attachment
// list and returns the subpass that refers to it by index, so the two results belong together.
Handle<RenderPass_t> VulkanResourceManager::createRenderPassFromRecorderOptions(
        const Handle<Device_t> &deviceHandle, const RenderPassCommandRecorderOptions &recorderOptions)
{
    RenderPassOptions options;
    SubpassDescription subpass =
            Private::fillAttachmentDescriptionAndCreateSubpassDescription(options.attachments, recorderOptions, *this);
    finishRenderPassOptions(options, std::move(subpass), recorderOptions.viewCount);
    return createRenderPass(deviceHandle, options);
}

// Derives a render pass from formats and sample count alone, for pipelines created without one.
// Load and store operations and layouts do not affect compatibility, so the pipeline can still be
// used in a pass whose attachments load, store or end differently.
Handle<RenderPass_t> VulkanResourceManager::createRenderPassFromPipelineOptions(
        const Handle<Device_t> &deviceHandle, const std::vector<RenderTargetOptions> &renderTargets,
        const DepthStencilOptions &depthStencil, uint32_t samples, uint32_t viewCount)
{
    RenderPassOptions options;
    SubpassDescription subpass;
    // Index of the next attachment. With 4 samples and two targets the colours are 0 and 2, their
    // resolves 1 and 3, depth is 4 and its resolve 5. With 1 sample the colours are 0 and 1 and
    // depth is 2.
    uint32_t n = 0;
    // With one sample the colour image itself is the final image; with more, its resolve
    // attachment takes that role.
    const TextureLayout colorFinalLayout = samples < 2 ? TextureLayout::PresentSrc : TextureLayout::ColorAttachmentOptimal;
    for (const RenderTargetOptions &target : renderTargets) {
        const uint32_t format = static_cast<uint32_t>(target.format);
        options.attachments.push_back({ format, samples, AttachmentLoadOperation::Clear, AttachmentStoreOperation::Store,
                                        AttachmentLoadOperation::DontCare, AttachmentStoreOperation::DontCare,
                                        TextureLayout::Undefined, colorFinalLayout });
        subpass.colorAttachmentReferences.push_back({ n, TextureLayout::ColorAttachmentOptimal, 0 });
        // A resolve attachment is added for each multisampled target, with one sample and the same
        // format as its source.
        if (samples > 1) {
            options.attachments.push_back({ format, 1, AttachmentLoadOperation::Clear, AttachmentStoreOperation::Store,
                                            AttachmentLoadOperation::DontCare, AttachmentStoreOperation::DontCare,
                                            TextureLayout::Undefined, TextureLayout::PresentSrc });
            subpass.resolveAttachmentReferences.push_back({ n + 1, TextureLayout::ColorAttachmentOptimal, 0 });
            n += 2;
        } else {
            n += 1;
        }
    }
    // UNDEFINED means the pipeline has no depth or stencil attachment. Depth comes last, so n is
    // not advanced after it.
    if (depthStencil.format != Format::UNDEFINED) {
        const uint32_t format = static_cast<uint32_t>(depthStencil.format);
        options.attachments.push_back({ format, samples, AttachmentLoadOperation::Clear, AttachmentStoreOperation::Store,
                                        AttachmentLoadOperation::DontCare, AttachmentStoreOperation::DontCare,
                                        TextureLayout::Undefined, TextureLayout::DepthStencilAttachmentOptimal });
        subpass.depthAttachmentReference = AttachmentReference{ n, TextureLayout::DepthStencilAttachmentOptimal, 0 };
        // Unlike colour, a depth resolve is added on request, through resolveDepthStencil.
        if (samples > 1 && depthStencil.resolveDepthStencil) {
            options.attachments.push_back({ format, 1, AttachmentLoadOperation::Clear, AttachmentStoreOperation::Store,
                                            AttachmentLoadOperation::DontCare, AttachmentStoreOperation::DontCare,
                                            TextureLayout::Undefined, TextureLayout::PresentSrc });
            subpass.depthResolveAttachmentReference =
                    AttachmentReference{ n + 1, TextureLayout::DepthStencilAttachmentOptimal, 0 };
        }
    }
    finishRenderPassOptions(options, std::move(subpass), viewCount);
    return createRenderPass(deviceHandle, options);
}

// Begins a pass from views and clear values without requiring the caller to hold a render pass.
// The attachment limit is checked first, so a setup that is too large creates no render pass and
// leaves no cache entry.
Handle<RenderPassCommandRecorder_t> VulkanResourceManager::beginRenderPass(
        const Handle<Device_t> &deviceHandle, const Handle<CommandRecorder_t> &commandRecorderHandle,
        const RenderPassCommandRecorderOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device || !withinAttachmentLimit(attachmentCountOf(options)))
        return {};

    // Setups that give equal keys share one render pass, so repeated frames do not create new
    // ones.
    RenderPassKey key = Private::renderPassKey(options, *this);
    Handle<RenderPass_t> renderPass;
    const auto cached = device->renderPassCache.find(key);
    if (cached != device->renderPassCache.end()) {
        renderPass = cached->second;
    } else {
        renderPass = createRenderPassFromRecorderOptions(deviceHandle, options);
        // A refused setup is remembered too, so that it is not attempted again every frame.
        device = getDevice(deviceHandle);
        // Last use of the key, so it can be moved into the cache. The handle is stored as it is,
        // even when empty; createRenderPassCommandRecorder then reports the missing render pass.
        device->renderPassCache.emplace(std::move(key), renderPass);
    }

    RenderPassBeginOptions begin;
    begin.renderPass = renderPass;
    // One extra slot is reserved for the depth attachment.
    begin.attachments.reserve(options.colorAttachments.size() + 1);
    // The order here becomes the order of framebuffer views and clear values: colours as given,
    // then depth.
    for (const ColorAttachment &attachment : options.colorAttachments) {
        FramebufferAttachment entry;
        entry.view = attachment.view;
        entry.resolveView = attachment.resolveView;
        // Setting the colour part, and not the depth part, decides how the clear value is read
        // later.
        entry.color = FramebufferAttachment::ColorPart{ attachment.clearValue, attachment.layout };
        begin.attachments.push_back(entry);
    }
    const DepthStencilAttachment &depth = options.depthStencilAttachment;
    if (depth.view.isValid()) {
        FramebufferAttachment entry;
        entry.view = depth.view;
        entry.resolveView = depth.resolveView;
        entry.depth = FramebufferAttachment::DepthPart{ depth.depthClearValue, depth.stencilClearValue, depth.layout };
        begin.attachments.push_back(entry);
    }
    begin.samples = options.samples;
    begin.viewCount = options.viewCount;
    begin.framebufferWidth = options.framebufferWidth;
    begin.framebufferHeight = options.framebufferHeight;
    begin.framebufferArrayLayers = options.framebufferArrayLayers;
    return createRenderPassCommandRecorder(deviceHandle, commandRecorderHandle, begin);
}

// Finds or creates the framebuffer and begins the given render pass. Failures return before
// vkCmdBeginRenderPass, so a refused begin leaves the command buffer as it was. The count check is
// made again because begin may come from a caller other than beginRenderPass.
Handle<RenderPassCommandRecorder_t> VulkanResourceManager::createRenderPassCommandRecorder(
        const Handle<Device_t> &deviceHandle, const Handle<CommandRecorder_t> &commandRecorderHandle,
        const RenderPassBeginOptions &begin)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};
    const VulkanRenderPass *renderPass = m_renderPasses.get(begin.renderPass);
    if (!renderPass) {
        VELGPU_LOG_ERROR("Unable to find render pass");
        return {};
    }

    // Attachment views and clear values, in attachment order; a counted resolve view repeats the
    // clear value of its attachment.
    uint32_t attachmentCount = 0;
    for (const FramebufferAttachment &attachment : begin.attachments)
        attachmentCount += hasResolve(begin.samples, attachment.resolveView) ? 2 : 1;
    if (!withinAttachmentLimit(attachmentCount))
        return {};

    // A framebuffer is identified by its render pass, its views in order, its size, its layers and
    // its view count. Changing one of them leads to a different cache entry.
    FramebufferKey key;
    key.renderPass = begin.renderPass;
    key.attachmentViews.reserve(attachmentCount);
    std::array<VkClearValue, MaxRenderPassAttachments> clearValues{};
    uint32_t clearValueCount = 0;
    for (const FramebufferAttachment &attachment : begin.attachments) {
        VkClearValue clearValue{};
        if (attachment.color) {
            // Copies the raw 16 bytes of the colour union, so float and integer clear values pass
            // through without conversion. The source has to be at least that large.
            std::memcpy(&clearValue.color, &attachment.color->clearValue, sizeof(clearValue.color));
        } else if (attachment.depth) {
            clearValue.depthStencil = { attachment.depth->depthClearValue, attachment.depth->stencilClearValue };
        }
        key.attachmentViews.push_back(attachment.view);
        // Stays inside the fixed array because the count was checked above with the same
        // hasResolve rule.
        clearValues[clearValueCount++] = clearValue;
        if (hasResolve(begin.samples, attachment.resolveView)) {
            key.attachmentViews.push_back(attachment.resolveView);
            clearValues[clearValueCount++] = clearValue;
        }
    }

    uint32_t width = begin.framebufferWidth;
    uint32_t height = begin.framebufferHeight;
    uint32_t layers = begin.framebufferArrayLayers;
    // Fills in missing dimensions from the texture of the first colour attachment. A depth-only
    // begin finds no texture here, so its size and layer count have to come from the caller.
    if (width == 0 || height == 0 || layers == 0) {
        for (const FramebufferAttachment &attachment : begin.attachments) {
            if (!attachment.color)
                continue;
            const VulkanTextureView *view = getTextureView(attachment.view);
            if (!view) {
                VELGPU_LOG_ERROR("Invalid texture view when creating render pass");
                return {};
            }
            const VulkanTexture *texture = getTexture(view->textureHandle);
            if (!texture) {
                VELGPU_LOG_ERROR("Invalid texture when creating render pass");
                return {};
            }
            // Width and height are replaced together: a request of 0 by 600 with a 1280 by 720
            // texture becomes 1280 by 720, not 1280 by 600. The layer count is filled in
            // separately.
            if (width == 0 || height == 0) {
                width = texture->extent.width;
                height = texture->extent.height;
            }
            if (layers == 0)
                layers = texture->arrayLayers;
            // One colour attachment is enough, so later ones are not examined.
            break;
        }
    }
    // With multiview the subpass's views address the layers of the attachment views.
    key.width = width;
    key.height = height;
    // Vulkan requires one framebuffer layer when views are used. Two views of a texture with 2
    // layers therefore give layers 1 and viewCount 2; with one view, layers would be 2.
    key.layers = begin.viewCount > 1 ? 1 : layers;
    key.viewCount = begin.viewCount;

    Handle<Framebuffer_t> framebufferHandle;
    const auto cached = device->framebufferCache.find(key);
    if (cached != device->framebufferCache.end()) {
        framebufferHandle = cached->second;
    } else {
        // The framebuffer is created from the key before the key is moved into the cache. A failed
        // attempt is stored too, so the same key later finds the empty handle and ends at the
        // error below without another driver call.
        framebufferHandle = createFramebuffer(deviceHandle, key);
        device = getDevice(deviceHandle);
        device->framebufferCache.emplace(std::move(key), framebufferHandle);
    }
    const VulkanFramebuffer *framebuffer = m_framebuffers.get(framebufferHandle);
    if (!framebuffer) {
        VELGPU_LOG_ERROR("Could not create or find a framebuffer");
        return {};
    }

    renderPass = m_renderPasses.get(begin.renderPass);
    // A mismatch is reported as a warning and recording continues.
    if (clearValueCount != renderPass->attachments.size()) {
        VELGPU_LOG_WARNING("Mismatch between RenderPass expected attachments {} and provided attachments {}",
                           renderPass->attachments.size(), clearValueCount);
    }
    // Looks for a clear in the colour or depth load and in the stencil load. When none is present,
    // the count passed to Vulkan is 0 and the prepared values are not read.
    bool clears = false;
    for (const AttachmentDescription &description : renderPass->attachments) {
        clears = clears || description.loadOperation == AttachmentLoadOperation::Clear ||
                description.stencilLoadOperation == AttachmentLoadOperation::Clear;
    }

    // Looked up after the caches are filled, so a missing recorder still leaves the render pass
    // and framebuffer available for the next begin.
    const VulkanCommandRecorder *recorder = getCommandRecorder(commandRecorderHandle);
    if (!recorder) {
        VELGPU_LOG_ERROR("Could not find a valid command recorder");
        return {};
    }

    VkRenderPassBeginInfo beginInfo{ VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO };
    beginInfo.renderPass = renderPass->renderPass;
    beginInfo.framebuffer = framebuffer->framebuffer;
    // Covers the whole framebuffer from its origin. The local width and height are used, as the
    // key may have been moved into the cache.
    beginInfo.renderArea = { { 0, 0 }, { width, height } };
    beginInfo.clearValueCount = clears ? clearValueCount : 0;
    beginInfo.pClearValues = clearValues.data();
    // Inline contents mean that the commands of the first subpass are recorded directly into this
    // command buffer, not through secondary ones.
    vkCmdBeginRenderPass(recorder->commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);

    VulkanRenderPassCommandRecorder record;
    // The record refers to the command buffer of the command recorder; no new one is allocated for
    // the pass.
    record.commandBuffer = recorder->commandBuffer;
    record.renderArea = { { 0, 0 }, { width, height } };
    record.resourceManager = this;
    record.deviceHandle = deviceHandle;
    return m_renderPassCommandRecorders.emplace(std::move(record));
}

// Creates the framebuffer described by a key. Caching is left to the caller, and an empty handle
// reports failure.
Handle<Framebuffer_t> VulkanResourceManager::createFramebuffer(const Handle<Device_t> &deviceHandle,
                                                               const FramebufferKey &key)
{
    VulkanDevice *device = getDevice(deviceHandle);
    const VulkanRenderPass *renderPass = m_renderPasses.get(key.renderPass);
    if (!device || !renderPass)
        return {};
    std::array<VkImageView, MaxRenderPassAttachments> views{};
    uint32_t viewCount = 0;
    for (const Handle<TextureView_t> &handle : key.attachmentViews) {
        const VulkanTextureView *view = getTextureView(handle);
        // The limit is tested before the write below, which keeps the fixed array in bounds for
        // keys that did not pass the earlier count check. One stale view refuses the whole
        // framebuffer, since dropping it would shift the later attachments.
        if (!view || viewCount == MaxRenderPassAttachments) {
            VELGPU_LOG_ERROR("Error when creating framebuffer: {}", VK_ERROR_INITIALIZATION_FAILED);
            return {};
        }
        views[viewCount++] = view->imageView;
    }

    VkFramebufferCreateInfo createInfo{ VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO };
    createInfo.renderPass = renderPass->renderPass;
    // Counts the views actually written; the unused tail of the array is not read.
    createInfo.attachmentCount = viewCount;
    createInfo.pAttachments = views.data();
    createInfo.width = key.width;
    createInfo.height = key.height;
    createInfo.layers = key.layers;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    const VkResult result = vkCreateFramebuffer(device->device, &createInfo, nullptr, &framebuffer);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating framebuffer: {}", result);
        return {};
    }
    return m_framebuffers.emplace(VulkanFramebuffer{ framebuffer, deviceHandle });
}

// Also called for the render passes that graphics pipelines own, both when pipeline creation fails
// and when a pipeline is deleted.
void VulkanResourceManager::destroyRenderPass(const Handle<RenderPass_t> &handle)
{
    deleteRecord(m_renderPasses, handle, [](VulkanDevice &device, VulkanRenderPass &renderPass) {
        vkDestroyRenderPass(device.device, renderPass.renderPass, nullptr);
    });
}

// Frees the framebuffer object; the image views attached to it are separate and are not destroyed
// by this callback.
void VulkanResourceManager::deleteFramebuffer(const Handle<Framebuffer_t> &handle)
{
    deleteRecord(m_framebuffers, handle, [](VulkanDevice &device, VulkanFramebuffer &framebuffer) {
        vkDestroyFramebuffer(device.device, framebuffer.framebuffer, nullptr);
    });
}

} // namespace VelGpu
