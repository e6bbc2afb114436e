// A model's frame in two passes: the model phases, whose multisampled picture is kept, then the
// overlay phases (the 3D cursor, the focus marker) over it. The overlays write no depth, so after a
// frame the depth attachment still holds the model's depth. A frame whose model phases would draw
// the same as the frame before (same recorded commands, world matrices, camera and lights, no
// scene data changed in the renderer, same clear colour and attachments) copies the kept picture
// back instead of drawing the model again, and the overlays still hide behind it.
#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/stereo_render_algorithm_internal.h>

#include <Brisel/gui/mesh_renderer.h>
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

// Moves both eye layers of a colour texture together; the depth attachment has its own barrier in
// recordModelAndOverlays. The source scope names the work that must finish first, the destination
// scope the work that waits for it. Undefined as the old layout lets the contents be lost, so the
// callers pass it only where a copy of the full extent follows.
void layoutBarrier(VelGpu::CommandRecorder &recorder, VelGpu::Handle<VelGpu::Texture_t> texture, TextureLayout from,
                   TextureLayout to, VelGpu::PipelineStageFlags srcStages, VelGpu::AccessFlags srcMask,
                   VelGpu::PipelineStageFlags dstStages, VelGpu::AccessFlags dstMask)
{
    recorder.textureMemoryBarrier({ .srcStages = srcStages,
                                    .srcMask = srcMask,
                                    .dstStages = dstStages,
                                    .dstMask = dstMask,
                                    .oldLayout = from,
                                    .newLayout = to,
                                    .texture = texture,
                                    .range = { .aspectMask = ColorAspect, .layerCount = EyeLayers } });
}

// Copies sample for sample, with no resolve or scaling, so both textures need the same sample
// count. The source must already be in TransferSrcOptimal and the destination in
// TransferDstOptimal.
void copyLayers(VelGpu::CommandRecorder &recorder, VelGpu::Handle<VelGpu::Texture_t> from,
                VelGpu::Handle<VelGpu::Texture_t> to, VelGpu::Extent2D extent)
{
    const VelGpu::TextureSubresourceLayers layers{ .aspectMask = ColorAspect, .layerCount = EyeLayers };
    recorder.copyTextureToTexture({ .srcTexture = from,
                                    .dstTexture = to,
                                    .regions = { { .srcSubresource = layers,
                                                   .dstSubresource = layers,
                                                   .extent = { extent.width, extent.height, 1 } } } });
}

// A side of zero counts as one, since a texture cannot have an empty side: 0 x 720 gives 1 x 720.
// The kept picture's size and the extent of both copies come from here, so they agree.
VelGpu::Extent2D attachmentExtent(const Brisel::RenderTarget &target)
{
    return { std::max(target.rotatedExtent.width, 1u), std::max(target.rotatedExtent.height, 1u) };
}

} // namespace

// Tells whether the frame meets what recordModelAndOverlays relies on: a multisampled colour
// attachment with two layers, a first overlay phase within the list, and no overlay drawing that
// writes depth. A target that gives 0 layers counts as having one and is refused.
bool StereoRenderAlgorithm::separatesOverlays(const TargetResources &stereo, bool ownImage, bool overlayPerEye) const
{
    // The per-eye passes on a two-layer output clear or draw into the same attachments.
    if (ownImage || overlayPerEye || stereo.samples <= 1 || !stereo.msaaColorTexture.isValid()
        || std::max(stereo.target->layers, 1u) != EyeLayers)
        return false;
    // A value equal to the number of phases passes: there are no overlays then, and the loop below
    // has nothing to test. Zero passes too, and leaves the model pass with nothing but its clear.
    const int first = firstOverlayPhase.get();
    const std::vector<RenderPhase> &phases = renderPhases.get();
    if (first < 0 || static_cast<size_t>(first) > phases.size() || phases.size() > MaxRenderPhases)
        return false;
    // An overlay that wrote depth would leave it in the depth the next frame draws over. A mesh
    // renderer's own depth state comes before its phase's.
    for (const RenderData::Renderable &renderable : renderables) {
        const Brisel::RenderStateSet &own = renderable.meshRenderer->renderStates.get();
        for (size_t phase = static_cast<size_t>(first); phase < phases.size(); ++phase) {
            if (!renderable.phaseMask.test(phase))
                continue;
            // One state set is taken whole, never a mixture: a renderer's own state with depth
            // writes on refuses the split even in a phase that turns them off, and one with writes
            // off permits it in a phase that turns them on.
            const Brisel::RenderStateSet &states = own.hasDepthStencilState() ? own : phases[phase].renderStates;
            if (states.depthStencilState().depthWritesEnabled.get())
                return false;
        }
    }
    return true;
}

// Keeps the texture as long as both attachments are the ones it was made for. The depth handle
// counts although only colour is copied: the picture is of use only while the matching model depth
// is in that same attachment.
void StereoRenderAlgorithm::ensureModelPicture(const TargetResources &stereo)
{
    const VelGpu::Handle<VelGpu::Texture_t> color = stereo.msaaColorTexture.handle();
    const VelGpu::Handle<VelGpu::Texture_t> depth = stereo.depthTexture.handle();
    if (m_modelPicture.texture.isValid() && m_modelPicture.colorAttachment == color
        && m_modelPicture.depthAttachment == depth)
        return;
    // New attachments come with a target made anew or a new sample count, which wait for the
    // frames in flight: nothing uses the old picture.
    const VelGpu::Extent2D extent = attachmentExtent(*stereo.target);
    // The signature goes together with the texture: the reuse test in recordModelAndOverlays must
    // not match a picture that has no contents yet.
    m_modelPicture = {};
    // Format, size, layers and sample count follow the colour attachment, as a plain copy between
    // multisampled textures needs. The picture is never drawn to or sampled, hence the two
    // transfer usages alone.
    m_modelPicture.texture = renderer->device()->createTexture({ .label = "Model picture",
                                                                 .format = stereo.target->colorFormat(),
                                                                 .extent = { extent.width, extent.height, 1 },
                                                                 .arrayLayers = EyeLayers,
                                                                 .samples = stereo.samples,
                                                                 .usage = Usage::TransferSrcBit | Usage::TransferDstBit });
    m_modelPicture.colorAttachment = color;
    m_modelPicture.depthAttachment = depth;
}

// Records the phases from first up to, but not including, end, in list order: first 2 and end 4
// give phases 2 and 3. The index handed on is the phase's place in the whole list, not in this
// pass.
void StereoRenderAlgorithm::recordPhaseRange(VelGpu::RenderPassCommandRecorder &pass, uint32_t frameIndex,
                                             uint32_t first, uint32_t end)
{
    const std::vector<RenderPhase> &phases = renderPhases.get();
    for (uint32_t i = first; i < end && i < phases.size(); ++i) {
        switch (phases[i].type) {
        case RenderPhase::Sorted:
            recordSortedPhase(&pass, frameIndex, i);
            break;
        case RenderPhase::BackToFront:
            recordBackToFrontPhase(&pass, frameIndex, i);
            break;
        case RenderPhase::Unsorted:
            recordUnsortedPhase(&pass, frameIndex, i);
            break;
        default:
            break;
        }
    }
}

// Belongs between the two passes. It leaves the attachment in ColorAttachmentOptimal again, for
// the overlay pass to load, and the picture in TransferSrcOptimal, where restoreModelPicture
// expects it in a later frame.
void StereoRenderAlgorithm::keepModelPicture(VelGpu::CommandRecorder &recorder, const TargetResources &stereo)
{
    const VelGpu::Handle<VelGpu::Texture_t> attachment = stereo.msaaColorTexture.handle();
    const VelGpu::Handle<VelGpu::Texture_t> picture = m_modelPicture.texture.handle();
    layoutBarrier(recorder, attachment, TextureLayout::ColorAttachmentOptimal, TextureLayout::TransferSrcOptimal,
                  Stage::ColorAttachmentOutput, Access::ColorAttachmentWrite, Stage::Transfer, Access::TransferRead);
    // The picture's last reads, by an earlier frame's copy, come before it is written again.
    layoutBarrier(recorder, picture, TextureLayout::Undefined, TextureLayout::TransferDstOptimal, Stage::Transfer,
                  Access::TransferRead, Stage::Transfer, Access::TransferWrite);
    copyLayers(recorder, attachment, picture, attachmentExtent(*stereo.target));
    // restoreModelPicture records no barrier for the picture, so this one has to serve the later
    // frames' copies as well.
    layoutBarrier(recorder, picture, TextureLayout::TransferDstOptimal, TextureLayout::TransferSrcOptimal,
                  Stage::Transfer, Access::TransferWrite, Stage::Transfer, Access::TransferRead);
    // The old layout is named here, not given as Undefined, because the overlays are drawn over
    // these contents.
    layoutBarrier(recorder, attachment, TextureLayout::TransferSrcOptimal, TextureLayout::ColorAttachmentOptimal,
                  Stage::Transfer, Access::TransferRead, Stage::ColorAttachmentOutput,
                  Access::ColorAttachmentRead | Access::ColorAttachmentWrite);
}

// Stands in for the model pass and leaves the attachment in the same layout, so the overlay pass
// need not know which of the two ran. The picture must have been filled by keepModelPicture
// before.
void StereoRenderAlgorithm::restoreModelPicture(VelGpu::CommandRecorder &recorder, const TargetResources &stereo)
{
    const VelGpu::Handle<VelGpu::Texture_t> attachment = stereo.msaaColorTexture.handle();
    // The last frame's reads and resolve of the attachment come before the copy overwrites it.
    layoutBarrier(recorder, attachment, TextureLayout::Undefined, TextureLayout::TransferDstOptimal,
                  Stage::ColorAttachmentOutput, Access::ColorAttachmentRead | Access::ColorAttachmentWrite,
                  Stage::Transfer, Access::TransferWrite);
    copyLayers(recorder, m_modelPicture.texture.handle(), attachment, attachmentExtent(*stereo.target));
    // Read access is needed besides write: the overlay pass begins by loading the attachment.
    layoutBarrier(recorder, attachment, TextureLayout::TransferDstOptimal, TextureLayout::ColorAttachmentOptimal,
                  Stage::Transfer, Access::TransferWrite, Stage::ColorAttachmentOutput,
                  Access::ColorAttachmentRead | Access::ColorAttachmentWrite);
}

// Call it only where separatesOverlays returned true: firstOverlayPhase is cast without a check,
// and -1 would become 4294967295. The model comes from the kept picture or from a pass of its own;
// the depth barrier and the overlay pass follow in both cases.
void StereoRenderAlgorithm::recordModelAndOverlays(VelGpu::CommandRecorder &recorder, uint32_t frameIndex,
                                                   TargetResources &stereo, const SceneViews &views,
                                                   TextureLayout finalLayout)
{
    const auto first = static_cast<uint32_t>(firstOverlayPhase.get());
    const auto end = static_cast<uint32_t>(renderPhases.get().size());
    // After this frame's uploads: a change they carry is counted already.
    std::optional<std::vector<uint8_t>> signature = phasesSignature(0, first);
    // Read before the phases are recorded and stored with the picture below: a change counted
    // during the recording then differs from the stored number, and the next frame draws the model
    // again.
    const uint64_t generation = renderer->sceneDataGeneration();
    const glm::vec4 clear = clearColor.get();
    // Comes before the comparison: an old picture's signature could still match, though new
    // attachments hold no depth of the model.
    ensureModelPicture(stereo);
    ModelPicture &picture = m_modelPicture;
    // For example, a frame at generation 7 draws and keeps its picture, the next one with an equal
    // signature and clear colour copies it back, and one at generation 8 draws anew. Without a
    // signature nothing can be compared, so the model is drawn.
    const bool reuse = picture.valid && signature && *signature == picture.signature
            && generation == picture.sceneDataGeneration && clear == picture.clearColor;

    if (reuse) {
        restoreModelPicture(recorder, stereo);
        ++m_modelPicturesReused;
    } else {
        VelGpu::ColorAttachment color;
        color.view = views.color;
        color.clearValue = { { clear.r, clear.g, clear.b, clear.a } };
        color.initialLayout = TextureLayout::Undefined;
        color.layout = TextureLayout::ColorAttachmentOptimal;
        // This pass sets no resolve view: its samples are kept as they are, and the overlay pass
        // resolves them.
        color.finalLayout = TextureLayout::ColorAttachmentOptimal;
        VelGpu::RenderPassCommandRecorderOptions options;
        options.colorAttachments = { color };
        options.depthStencilAttachment.view = views.depth;
        options.depthStencilAttachment.depthClearValue = 1.0f;
        options.depthStencilAttachment.finalLayout = TextureLayout::DepthStencilAttachmentOptimal;
        options.samples = stereo.samples;
        options.viewCount = EyeLayers;
        VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
        recordPhaseRange(pass, frameIndex, 0, first);
        // Copies cannot be recorded inside a render pass, so it ends before keepModelPicture.
        pass.end();
        keepModelPicture(recorder, stereo);
        // A frame without a signature has overwritten the picture all the same, so the flag must
        // turn false: the next frame has nothing to compare with.
        picture.valid = signature.has_value();
        picture.signature = signature ? std::move(*signature) : std::vector<uint8_t>();
        picture.sceneDataGeneration = generation;
        picture.clearColor = clear;
    }

    // The model's depth, written by this frame's model pass or an earlier one, before the overlays
    // test against it.
    recorder.textureMemoryBarrier(
            { .srcStages = Stage::EarlyFragmentTests | Stage::LateFragmentTests,
              .srcMask = Access::DepthStencilAttachmentWrite,
              .dstStages = Stage::EarlyFragmentTests | Stage::LateFragmentTests,
              .dstMask = Access::DepthStencilAttachmentRead | Access::DepthStencilAttachmentWrite,
              .oldLayout = TextureLayout::DepthStencilAttachmentOptimal,
              .newLayout = TextureLayout::DepthStencilAttachmentOptimal,
              .texture = stereo.depthTexture.handle(),
              .range = { .aspectMask = DepthAspect | (stereo.depthHasStencil ? StencilAspect : 0u),
                         .layerCount = EyeLayers } });

    VelGpu::ColorAttachment color;
    color.view = views.color;
    // The frame's one resolve, so this pass is needed even when first equals end and it draws
    // nothing.
    color.resolveView = views.resolve;
    color.loadOperation = VelGpu::AttachmentLoadOperation::Load;
    // Both branches above leave the attachment in this layout.
    color.initialLayout = TextureLayout::ColorAttachmentOptimal;
    color.layout = TextureLayout::ColorAttachmentOptimal;
    color.finalLayout = finalLayout;
    VelGpu::RenderPassCommandRecorderOptions options;
    options.colorAttachments = { color };
    VelGpu::DepthStencilAttachment &depth = options.depthStencilAttachment;
    depth.view = views.depth;
    depth.depthLoadOperation = VelGpu::AttachmentLoadOperation::Load;
    depth.initialLayout = TextureLayout::DepthStencilAttachmentOptimal;
    depth.layout = TextureLayout::DepthStencilAttachmentOptimal;
    // The next frame may skip the model pass, and its depth barrier then names this as the old
    // layout.
    depth.finalLayout = TextureLayout::DepthStencilAttachmentOptimal;
    options.samples = stereo.samples;
    options.viewCount = EyeLayers;
    VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
    recordPhaseRange(pass, frameIndex, first, end);
    pass.end();
}

} // namespace tav::brisel
