// The stereo forward algorithm's frame: bringing renderables, bind groups, overlays and cameras up to
// date, then one command buffer with the uploads, the multiview scene pass, the compositing pass
// into the present target and the overlays over it.
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/algorithm/overlay.h>
#include <Brisel/gui/render/algorithm/stereo_forward_bind_groups.h>
#include <Brisel/gui/render/algorithm/stereo_forward_recording.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/light_storage.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/render_pass_options.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace Brisel {

using Forward::BuildingBlocks::RenderTargetResources;

namespace {

// Values of compositingMode that the code tests by name; recordCompositing handles 0, 2 and 3 as
// plain cases. With NoCompositing the frame ends after the scene pass, so no overlays are recorded
// either.
constexpr int32_t NoCompositing = 5;
constexpr int32_t MonoCompositing = 1;
constexpr int32_t AnaglyphCompositing = 4;
constexpr uint32_t FragmentStage = 0x10;
constexpr uint32_t ColorAspect = 0x1;
// Synchronization-2 stage and access bits the GPU layer names no constant for.
constexpr VelGpu::PipelineStageFlags ComputeShaderStage = 0x800;

// The result is in the steady clock's own ticks, not in a fixed unit: convert through the clock's
// duration type before showing it. A steady clock never steps back, so the difference is never
// negative.
int64_t ticksSince(std::chrono::steady_clock::time_point start)
{
    return (std::chrono::steady_clock::now() - start).count();
}

// The attachments of a pass over the target's current image, through the record's multisampled
// colour image when it renders with more than one sample.
VelGpu::RenderPassCommandRecorderOptions passOptions(const RenderTargetResources &resources, const glm::vec4 &clear,
                                                     VelGpu::TextureLayout finalLayout, uint32_t viewCount)
{
    RenderTarget *target = resources.target;
    VelGpu::ColorAttachment color;
    color.clearValue = { { clear.r, clear.g, clear.b, clear.a } };
    color.finalLayout = finalLayout;
    VelGpu::RenderPassCommandRecorderOptions options;
    options.samples = resources.samples;
    options.viewCount = viewCount;
    options.depthStencilAttachment.view = resources.depthView.handle();
    // With several samples the pass draws into the record's multisampled image and resolves into
    // the target's current image at the end. With one sample it draws into the target's image
    // directly and no resolve view is set. Either way the result lands in the image that
    // currentImageIndex names.
    if (resources.samples > 1) {
        color.view = resources.msaaColorView.handle();
        color.resolveView = target->imageView(target->currentImageIndex);
    } else {
        color.view = target->imageView(target->currentImageIndex);
    }
    options.colorAttachments = { color };
    return options;
}

} // namespace

// Runs before submitCommandBuffers in a frame and leaves behind what the recording reads: camera
// records, culling planes, the material list and the compositing resources. The order matters: a
// pending rebuild comes first because everything after it uses the new blocks and overlay
// renderers, the world matrices are copied after updateRenderables, and the planes are collected
// after the camera records are computed.
void StereoForwardAlgorithm::updateFrameData(uint32_t frameIndex)
{
    // Reset ahead of the early return, so a frame without targets does not show the previous
    // frame's times.
    frameTimings = {};
    const auto start = std::chrono::steady_clock::now();
    RenderTargetResources *stereo = nullptr;
    RenderTargetResources *present = nullptr;
    if (!findFrameTargets(stereo, present)) {
        // Nothing is drawn, but the renderables draw again once the targets are back: the pipeline
        // cleanup after this frame must not take their pipelines. The materials of an earlier frame
        // may be gone before this frame's uploads.
        for (RenderData::Renderable &renderable : renderables)
            keepPipelines(renderable);
        // recordBindGroupUploads walks this list even when the targets are missing, so stale
        // pointers in it would be followed.
        m_frameMaterials.clear();
        // Looked for again next frame, when the targets may have come.
        renderer->markAllFramesDirty();
        return;
    }

    // The flag is tested only once both targets are found, since the overlay renderers are created
    // for the present target. A rebuild asked for while the targets are missing stays pending
    // until the first frame that has them.
    if (needsRebuild) {
        needsRebuild = false;
        // Pipelines are looked up again; the ones reported may be gone and their addresses reused.
        m_reportedPipelines.clear();
        releaseOverlayRenderers();
        releaseBindGroups();
        initializeBindGroups();
        createOverlayRenderers(present->target);
        for (RenderData::Renderable &renderable : renderables)
            updatePhaseMask(renderable);
    }

    updateRenderables();
    renderer->lightStorage().updateLightPositions();
    for (RenderData::Renderable &renderable : renderables) {
        renderable.entityBindGroup->entity = renderable.meshRenderer->entity.get();
        // The renderable follows its transform already: no lookup per renderable and frame.
        renderable.entityBindGroup->worldMatrix = renderable.worldMatrix;
        for (Render::BuildingBlocks::BindGroups::BindGroup *block : renderable.bindGroups)
            block->updateFrame(frameIndex);
    }

    // A present target made anew (a resized swapchain) gets new target resources from each renderer.
    for (const auto &overlayRenderer : overlayRenderers) {
        if (overlayRenderer->renderTarget != present->target) {
            overlayRenderer->releaseTargetResources();
            overlayRenderer->setupForRenderTarget(present->target);
            overlayRenderer->renderTarget = present->target;
        }
    }

    // Pipelines made for other formats or samples than the present target's would break the pass.
    RenderTarget *presentTarget = present->target;
    CompositingResources &compositing = compositingResources;
    // The first test drops resources that no longer match the present target, and the second makes
    // them when there are none. Keeping the two apart lets a changed format or sample count be
    // released and made again within one frame, before the bind group is used below.
    if (compositing.made
        && (compositing.colorFormat != presentTarget->colorFormat()
            || compositing.depthFormat != presentTarget->depthFormat() || compositing.samples != present->samples))
        releaseCompositingResources(true);
    if (!compositing.made)
        createCompositingResources(renderer, presentTarget, present->samples);

    StereoCameraBindGroup &cameraBlock = *globalBindGroups.cameraBindGroup;
    // In mono mode the block uploads the centre record for both eyes, so both layers of the stereo
    // image show the same picture and compositing needs to draw only layer 0.
    cameraBlock.mono = compositingMode.get() == MonoCompositing;
    StereoCamera *stereoCamera = camera.get();
    // The last argument picks the eye: 0 is left, 1 is right and 2 is the centre. All three
    // records are computed in every mode, because recordBackToFrontPhase reads the left one even
    // when only the centre one is uploaded.
    computeCameraData(stereoCamera, cameraBlock.left, *stereo, 0);
    computeCameraData(stereoCamera, cameraBlock.right, *stereo, 1);
    computeCameraData(stereoCamera, cameraBlock.center, *stereo, 2);
    // Copies planes out of the records just computed; called any earlier, it would cull with the
    // last frame's cameras.
    collectCullingPlanes();
    for (Render::BuildingBlocks::BindGroups::BindGroup *block : globalBindGroups.bindGroups)
        block->updateFrame(frameIndex);

    // The slot's bind group is rewritten only when the stereo image it samples changed; its previous
    // use finished with the slot's fence.
    const VelGpu::Handle<VelGpu::TextureView_t> stereoView = stereo->target->imageView(stereo->target->currentImageIndex);
    // The index check comes first because both view arrays hold FramesInFlight entries. Each slot
    // keeps its own view: when the stereo image changes from view A to view B during slot 0's
    // frame, slot 0 is rewritten now, while slot 1 still names A and is rewritten on its own turn,
    // when the GPU no longer reads it.
    if (frameIndex < FramesInFlight && stereoViews[frameIndex] != stereoView) {
        stereoViews[frameIndex] = stereoView;
        compositing.bindGroup->stereoViews[frameIndex] = stereoView;
        compositing.bindGroup->sampler = compositing.sampler.handle();
        compositing.bindGroup->updateFrame(frameIndex);
    }

    // Collected once here and used again by recordBindGroupUploads, so the blocks that are updated
    // are the same ones whose uploads are recorded. A material shared by many renderables is
    // updated once.
    collectFrameMaterials();
    for (DefaultMaterialStorage::MaterialResources *resources : m_frameMaterials) {
        for (Render::BuildingBlocks::BindGroups::BindGroup *block : resources->bindGroups)
            block->updateFrame(frameIndex);
    }
    for (Render::BuildingBlocks::BindGroups::BindGroup *block : entityBindGroups.bindGroups)
        block->updateFrame(frameIndex);

    // The algorithm draws every frame: both slots stay marked.
    renderer->markAllFramesDirty();
    // Slot 0 of the timings covers this whole update on the CPU, including a rebuild if there was
    // one.
    frameTimings[0] = ticksSince(start);
}

// Appends whole records one after the other, because isVisible reads the list in groups of six
// planes, one group per camera. Mono mode gives one group and the other modes give two, left then
// right. Planes of different cameras must never be mixed within a group.
void StereoForwardAlgorithm::collectCullingPlanes()
{
    const StereoCameraBindGroup &cameraBlock = *globalBindGroups.cameraBindGroup;
    m_cullingPlanes.clear();
    // Everything that either eye sees is drawn: culling by one eye drops what only the other sees.
    const auto add = [this](const Forward::BuildingBlocks::CameraData &record) {
        m_cullingPlanes.insert(m_cullingPlanes.end(), record.frustumPlanes.begin(), record.frustumPlanes.end());
    };
    if (cameraBlock.mono) {
        add(cameraBlock.center);
    } else {
        add(cameraBlock.left);
        add(cameraBlock.right);
    }
}

// Lists the resources of each material in use exactly once. For renderables with materials A, A,
// B, A the check against the previous material leaves A, B, A, and the sort with unique then
// leaves one A and one B. The resulting order is by address and carries no meaning. Renderables
// without a material, and materials without stored resources, add nothing.
void StereoForwardAlgorithm::collectFrameMaterials()
{
    m_frameMaterials.clear();
    DefaultMaterialStorage &storage = renderer->materialStorage();
    Material *previous = nullptr;
    for (const RenderData::Renderable &renderable : renderables) {
        Material *material = renderable.meshRenderer->material.get();
        // Renderables of one material usually follow each other; the rest is sorted out below.
        if (!material || material == previous)
            continue;
        previous = material;
        if (DefaultMaterialStorage::MaterialResources *resources = storage.resources(material))
            m_frameMaterials.push_back(resources);
    }
    std::sort(m_frameMaterials.begin(), m_frameMaterials.end());
    m_frameMaterials.erase(std::unique(m_frameMaterials.begin(), m_frameMaterials.end()), m_frameMaterials.end());
}

// Records the copies of every block that updateFrameData brought up to date, plus the pooled model
// matrices. It has to run outside a render pass, since buffer copies are not allowed inside one,
// and before the scene pass that reads the data.
void StereoForwardAlgorithm::recordBindGroupUploads(VelGpu::CommandRecorder *recorder, uint32_t frameIndex)
{
    namespace Stage = VelGpu::PipelineStage;
    namespace Access = VelGpu::Access;
    // Earlier frames' reads of these buffers finish before the copies overwrite them.
    recorder->memoryBarrier({ .srcStages = Stage::AllGraphics | ComputeShaderStage,
                              .dstStages = Stage::Transfer,
                              .memoryBarriers = { { .srcMask = Access::MemoryRead | Access::MemoryWrite,
                                                    .dstMask = Access::TransferWrite } } });
    for (RenderData::Renderable &renderable : renderables) {
        for (Render::BuildingBlocks::BindGroups::BindGroup *block : renderable.bindGroups)
            block->recordUploads(recorder, renderer, frameIndex);
    }
    Render::UploadResources *uploads = renderer->threadUploadResources();
    // Without upload resources for this thread the model matrix copies are left out and the
    // buffers keep their earlier contents; a pool whose buffer is not made yet is passed over too.
    if (uploads) {
        for (ModelMatrixUBO &pool : entityBindGroups.modelMatrixUbos) {
            if (pool.buffer.isValid())
                Render::recordBufferUpload(*recorder, *uploads, pool.buffer.handle(), pool.data);
        }
    }
    for (Render::BuildingBlocks::BindGroups::BindGroup *block : entityBindGroups.bindGroups)
        block->recordUploads(recorder, renderer, frameIndex);
    for (Render::BuildingBlocks::BindGroups::BindGroup *block : globalBindGroups.bindGroups)
        block->recordUploads(recorder, renderer, frameIndex);
    for (DefaultMaterialStorage::MaterialResources *resources : m_frameMaterials) {
        for (Render::BuildingBlocks::BindGroups::BindGroup *block : resources->bindGroups)
            block->recordUploads(recorder, renderer, frameIndex);
    }
}

// Records and submits the whole frame as a single command buffer. The returned handle is the
// slot's semaphore, signalled when the GPU has finished; renderFinishedSemaphores keeps owning it,
// so the caller must not destroy it.
VelGpu::Handle<VelGpu::GpuSemaphore_t>
StereoForwardAlgorithm::submitCommandBuffers(uint32_t frameIndex,
                                             const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                             VelGpu::Handle<VelGpu::Fence_t> fence)
{
    VelGpu::CommandRecorder recorder = renderer->device()->createCommandRecorder({ .queue = {} });
    recordFrame(recorder, frameIndex);
    return submitFrame(recorder, frameIndex, waits, fence);
}

// The uploads are recorded before the targets are looked up. When a target is missing, the command
// buffer holds only copies but is still submitted, so the slot's semaphore and fence are signalled
// and nobody waits on them forever.
void StereoForwardAlgorithm::recordFrame(VelGpu::CommandRecorder &recorder, uint32_t frameIndex)
{
    recordBindGroupUploads(&recorder, frameIndex);
    recordBufferUploads(recorder, frameIndex);
    RenderTargetResources *stereo = nullptr;
    RenderTargetResources *present = nullptr;
    if (!findFrameTargets(stereo, present))
        return;

    const int32_t mode = compositingMode.get();
    // The compositing pass cannot sample the image it draws into.
    const bool composes = mode != NoCompositing && present != stereo;
    RenderTarget *stereoTarget = stereo->target;
    // The stereo image goes straight to the present layout only if it is a swapchain image and
    // nothing composes after it. In every other case it stays a colour attachment, which is the
    // old layout that the barrier in recordCompositing names; the two have to agree.
    const VelGpu::TextureLayout sceneFinalLayout = !composes && stereoTarget->kind == RenderTarget::SwapchainKind
            ? VelGpu::TextureLayout::PresentSrc
            : VelGpu::TextureLayout::ColorAttachmentOptimal;
    // One view per layer, so a target with two layers has both eyes drawn by a single pass. A
    // layer count of 0 is raised to 1.
    VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(
            passOptions(*stereo, clearColor.get(), sceneFinalLayout, std::max(stereoTarget->layers, 1u)));
    // A pass without draws is still begun and ended: it clears the target and brings it into the
    // layout that compositing or presenting expects.
    if (renderables.empty()) {
        pass.setPipeline(stereo->nullPipeline.handle());
    } else {
        recordPhases(&pass, frameIndex);
    }
    pass.end();

    if (composes)
        recordCompositing(recorder, frameIndex, *stereo, *present);
}

// Draws the phases in the order of the list. The index of a phase is also its bit in each
// renderable's phaseMask, so a phase of another type is skipped without shifting the indices of
// those after it.
void StereoForwardAlgorithm::recordPhases(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex)
{
    const std::vector<RenderPhase> &phases = renderPhases.get();
    for (uint32_t i = 0; i < phases.size(); ++i) {
        switch (phases[i].type) {
        case RenderPhase::Sorted:
            recordSortedPhase(pass, frameIndex, i);
            break;
        case RenderPhase::BackToFront:
            recordBackToFrontPhase(pass, frameIndex, i);
            break;
        case RenderPhase::Unsorted:
            recordUnsortedPhase(pass, frameIndex, i);
            break;
        default:
            break;
        }
    }
}

// Turns the stereo image into something the shaders can sample, then draws it and the overlays
// into the present target in one pass. Callers must make sure that the two targets differ and that
// the scene pass has ended.
void StereoForwardAlgorithm::recordCompositing(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                               RenderTargetResources &stereo, RenderTargetResources &present)
{
    namespace Stage = VelGpu::PipelineStage;
    namespace Access = VelGpu::Access;
    RenderTarget *stereoTarget = stereo.target;
    // Makes the fragment shader wait for the scene pass's colour writes and moves the image into
    // the layout for sampling. The range takes in all layers, because the right eye's layer is
    // sampled as well as the left's; a layer left out would keep the attachment layout.
    recorder.textureMemoryBarrier({ .srcStages = Stage::ColorAttachmentOutput,
                                    .srcMask = Access::ColorAttachmentWrite,
                                    .dstStages = Stage::FragmentShader,
                                    .dstMask = Access::ShaderRead,
                                    .oldLayout = VelGpu::TextureLayout::ColorAttachmentOptimal,
                                    .newLayout = VelGpu::TextureLayout::ShaderReadOnlyOptimal,
                                    .texture = stereoTarget->image(stereoTarget->currentImageIndex).handle(),
                                    .range = { .aspectMask = ColorAspect,
                                               .baseMipLevel = 0,
                                               .levelCount = 1,
                                               .baseArrayLayer = 0,
                                               .layerCount = std::max(stereoTarget->layers, 1u) } });
    // Takes the recorder and not a pass, so it runs before the pass begins, just as finishOverlays
    // waits until the pass has ended.
    prepareOverlays(&recorder, frameIndex);

    RenderTarget *presentTarget = present.target;
    // An offscreen present target stays an attachment, as captures and later passes expect.
    const VelGpu::TextureLayout finalLayout = presentTarget->kind == RenderTarget::SwapchainKind
            ? VelGpu::TextureLayout::PresentSrc
            : VelGpu::TextureLayout::ColorAttachmentOptimal;
    VelGpu::RenderPassCommandRecorder pass =
            recorder.beginRenderPass(passOptions(present, clearColor.get(), finalLayout, 1));
    int32_t mode = compositingMode.get();
    const CompositingResources &compositing = compositingResources;
    // Only the anaglyph mode has a pipeline of its own. The other modes share one that shows a
    // single layer, chosen by the push constant.
    const VelGpu::GraphicsPipeline &pipeline =
            mode == AnaglyphCompositing ? compositing.anaglyphPipeline : compositing.stereoPipeline;
    if (pipeline.isValid()) {
        pass.setPipeline(pipeline.handle());
        for (const Render::BuildingBlocks::BindGroups::BindGroup *block : compositing.bindGroups)
            block->bind(compositing.bindGroupLayout.handle(), &pass, frameIndex);
    } else {
        // The driver could not make it: the pass clears and the overlays still draw.
        mode = -1;
    }

    const uint32_t width = presentTarget->rotatedExtent.width;
    const uint32_t height = presentTarget->rotatedExtent.height;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // The four bytes are the one int32_t that drawLayer pushes. Offset, size and stage have to
    // match what the pipeline layout declares.
    const VelGpu::PushConstantRange layerRange{ .offset = 0, .size = 4, .shaderStages = FragmentStage };
    const VelGpu::Handle<VelGpu::PipelineLayout_t> layout = compositing.pipelineLayout.handle();
    const VelGpu::DrawCommand quad{ .vertexCount = 6, .instanceCount = 1, .firstVertex = 0, .firstInstance = 0 };
    // The viewport places the quad and the pushed number selects the layer to sample. The constant
    // is pushed before each draw, so two calls in one pass can show different layers.
    const auto drawLayer = [&](const VelGpu::Viewport &viewport, int32_t layer) {
        pass.setViewport(viewport);
        pass.pushConstant(layerRange, &layer, layout);
        pass.draw(quad);
    };
    switch (mode) {
    case 0: {
        // The halving is done on integers, so both eyes get the same whole number of pixels. At a
        // width of 1921 each half is 960 wide: the left covers columns 0 to 959, the right 960 to
        // 1919, and column 1920 keeps the clear colour.
        const float half = static_cast<float>(width / 2);
        drawLayer({ .x = 0.0f, .y = 0.0f, .width = half, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f }, 0);
        drawLayer({ .x = half, .y = 0.0f, .width = half, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f }, 1);
        break;
    }
    // Both modes stretch layer 0 over the whole target. They differ in what the layer holds: the
    // centre camera's picture in mode 1, the left eye's in mode 2.
    case 1:
    case 2:
        drawLayer({ .x = 0.0f, .y = 0.0f, .width = w, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f }, 0);
        break;
    case 3:
        drawLayer({ .x = 0.0f, .y = 0.0f, .width = w, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f }, 1);
        break;
    // No layer is pushed here: a single draw covers the target, and the anaglyph pipeline has to
    // combine the eyes itself.
    case AnaglyphCompositing:
        pass.setViewport({ .x = 0.0f, .y = 0.0f, .width = w, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f });
        pass.draw(quad);
        break;
    default:
        // An unknown mode composes nothing: the pass clears and the overlays still draw.
        break;
    }

    // Side by side leaves the viewport on the right half, so it is set back to the full target
    // before the overlays draw.
    pass.setViewport({ .x = 0.0f, .y = 0.0f, .width = w, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f });
    pass.setScissor({ 0, 0, width, height });
    recordOverlays(&pass, frameIndex);
    pass.end();
    finishOverlays(&recorder, frameIndex);
}

// Ends the recording and submits it: the GPU waits on the given semaphores first, then signals the
// slot's semaphore and the fence once the work is done. The recorder cannot be used after this.
VelGpu::Handle<VelGpu::GpuSemaphore_t>
StereoForwardAlgorithm::submitFrame(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                    const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                    VelGpu::Handle<VelGpu::Fence_t> fence)
{
    const VelGpu::Handle<VelGpu::GpuSemaphore_t> signal = renderFinishedSemaphores[frameIndex].handle();
    VelGpu::CommandBuffer commandBuffer = recorder.finish();
    renderer->queue()->submit({ .commandBuffers = { commandBuffer.handle() },
                                .waitSemaphores = waits,
                                .signalSemaphores = { signal },
                                .signalFence = fence });
    // The slot's fence was waited on before this frame: the buffer it held is done.
    if (frameCommandBuffers.size() <= frameIndex)
        frameCommandBuffers.resize(frameIndex + 1);
    // The GPU still reads the command buffer after the submit, so the slot keeps it alive until
    // the slot's next frame replaces it.
    frameCommandBuffers[frameIndex] = std::move(commandBuffer);
    return signal;
}

// Returns the renderables that have the phase's bit set, in the order they are stored. The
// pointers lead into the renderables vector, so the list is good only as long as that vector is
// not changed; the callers use it up while recording one phase.
std::vector<StereoForwardAlgorithm::RenderData::Renderable *> StereoForwardAlgorithm::gatherRenderables(uint32_t phaseIndex)
{
    if (phaseIndex >= MaxRenderPhases)
        throw std::out_of_range("invalid bitset position");
    std::vector<RenderData::Renderable *> list;
    list.reserve(renderables.size());
    for (RenderData::Renderable &renderable : renderables) {
        if (renderable.phaseMask.test(phaseIndex))
            list.push_back(&renderable);
    }
    return list;
}

// Puts renderables with the same material, and within it the same mesh, next to each other, so
// neighbours in the list can share state.
void StereoForwardAlgorithm::recordSortedPhase(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex,
                                               uint32_t phaseIndex)
{
    std::vector<RenderData::Renderable *> list = gatherRenderables(phaseIndex);
    Private::sortByMaterialThenMesh(list);
    recordRenderables(list, pass, frameIndex, phaseIndex);
}

void StereoForwardAlgorithm::recordBackToFrontPhase(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex,
                                                    uint32_t phaseIndex)
{
    std::vector<RenderData::Renderable *> list = gatherRenderables(phaseIndex);
    // Both eyes are drawn by the same draw calls and so must share one order; the left eye's
    // record decides it for both.
    const Forward::BuildingBlocks::CameraData &left = globalBindGroups.cameraBindGroup->left;
    Private::sortBackToFront(list, glm::vec3(left.position), glm::vec3(left.viewDirection));
    recordRenderables(list, pass, frameIndex, phaseIndex);
}

void StereoForwardAlgorithm::recordUnsortedPhase(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex,
                                                 uint32_t phaseIndex)
{
    recordRenderables(gatherRenderables(phaseIndex), pass, frameIndex, phaseIndex);
}

// Gathers what the recording of one list needs and hands it on. The struct holds pointers to the
// algorithm's own block lists and storages, so it must not outlive this call.
void StereoForwardAlgorithm::recordRenderables(const std::vector<RenderData::Renderable *> &list,
                                               VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex,
                                               uint32_t phaseIndex)
{
    RenderTargetResources *stereo = perTargetData(static_cast<uint32_t>(stereoRenderTargetIndex.get()));
    const std::vector<RenderPhase> &phases = renderPhases.get();
    if (!stereo || phaseIndex >= phases.size())
        return;
    Private::RenderableRecording recording;
    recording.entityBlocks = &entityBindGroups.bindGroups;
    recording.globalBlocks = &globalBindGroups.bindGroups;
    recording.meshStorage = &renderer->meshStorage();
    recording.materialStorage = &renderer->materialStorage();
    recording.extent = stereo->target->rotatedExtent;
    recording.frame = frameIndex;
    recording.phase = phaseIndex;
    // A phase without frustum culling leaves the planes empty, and isVisible takes an empty list
    // to mean that everything is visible.
    if (phases[phaseIndex].frustumCulling)
        recording.cullingPlanes = m_cullingPlanes;
    // Logs each pipeline once, not once per renderable and frame. Pipelines are told apart by
    // address, which is why updateFrameData empties the list at a rebuild.
    recording.reportMissingSet = [this](const Render::GraphicsPipeline &pipeline, uint32_t set) {
        if (std::find(m_reportedPipelines.begin(), m_reportedPipelines.end(), &pipeline) != m_reportedPipelines.end())
            return;
        m_reportedPipelines.push_back(&pipeline);
        VEL_LOG_ERROR(logger, "A renderable is not drawn: its pipeline reads set {}, which has no bind group", set);
    };
    Private::GpuPass gpuPass(pass);
    Private::recordRenderableList(list, gpuPass, recording);
}

} // namespace Brisel
