// The program's frame: uploads, the scene pass or the video renderer's draw into the stereo target,
// screenshots of that target, then the compositing into the present target or, on a two-layer
// output, the statistics overlay over each eye. One command buffer and one submission per frame.
#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/stereo_render_algorithm_internal.h>

#include <renderer/brisel/stereo_camera.h>

#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/algorithm/stereo_forward_bind_groups.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/render_pass_options.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <cstring>

namespace tav::brisel {

namespace {

using namespace Private;

// Of the modes named here, only NoCompositing keeps submitCommandBuffers from composing. Modes 1,
// 2 and 3 have no name and appear as plain case labels in recordCompositingDraws.
constexpr int32_t SideBySideCompositing = 0;
constexpr int32_t AnaglyphCompositing = 4;
constexpr int32_t NoCompositing = 5;
constexpr uint32_t FragmentStage = 0x10;

// The layout a target's image is handed over in at the end of the frame.
TextureLayout presentLayout(const Brisel::RenderTarget &target)
{
    // An offscreen target stays an attachment, as captures and the next frame's passes expect.
    return target.kind == Brisel::RenderTarget::SwapchainKind ? TextureLayout::PresentSrc
                                                              : TextureLayout::ColorAttachmentOptimal;
}

// Takes the layout by reference and updates it, so the caller's variable keeps matching the image
// through the frame. When the layouts already agree no barrier is recorded, and so no
// synchronisation either.
void transition(VelGpu::CommandRecorder &recorder, VelGpu::Handle<VelGpu::Texture_t> image, uint32_t layers,
                TextureLayout &layout, TextureLayout newLayout)
{
    if (layout == newLayout)
        return;
    // The image may last have been written by a render pass or by a copy, and may next be drawn on
    // or copied from, so both stages stand on each side of the barrier.
    recorder.textureMemoryBarrier({ .srcStages = Stage::ColorAttachmentOutput | Stage::Transfer,
                                    .srcMask = Access::ColorAttachmentWrite | Access::TransferWrite,
                                    .dstStages = Stage::ColorAttachmentOutput | Stage::Transfer,
                                    .dstMask = Access::ColorAttachmentRead | Access::ColorAttachmentWrite
                                            | Access::TransferRead,
                                    .oldLayout = layout,
                                    .newLayout = newLayout,
                                    .texture = image,
                                    .range = { .aspectMask = ColorAspect, .layerCount = layers } });
    layout = newLayout;
}

// Depth is cleared to 1, the far end of the viewports' 0 to 1 range, and left in the attachment
// layout for the passes that follow.
VelGpu::DepthStencilAttachment clearedDepth(VelGpu::Handle<VelGpu::TextureView_t> view)
{
    VelGpu::DepthStencilAttachment depth;
    depth.view = view;
    depth.depthClearValue = 1.0f;
    depth.finalLayout = TextureLayout::DepthStencilAttachmentOptimal;
    return depth;
}

// An empty resolve handle means a single-sampled pass that draws straight into view.
VelGpu::ColorAttachment colorAttachment(VelGpu::Handle<VelGpu::TextureView_t> view,
                                        VelGpu::Handle<VelGpu::TextureView_t> resolve, const glm::vec4 &clear,
                                        TextureLayout finalLayout)
{
    VelGpu::ColorAttachment color;
    color.view = view;
    color.resolveView = resolve;
    color.clearValue = { { clear.r, clear.g, clear.b, clear.a } };
    // Undefined lets the driver discard what the image held, which suits a pass that clears. A
    // pass that keeps the colour must replace this layout along with the load operation, as
    // recordScenePass does.
    color.initialLayout = TextureLayout::Undefined;
    color.layout = TextureLayout::ColorAttachmentOptimal;
    color.finalLayout = finalLayout;
    return color;
}

} // namespace

// Only the camera's address is kept, so the camera must outlive the algorithm. The present mode
// selector is not a member: it applies beyond this object, and its lambda captures nothing, so it
// stays valid once the object is gone.
StereoRenderAlgorithm::StereoRenderAlgorithm(const tav::StereoCamera &camera)
    : videoRendererFactory(makeVideoRenderer)
    , m_camera(&camera)
{
    // Vertical synchronisation on every swapchain, whatever the surface offers.
    Brisel::swapchainPresentModeSelector = [](const std::vector<VelGpu::PresentMode> &) {
        return VelGpu::PresentMode::Fifo;
    };
}

// The same steps as releaseResources except the call to the base class, whose own destructor runs
// afterwards.
StereoRenderAlgorithm::~StereoRenderAlgorithm()
{
    deleteVideoRenderer();
    captureRecorder.releaseImages();
    releaseOwnResources();
}

// The video renderer goes first, as it was initialised with the device and a target, and the base
// class releases its resources last. The video readouts keep their values here, unlike in
// stopVideo; the next video frame makes a new renderer and writes them again.
void StereoRenderAlgorithm::releaseResources()
{
    deleteVideoRenderer();
    // Waiting screenshots hold images of the device: they go, without a callback.
    captureRecorder.releaseImages();
    releaseOwnResources();
    StereoForwardAlgorithm::releaseResources();
}

// Assigning empty values drops what the members held. It also forgets the kept model picture, so
// no later frame can take it for one that still exists.
void StereoRenderAlgorithm::releaseOwnResources()
{
    m_eyeViews = {};
    m_sceneImage = {};
    m_modelPicture = {};
    m_photoLayers = {};
    m_photoLayerSizes = {};
}

// Moving the pointer into a local makes the member null before the destructor runs, so the seek
// methods, which test the member, do nothing in the meantime. Harmless when there is no renderer.
void StereoRenderAlgorithm::deleteVideoRenderer()
{
    // Cleared before the renderer goes, so that nothing reaches it while its decoder stops.
    std::unique_ptr<VideoRendererInterface> video = std::move(m_videoRenderer);
    video.reset();
}

// While contentMode stays Video, the next frame creates a new renderer for videoPath, so this
// alone does not keep the video off.
void StereoRenderAlgorithm::stopVideo()
{
    deleteVideoRenderer();
    clearVideoReadouts();
}

// Called after the renderer is deleted, since recordVideoFrame would otherwise write the old
// video's values back.
void StereoRenderAlgorithm::clearVideoReadouts()
{
    currentVideoTimestamp.set(0.0);
    videoDuration.set(0.0);
    videoDecoderRunning.set(false);
    videoEnded.set(false);
    videoFailure.set({});
}

// This and the two relative seeks are dropped, not remembered, when no video renderer exists.
void StereoRenderAlgorithm::seekAt(double seconds)
{
    if (m_videoRenderer)
        m_videoRenderer->seekAt(seconds);
}

void StereoRenderAlgorithm::seekBackward(double seconds)
{
    if (m_videoRenderer)
        m_videoRenderer->seekBackward(seconds);
}

void StereoRenderAlgorithm::seekForward(double seconds)
{
    if (m_videoRenderer)
        m_videoRenderer->seekForward(seconds);
}

// Copies row by row to leave out the padding at each row's end, with the layers side by side in a
// row at 4 bytes a pixel. For 2 layers of width 100 and a row pitch of 1024, 800 bytes of each row
// are kept and 224 skipped. The row pitch must be at least the bytes kept, which Screenshot
// ensures by limiting the layers.
std::vector<unsigned char> StereoRenderAlgorithm::packCapture(const unsigned char *data, uint32_t width,
                                                              uint32_t height, uint32_t layers, uint64_t rowPitch)
{
    const size_t rowBytes = size_t(layers) * width * 4;
    std::vector<unsigned char> pixels(rowBytes * height);
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(pixels.data() + row * rowBytes, data + row * rowPitch, rowBytes);
    return pixels;
}

// Only files a request: the copy is recorded by a later submitCommandBuffers, and the callback
// runs from deliverCaptures once that frame slot comes round again. Requests still waiting when
// the resources are released get no callback.
void StereoRenderAlgorithm::Screenshot(const ScreenshotCallback &callback)
{
    // Read now and captured by value, so a later change of the property does not redirect a
    // request already made.
    const auto index = static_cast<uint32_t>(stereoRenderTargetIndex.get());
    captureRecorder.requestCapture(
            { .renderTargetIndex = index,
              .callback = [this, callback, index](const uint8_t *data, uint32_t width, uint32_t height, VelGpu::Format,
                                                  const VelGpu::SubresourceLayout &layout) {
                  // The layers come from the target: a padded row pitch holds more than its pixels.
                  const Brisel::RenderTarget *target = renderTarget(index);
                  uint32_t layers = target ? std::max(target->layers, 1u) : 1u;
                  if (width == 0 || !callback)
                      return;
                  // Limits the layers to what a row really holds. With a width of 1000 and a row
                  // pitch of 4096, 4096 / 4000 gives 1, so a two-layer target yields one eye
                  // instead of a read past the row. The product is taken in 64 bits so that it
                  // cannot overflow.
                  layers = static_cast<uint32_t>(std::min<uint64_t>(layers, layout.rowPitch / (uint64_t(width) * 4)));
                  const std::vector<unsigned char> pixels = packCapture(data, width, height, layers, layout.rowPitch);
                  // The width passed on spans all the layers, 2000 for two eyes of 1000. The
                  // pixels are a local vector's, so the callback must copy whatever it wants to
                  // keep.
                  callback(pixels.data(), layers * width, height);
              } });
}

// Records the frame in the order its images depend on one another: uploads, the picture, then
// captures, compositing and overlays in an order that varies with the mode. The semaphore returned
// is the one submitFrame gives.
VelGpu::Handle<VelGpu::GpuSemaphore_t>
StereoRenderAlgorithm::submitCommandBuffers(uint32_t frameIndex,
                                            const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                            VelGpu::Handle<VelGpu::Fence_t> fence)
{
    // The slot's fence was waited on: the copies recorded when it last ran are complete.
    captureRecorder.deliverCaptures(frameIndex);
    VelGpu::CommandRecorder recorder = renderer->device()->createCommandRecorder({});
    // The uploads are recorded ahead of the passes that read them.
    recordBindGroupUploads(&recorder, frameIndex);
    recordBufferUploads(recorder, frameIndex);

    const int content = contentMode.get();
    // Leaving video mode stops the decoder here, at the first frame with other content, and not
    // when the property changes.
    if (content != Video && m_videoRenderer) {
        deleteVideoRenderer();
        clearVideoReadouts();
    }
    TargetResources *stereo = nullptr;
    TargetResources *present = nullptr;
    // Without targets there is nothing to draw, but the uploads already recorded are still
    // submitted, with the caller's waits and fence.
    if (!findFrameTargets(stereo, present))
        return submitFrame(recorder, frameIndex, waits, fence);

    // Three paths follow from the mode and the targets. Mode 5 draws straight into the stereo
    // target; another mode with two different targets samples the stereo target in a pass on the
    // present one; another mode with a single target draws into the algorithm's own image first
    // and composes from there.
    const int32_t mode = compositingMode.get();
    const bool composes = mode != NoCompositing;
    // A target cannot be composed into from itself: the scene goes into the algorithm's own image.
    const bool ownImage = composes && stereo == present;
    if (ownImage)
        ensureSceneImage(*stereo);
    Brisel::RenderTarget *stereoTarget = stereo->target;
    // With the algorithm's own image, the stereo and present targets are the same, so this is the
    // composed output and not the scene image.
    const VelGpu::Handle<VelGpu::Texture_t> stereoImage = stereoTarget->image(stereoTarget->currentImageIndex).handle();
    const uint32_t stereoLayers = std::max(stereoTarget->layers, 1u);
    // When composing into a separate target, recordCompositingPass draws the statistics itself, so
    // they are left out here.
    const bool overlayPerEye = (!composes || ownImage) && showRenderStats.get();
    const SceneViews views = sceneViews(*stereo, ownImage);

    // The layout the stereo target's image is in, followed through the frame's passes and copies.
    TextureLayout stereoLayout = TextureLayout::ColorAttachmentOptimal;
    std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> frameWaits = waits;
    bool drawn = false;
    if (content == Video) {
        const VelGpu::Handle<VelGpu::GpuSemaphore_t> videoDone = recordVideoFrame(frameIndex, waits, *stereo, views);
        if (videoDone.isValid()) {
            // The video renderer was handed the frame's own waits, so this submission waits for
            // the semaphore it returned in their place.
            frameWaits = { videoDone };
            drawn = true;
        }
    }
    // Also reached in video mode when no frame was drawn: the scene pass then draws no renderables
    // and only clears the target.
    if (!drawn) {
        // Only when nothing is drawn over the scene afterwards can its pass hand the image over in
        // the present layout itself, which spares the barrier at the end.
        if (!ownImage && !composes && !overlayPerEye)
            stereoLayout = presentLayout(*stereoTarget);
        const TextureLayout sceneLayout = ownImage ? TextureLayout::ColorAttachmentOptimal : stereoLayout;
        // The order of the tests matters: recordPlacedPhoto records its copy while it is being
        // tested, and when it returns false the photo is drawn as a renderable in the last branch.
        if (content == Model && separatesOverlays(*stereo, ownImage, overlayPerEye)) {
            recordModelAndOverlays(recorder, frameIndex, *stereo, views, sceneLayout);
        } else if (content == Image && recordPlacedPhoto(recorder, frameIndex, *stereo, views)) {
            // The pass keeps the photo copied into the layers and leaves the depth as the passes
            // after it expect.
            recordScenePass(recorder, frameIndex, *stereo, views, false, sceneLayout, true);
            // The kept model picture survives only a frame recorded by recordModelAndOverlays; the
            // other paths invalidate it.
            m_modelPicture.valid = false;
        } else {
            recordScenePass(recorder, frameIndex, *stereo, views, content == Model || content == Image, sceneLayout);
            // The pass cleared the depth the kept picture goes with.
            m_modelPicture.valid = false;
        }
    } else {
        // The video renderer draws into the same attachments.
        m_modelPicture.valid = false;
    }

    // Works on stereoLayout by reference, so the steps after a capture start from the layout it
    // left. Without a request neither the image nor its layout is touched.
    const auto recordCaptures = [&]() {
        if (!captureRecorder.hasRequests())
            return;
        // The recorder takes a swapchain image from, and gives it back in, the present layout.
        transition(recorder, stereoImage, stereoLayers, stereoLayout, presentLayout(*stereoTarget));
        captureRecorder.recordCaptures(&recorder, frameIndex);
    };

    if (composes && !ownImage) {
        // Captured before the compositing pass, which moves the stereo image into a layout for
        // sampling.
        recordCaptures();
        recordCompositingPass(recorder, frameIndex, *present, stereoImage, stereoLayers, stereoLayout);
    } else {
        if (ownImage) {
            recordCompositingPerEye(recorder, frameIndex, *present);
            stereoLayout = TextureLayout::ColorAttachmentOptimal;
        }
        // After the compositing and before the overlay, so a screenshot shows the composed picture
        // without the statistics.
        recordCaptures();
        if (overlayPerEye) {
            recordOverlayPassPerEye(recorder, frameIndex, *present, stereoLayout);
            stereoLayout = presentLayout(*stereoTarget);
        }
        // Does nothing when a pass or a capture already left the image in the present layout. It
        // is needed, for example, for a swapchain image holding a video frame with neither a
        // capture nor an overlay.
        transition(recorder, stereoImage, stereoLayers, stereoLayout, presentLayout(*stereoTarget));
    }
    return submitFrame(recorder, frameIndex, frameWaits, fence);
}

// Chooses the attachments for the scene or the video: colour, resolve, depth, and the image a
// picture may be copied into. The depth is the stereo target's even when the colour is the
// algorithm's own image, so the two must match in size.
StereoRenderAlgorithm::SceneViews StereoRenderAlgorithm::sceneViews(TargetResources &stereo, bool ownImage)
{
    Brisel::RenderTarget *target = stereo.target;
    const VelGpu::Handle<VelGpu::TextureView_t> destination =
            ownImage ? m_sceneImage.view.handle() : target->imageView(target->currentImageIndex);
    // A multisampled pass draws into the multisampled image and resolves into the destination at
    // its end. No image is offered for copying, as the resolve would overwrite what was copied
    // there.
    if (stereo.samples > 1)
        return { stereo.msaaColorView.handle(), destination, stereo.depthView.handle(), {} };
    // Stays null for a swapchain image, which is not offered for copying.
    VelGpu::Handle<VelGpu::Texture_t> transferable;
    if (ownImage)
        transferable = m_sceneImage.texture.handle();
    else if (target->kind != Brisel::RenderTarget::SwapchainKind)
        transferable = target->image(target->currentImageIndex).handle();
    return { destination, {}, stereo.depthView.handle(), transferable };
}

// Clears or keeps the colour, always clears the depth, and draws the renderables if asked. Even
// without a draw the pass is worth recording for its clear, its resolve and its final layout.
void StereoRenderAlgorithm::recordScenePass(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                            TargetResources &stereo, const SceneViews &views, bool drawRenderables,
                                            TextureLayout finalLayout, bool keepsColor)
{
    VelGpu::RenderPassCommandRecorderOptions options;
    options.colorAttachments = { colorAttachment(views.color, views.resolve, clearColor.get(), finalLayout) };
    if (keepsColor) {
        // Load and a real initial layout go together: from Undefined, the picture copied in
        // earlier could be discarded before it is loaded.
        options.colorAttachments[0].loadOperation = VelGpu::AttachmentLoadOperation::Load;
        options.colorAttachments[0].initialLayout = TextureLayout::ColorAttachmentOptimal;
    }
    options.depthStencilAttachment = clearedDepth(views.depth);
    options.samples = stereo.samples;
    // One pass covers both eyes, each view writing its own layer.
    options.viewCount = EyeLayers;
    VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
    if (drawRenderables && !renderables.empty()) {
        recordPhases(&pass, frameIndex);
    } else {
        const VelGpu::Extent2D extent = stereo.target->rotatedExtent;
        const auto width = static_cast<float>(extent.width);
        const auto height = static_cast<float>(extent.height);
        pass.setPipeline(stereo.nullPipeline.handle());
        // The negative height turns the y axis over, so that up in clip space is up in the image:
        // for a height of 1080 the viewport starts at 1080 and runs back to 0.
        pass.setViewport({ .x = 0.0f, .y = height, .width = width, .height = -height, .minDepth = 0.0f, .maxDepth = 1.0f });
    }
    pass.end();
}

// The factory may be empty or return null. The member then stays null and recordVideoFrame returns
// an invalid semaphore, which makes the frame a plain clear.
void StereoRenderAlgorithm::createVideoRenderer(TargetResources &stereo)
{
    m_videoRenderer = videoRendererFactory ? videoRendererFactory() : nullptr;
    if (!m_videoRenderer) {
        VEL_LOG_ERROR(logger, "No video renderer: the video is not shown");
        return;
    }
    m_videoRenderer->initialize(renderer->device(), *stereo.target, stereo.samples);
    m_videoRenderer->setFrameWake(videoFrameWake);
    m_videoRenderer->aspectRatioChanged().connect([this](float ratio) { videoAspectRatioChanged.emit(ratio); });
    // Set last, when the renderer has its device, its wake and its listener, so that nothing the
    // new path brings about is missed.
    m_videoRenderer->path().set(videoPath.get());
}

// Returns an invalid handle when there is no renderer; the caller takes an invalid handle to mean
// that nothing was drawn and records the scene pass instead.
VelGpu::Handle<VelGpu::GpuSemaphore_t>
StereoRenderAlgorithm::recordVideoFrame(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                        TargetResources &stereo, const SceneViews &views)
{
    // A changed path replaces the whole renderer; the path of a running one is not changed.
    if (m_videoRenderer && m_videoRenderer->path().get() != videoPath.get())
        deleteVideoRenderer();
    if (!m_videoRenderer)
        createVideoRenderer(stereo);
    if (!m_videoRenderer)
        return {};
    VideoRendererInterface &video = *m_videoRenderer;
    // Each emits on the video renderer only when its value changes.
    video.sideBySide().set(sideBySide.get());
    video.topBottom().set(topBottom.get());
    video.stretch().set(stretch.get());
    video.imageZoom().set(imageZoom.get());
    video.imageTranslation().set(imageTranslation.get());
    video.evGain().set(evGain.get());
    video.contrast().set(contrast.get());
    video.paused().set(paused.get());
    const VelGpu::Handle<VelGpu::GpuSemaphore_t> drawn = video.render(
            frameIndex, stereo.target->extent, waits, views.color, views.resolve, views.depth, m_camera->flipped.get(),
            views.transferableColor);
    // After the render, which may have taken a new frame: frames come only on demand, so the
    // frame shown last (a seek's while paused) must be the one reported.
    currentVideoTimestamp.set(video.currentTimestamp());
    videoDuration.set(video.duration());
    videoDecoderRunning.set(decoderRunning(video));
    videoEnded.set(video.hasEnded());
    videoFailure.set(video.failure());
    return drawn;
}

// Points this frame slot's bind group at the image to sample. Each slot remembers its own view, so
// the descriptors are rewritten only when the view differs, as when a target moves to another of
// its images.
void StereoRenderAlgorithm::sampleInCompositing(uint32_t frameIndex, VelGpu::Handle<VelGpu::TextureView_t> view)
{
    CompositingPassBindGroup *group = compositingResources.bindGroup.get();
    if (!group || frameIndex >= FramesInFlight || group->stereoViews[frameIndex] == view)
        return;
    // The slot's last use finished with its fence.
    group->stereoViews[frameIndex] = view;
    group->sampler = compositingResources.sampler.handle();
    group->updateFrame(frameIndex);
}

// Draws inside a pass the caller has begun. The stereo pipeline is told through a push constant
// which layer to show, so an eye is chosen per draw without changing bindings.
void StereoRenderAlgorithm::recordCompositingDraws(VelGpu::RenderPassCommandRecorder &pass, uint32_t frameIndex,
                                                   uint32_t width, uint32_t height)
{
    const int32_t mode = compositingMode.get();
    const CompositingResources &compositing = compositingResources;
    pass.setPipeline(mode == AnaglyphCompositing ? compositing.anaglyphPipeline.handle()
                                                 : compositing.stereoPipeline.handle());
    for (const Brisel::Render::BuildingBlocks::BindGroups::BindGroup *block : compositing.bindGroups)
        block->bind(compositing.bindGroupLayout.handle(), &pass, frameIndex);

    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const VelGpu::PushConstantRange layerRange{ .offset = 0, .size = 4, .shaderStages = FragmentStage };
    const VelGpu::DrawCommand quad{ .vertexCount = 6, .instanceCount = 1, .firstVertex = 0, .firstInstance = 0 };
    const auto drawLayer = [&](const VelGpu::Viewport &viewport, int32_t layer) {
        pass.setViewport(viewport);
        pass.pushConstant(layerRange, &layer, compositing.pipelineLayout.handle());
        pass.draw(quad);
    };
    const VelGpu::Viewport whole{ .x = 0.0f, .y = 0.0f, .width = w, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f };
    switch (mode) {
    case SideBySideCompositing: {
        // Each eye keeps the output's aspect ratio, centred between bands of the clear colour.
        const float halfWidth = w * 0.5f;
        // Dividing by the output's ratio makes each eye a half-size copy of the output. At 1920 by
        // 1080 an eye is 960 by 540 and y is 270, leaving a band of 270 above and below.
        const float halfHeight = halfWidth / (w / h);
        const float y = (h - halfHeight) * 0.5f;
        drawLayer({ .x = 0.0f, .y = y, .width = halfWidth, .height = halfHeight, .minDepth = 0.0f, .maxDepth = 1.0f }, 0);
        drawLayer({ .x = halfWidth, .y = y, .width = halfWidth, .height = halfHeight, .minDepth = 0.0f, .maxDepth = 1.0f },
                  1);
        break;
    }
    // Modes 1 and 2 draw the same here: the first layer over the whole output.
    case 1:
    case 2:
        drawLayer(whole, 0);
        break;
    case 3:
        drawLayer(whole, 1);
        break;
    case AnaglyphCompositing:
        // One draw covers the output with no layer number pushed, as an anaglyph combines both
        // eyes.
        pass.setViewport(whole);
        pass.draw(quad);
        break;
    // An unknown mode draws nothing, which leaves the clear colour.
    default:
        break;
    }
    // The side-by-side case ends with the viewport on the right half, while the overlays recorded
    // next in this pass need the whole output.
    pass.setViewport(whole);
}

void StereoRenderAlgorithm::recordCompositingPass(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                                  TargetResources &present,
                                                  VelGpu::Handle<VelGpu::Texture_t> stereoImage, uint32_t stereoLayers,
                                                  TextureLayout stereoLayout)
{
    Brisel::RenderTarget *stereoTarget = perTargetData(static_cast<uint32_t>(stereoRenderTargetIndex.get()))->target;
    sampleInCompositing(frameIndex, stereoTarget->imageView(stereoTarget->currentImageIndex));
    // Makes the shader wait until the stereo image is written, and moves the image into the layout
    // for sampling. stereoLayout is the caller's value copied, so the change does not reach the
    // caller, which does not use it again in this frame.
    recorder.textureMemoryBarrier({ .srcStages = Stage::ColorAttachmentOutput | Stage::Transfer,
                                    .srcMask = Access::ColorAttachmentWrite,
                                    .dstStages = Stage::FragmentShader,
                                    .dstMask = Access::ShaderRead,
                                    .oldLayout = stereoLayout,
                                    .newLayout = TextureLayout::ShaderReadOnlyOptimal,
                                    .texture = stereoImage,
                                    .range = { .aspectMask = ColorAspect, .layerCount = stereoLayers } });
    // Overlay preparation is recorded before the render pass begins and finishOverlays after it
    // ends. Both run even when the statistics are hidden; only the drawing between them depends on
    // the setting.
    prepareOverlays(&recorder, frameIndex);

    Brisel::RenderTarget *target = present.target;
    const VelGpu::Handle<VelGpu::TextureView_t> image = target->imageView(target->currentImageIndex);
    VelGpu::RenderPassCommandRecorderOptions options;
    options.colorAttachments = { present.samples > 1
                                         ? colorAttachment(present.msaaColorView.handle(), image, clearColor.get(),
                                                           presentLayout(*target))
                                         : colorAttachment(image, {}, clearColor.get(), presentLayout(*target)) };
    options.depthStencilAttachment = clearedDepth(present.depthView.handle());
    options.samples = present.samples;
    // The output is one flat image here, unlike the scene's two views.
    options.viewCount = 1;
    VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
    const uint32_t width = target->rotatedExtent.width;
    const uint32_t height = target->rotatedExtent.height;
    recordCompositingDraws(pass, frameIndex, width, height);
    pass.setScissor({ 0, 0, width, height });
    if (showRenderStats.get())
        recordOverlays(&pass, frameIndex);
    pass.end();
    finishOverlays(&recorder, frameIndex);
}

} // namespace tav::brisel
