// The passes that draw each eye layer of a two-layer output alone: the statistics overlay over
// both eyes, and the compositing of the algorithm's own scene image into each layer. Their
// single-layer views are made once per attachment and per swapchain image.
#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/stereo_render_algorithm_internal.h>

#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/render_pass_options.h>

#include <algorithm>

namespace tav::brisel {

namespace {

using namespace Private;

// Indexed by array layer, which is also the eye number: layer 0 is the left eye and layer 1 the
// right.
const char *const DepthViewLabels[EyeLayers] = { "LeftDepthView", "RightDepthView" };
const char *const MsaaViewLabels[EyeLayers] = { "LeftMSAAView", "RightMSAAView" };
const char *const ResolveViewLabels[EyeLayers] = { "LeftResolveView", "RightResolveView" };

// Makes a view of exactly one array layer. The type is plain 2D rather than a 2D array because the
// passes that attach it use a framebuffer one layer deep. The caller keeps the returned view and
// has to replace it when the texture is replaced.
VelGpu::TextureView layerView(const VelGpu::Texture &texture, const char *label, VelGpu::Format format, uint32_t layer)
{
    // Aspect 0: derived from the texture's usage, colour or depth (with stencil where it has one).
    return texture.createView({ .label = label,
                                .viewType = VelGpu::ViewType::ViewType2D,
                                .format = format,
                                .range = { .aspectMask = 0, .baseArrayLayer = layer, .layerCount = 1 } });
}

// The layout in which the overlay pass leaves the target. A swapchain image has to be in the
// present layout before it can be presented; another kind of target stays an attachment.
TextureLayout handOverLayout(const Brisel::RenderTarget &target)
{
    return target.kind == Brisel::RenderTarget::SwapchainKind ? TextureLayout::PresentSrc
                                                              : TextureLayout::ColorAttachmentOptimal;
}

} // namespace

// Keeps the existing image while format and extent both match the target. A target that goes from
// 1920x1080 to 1280x720 gets a new image, whose contents are undefined until something is drawn or
// copied into it.
void StereoRenderAlgorithm::ensureSceneImage(const TargetResources &stereo)
{
    const Brisel::RenderTarget &target = *stereo.target;
    // An image extent may not be zero, so a 0x0 target still gets a 1x1 image.
    const VelGpu::Extent2D extent{ std::max(target.rotatedExtent.width, 1u), std::max(target.rotatedExtent.height, 1u) };
    const VelGpu::Format format = target.colorFormat();
    if (m_sceneImage.texture.isValid() && m_sceneImage.format == format && m_sceneImage.extent == extent)
        return;
    // The target was made anew, which waits for the frames in flight: nothing uses the old image.
    m_sceneImage = {};
    m_sceneImage.texture = renderer->device()->createTexture({ .label = "Scene image",
                                                               .format = format,
                                                               .extent = { extent.width, extent.height, 1 },
                                                               .arrayLayers = EyeLayers,
                                                               // A video picture may be copied into it.
                                                               .usage = Usage::ColorAttachmentBit | Usage::SampledBit
                                                                       | Usage::TransferDstBit });
    // One array view spans both layers, so the compositing shader reaches either eye's picture
    // through a single binding.
    m_sceneImage.view = m_sceneImage.texture.createView({ .label = "Scene image",
                                                          .viewType = VelGpu::ViewType::ViewType2DArray });
    // Format and extent are what the early return compares on the next call, so they must describe
    // the image just made.
    m_sceneImage.format = format;
    m_sceneImage.extent = extent;
}

// Brings the cached views up to date for the target's current image, and has to run before
// m_eyeViews is read in a frame. Depth and multisampled views are shared by all images, while
// resolve views are made per image when that image first comes up. A multisampled target with
// three images therefore costs 4 views at first and 2 for each image, 10 in all.
void StereoRenderAlgorithm::updateEyeViews(TargetResources &present)
{
    Brisel::RenderTarget &target = *present.target;
    EyeViews &views = m_eyeViews;
    const VelGpu::Handle<VelGpu::Texture_t> depthTexture = present.depthTexture.handle();
    // Null without multisampling, so going from 4 samples to 1 also counts as a change and empties
    // the old multisampled views.
    const VelGpu::Handle<VelGpu::Texture_t> msaaTexture =
            present.samples > 1 ? present.msaaColorTexture.handle() : VelGpu::Handle<VelGpu::Texture_t>{};
    if (depthTexture != views.depthTexture || msaaTexture != views.msaaTexture) {
        for (uint32_t eye = 0; eye < EyeLayers; ++eye) {
            views.depth[eye] = layerView(present.depthTexture, DepthViewLabels[eye], present.depthFormat, eye);
            views.msaa[eye] = present.samples > 1
                    ? layerView(present.msaaColorTexture, MsaaViewLabels[eye], target.colorFormat(), eye)
                    : VelGpu::TextureView{};
        }
        views.depthTexture = depthTexture;
        views.msaaTexture = msaaTexture;
        // Two eyes times two attachments, or depth alone when there is no multisampling.
        m_perEyeViewsMade += present.samples > 1 ? 4 : 2;
    }
    // One slot per image of the target, however many it has.
    if (views.slots.size() < target.imageCount())
        views.slots.resize(target.imageCount());
    // Taken after the resize, which may move the slots in memory. The index has to be below the
    // target's image count.
    EyeViews::Slot &slot = views.slots[target.currentImageIndex];
    const VelGpu::Texture &image = target.image(target.currentImageIndex);
    // A new slot holds a null handle, so its first use makes the views. Later frames on the same
    // image find the handle equal and make none.
    if (slot.image != image.handle()) {
        for (uint32_t eye = 0; eye < EyeLayers; ++eye)
            slot.resolve[eye] = layerView(image, ResolveViewLabels[eye], target.colorFormat(), eye);
        slot.image = image.handle();
        m_perEyeViewsMade += 2;
    }
}

// Composes the scene image into each layer of the target with one pass per eye. Both passes record
// the same draws with the same size, so each layer receives the whole composed picture. The scene
// image must arrive in the colour attachment layout and ends up shader-readable.
void StereoRenderAlgorithm::recordCompositingPerEye(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                                    TargetResources &present)
{
    // Makes the scene's colour writes visible to the fragment shader before either pass samples
    // them. It covers both layers and is recorded ahead of the passes, since the composed picture
    // for one eye may read both.
    recorder.textureMemoryBarrier({ .srcStages = Stage::ColorAttachmentOutput,
                                    .srcMask = Access::ColorAttachmentWrite,
                                    .dstStages = Stage::FragmentShader,
                                    .dstMask = Access::ShaderRead,
                                    .oldLayout = TextureLayout::ColorAttachmentOptimal,
                                    .newLayout = TextureLayout::ShaderReadOnlyOptimal,
                                    .texture = m_sceneImage.texture.handle(),
                                    .range = { .aspectMask = ColorAspect, .layerCount = EyeLayers } });
    sampleInCompositing(frameIndex, m_sceneImage.view.handle());
    updateEyeViews(present);
    const EyeViews::Slot &slot = m_eyeViews.slots[present.target->currentImageIndex];
    const glm::vec4 clear = clearColor.get();
    const uint32_t width = present.target->rotatedExtent.width;
    const uint32_t height = present.target->rotatedExtent.height;
    for (uint32_t eye = 0; eye < EyeLayers; ++eye) {
        VelGpu::ColorAttachment color;
        // With multisampling the pass draws into the multisampled layer and resolves into the
        // target's image; with one sample it draws into the image directly and there is nothing to
        // resolve.
        color.view = present.samples > 1 ? m_eyeViews.msaa[eye].handle() : slot.resolve[eye].handle();
        color.resolveView = present.samples > 1 ? slot.resolve[eye].handle() : VelGpu::Handle<VelGpu::TextureView_t>{};
        color.clearValue = { { clear.r, clear.g, clear.b, clear.a } };
        // Stays an attachment rather than going to the present layout, so that a later pass can
        // still load the picture and draw over it.
        color.finalLayout = TextureLayout::ColorAttachmentOptimal;
        VelGpu::RenderPassCommandRecorderOptions options;
        options.colorAttachments = { color };
        options.depthStencilAttachment.view = m_eyeViews.depth[eye].handle();
        options.samples = present.samples;
        // One view and one layer turn multiview off for this pass, matching the single-layer
        // attachments.
        options.viewCount = 1;
        options.framebufferArrayLayers = 1;
        VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
        recordCompositingDraws(pass, frameIndex, width, height);
        pass.end();
    }
}

// Draws the overlays over both eyes. Preparing and finishing happen once per frame, outside the
// render passes, while the drawing is repeated for each eye. initialLayout has to be the layout
// the colour attachment is really in, or its loaded contents are not preserved.
void StereoRenderAlgorithm::recordOverlayPassPerEye(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                                    TargetResources &present, TextureLayout initialLayout)
{
    prepareOverlays(&recorder, frameIndex);
    updateEyeViews(present);
    const EyeViews::Slot &slot = m_eyeViews.slots[present.target->currentImageIndex];
    const uint32_t width = present.target->rotatedExtent.width;
    const uint32_t height = present.target->rotatedExtent.height;
    for (uint32_t eye = 0; eye < EyeLayers; ++eye) {
        // Over what the eye shows: loaded, with the depth the scene left.
        VelGpu::ColorAttachment color;
        // With multisampling, the loaded picture comes from the multisampled layer and not from
        // the resolved image, so the earlier pass must have stored its samples.
        color.view = present.samples > 1 ? m_eyeViews.msaa[eye].handle() : slot.resolve[eye].handle();
        color.resolveView = present.samples > 1 ? slot.resolve[eye].handle() : VelGpu::Handle<VelGpu::TextureView_t>{};
        color.loadOperation = VelGpu::AttachmentLoadOperation::Load;
        color.initialLayout = initialLayout;
        color.layout = TextureLayout::ColorAttachmentOptimal;
        // Each view covers one layer, so each pass moves only its own eye's layer to this layout;
        // the whole image is ready after the second.
        color.finalLayout = handOverLayout(*present.target);
        VelGpu::RenderPassCommandRecorderOptions options;
        options.colorAttachments = { color };
        VelGpu::DepthStencilAttachment &depth = options.depthStencilAttachment;
        depth.view = m_eyeViews.depth[eye].handle();
        depth.depthLoadOperation = VelGpu::AttachmentLoadOperation::Load;
        // Loading keeps the depth only if the earlier pass left it in this same layout.
        depth.initialLayout = TextureLayout::DepthStencilAttachmentOptimal;
        depth.layout = TextureLayout::DepthStencilAttachmentOptimal;
        depth.finalLayout = TextureLayout::DepthStencilAttachmentOptimal;
        options.samples = present.samples;
        options.viewCount = 1;
        options.framebufferArrayLayers = 1;
        VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
        // Viewport and scissor are set anew in each pass and span one whole eye layer.
        pass.setViewport({ .x = 0.0f,
                           .y = 0.0f,
                           .width = static_cast<float>(width),
                           .height = static_cast<float>(height),
                           .minDepth = 0.0f,
                           .maxDepth = 1.0f });
        pass.setScissor({ 0, 0, width, height });
        recordOverlays(&pass, frameIndex);
        pass.end();
    }
    // Runs after the second pass has ended, once neither eye needs the prepared overlays for
    // recording.
    finishOverlays(&recorder, frameIndex);
}

} // namespace tav::brisel
