/*
 * Manages what the stereo forward renderer needs around its frames: a record of resources per
 * render target, the camera, light and compositing bind groups, a renderer per overlay, and the
 * masks that say which phases an entity belongs to. Changes to phases, overlays or target indices
 * just raise needsRebuild, while a new sample count also remakes the target records at once.
 * findFrameTargets() picks the two records a frame uses. Overlay renderers must exist before the
 * prepare, record and finish steps, which skip overlays without one.
 */
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <Brisel/gui/render/algorithm/stereo_forward_bind_groups.h>

#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/overlay.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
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

// Writes on and compare Less differ from the DepthStencilState defaults (off and Always), so this
// marks the depth-stencil state present. The other three stay unmarked and open to
// applyMissingStates().
RenderStateSet defaultPhaseStates()
{
    RenderStateSet states;
    states.setDepthStencilState(DepthStencilState({ .depthTestEnabled = true,
                                                    .depthWritesEnabled = true,
                                                    .depthCompareOperation = VelGpu::CompareOperation::Less }));
    return states;
}

// The result is in steady_clock's own ticks, not in a fixed unit; the clock never runs backwards,
// so it is not negative.
int64_t ticksSince(std::chrono::steady_clock::time_point start)
{
    return (std::chrono::steady_clock::now() - start).count();
}

} // namespace

StereoForwardAlgorithm::RenderPhase::RenderPhase()
    : renderStates(defaultPhaseStates())
{
}

// With layerMask 0b011 and an entity mask of 0b001 the common bits are 0b001: Any and NotAll
// match, All and None do not. A layerMask of 0 has no common bits, so All and None accept every
// entity, Any and NotAll not one.
bool StereoForwardAlgorithm::RenderPhase::matches(uint32_t entityLayerMask) const
{
    const uint32_t common = layerMask & entityLayerMask;
    switch (layerMatchMode) {
    case All:
        return common == layerMask;
    case Any:
        return common != 0;
    case None:
        return common == 0;
    case NotAll:
        return common != layerMask;
    default:
        return false;
    }
}

bool operator==(const StereoForwardAlgorithm::RenderPhase &a, const StereoForwardAlgorithm::RenderPhase &b)
{
    return a.layerMask == b.layerMask && a.type == b.type && a.layerMatchMode == b.layerMatchMode
            && a.renderStates == b.renderStates;
}

// Bit i answers for phases[i], so a mask is valid only for the phase list and order it was made
// from. The reset clears bits left by a longer list. With too many phases the exception comes
// after the first MaxRenderPhases bits are filled.
void StereoForwardAlgorithm::computePhaseMask(const std::vector<RenderPhase> &phases, uint32_t entityLayerMask,
                                              PhaseMask &mask)
{
    mask.reset();
    for (size_t i = 0; i < phases.size(); ++i) {
        // Thrown here with a text of our own: the standard library words its bitset errors
        // differently on every implementation.
        if (i >= MaxRenderPhases)
            throw std::out_of_range("invalid bitset position");
        mask.set(i, phases[i].matches(entityLayerMask));
    }
}

StereoForwardAlgorithm::CompositingResources::CompositingResources() = default;
StereoForwardAlgorithm::CompositingResources::~CompositingResources() = default;

// The unique_ptrs own the blocks and the bindGroups lists hold plain pointers to them, camera
// before light, so replacing a block means updating its list too. The handlers connected here
// touch nothing but a flag and so work before there is a renderer.
StereoForwardAlgorithm::StereoForwardAlgorithm()
{
    objectName = "Forward Renderer";
    globalBindGroups.cameraBindGroup = std::make_unique<StereoCameraBindGroup>();
    globalBindGroups.lightBindGroup = std::make_unique<Forward::BuildingBlocks::BindGroups::LightBindGroup>();
    globalBindGroups.bindGroups.push_back(globalBindGroups.cameraBindGroup.get());
    globalBindGroups.bindGroups.push_back(globalBindGroups.lightBindGroup.get());
    compositingResources.bindGroup = std::make_unique<CompositingPassBindGroup>();
    compositingResources.bindGroups.push_back(compositingResources.bindGroup.get());
    const auto rebuild = [this] { needsRebuild = true; };
    renderPhases.valueChanged.connect(rebuild);
    overlays.valueChanged.connect(rebuild);
    stereoRenderTargetIndex.valueChanged.connect(rebuild);
    presentRenderTargetIndex.valueChanged.connect(rebuild);
}

// The records and renderers go with their members; the records destroy their GPU objects at once,
// as they would on removal, since a destroyed algorithm is no longer drawn with.
StereoForwardAlgorithm::~StereoForwardAlgorithm()
{
    for (auto &resources : renderTargetResources)
        resources->release();
    releaseOverlayRenderers();
    // Before the list of moved followers, which the renderables' followers leave on destruction.
    renderables.clear();
}

// These two handlers need the renderer, unlike the constructor's, so they are connected per
// installation and disconnected in releaseResources().
void StereoForwardAlgorithm::initialize()
{
    Renderer *installing = renderer;
    m_clearColorConnection = clearColor.valueChanged.connect([installing] { installing->markAllFramesDirty(); });
    m_samplesConnection = samples.valueChanged.connect([this] { onSamplesChanged(); });
    frameCommandBuffers.resize(FramesInFlight);
}

void StereoForwardAlgorithm::releaseResources()
{
    releaseOverlayRenderers();
    m_clearColorConnection.disconnect();
    // Without this, a sample change after uninstalling would still run onSamplesChanged(), which
    // waits on the renderer's device.
    m_samplesConnection.disconnect();
    // Uninstalling runs with the device idle: the pools' buffers go at once.
    entityBindGroups.modelMatrixUbos.clear();
    releaseBindGroups();
    cleanupPipelines();
    // Uninstalling runs with the device idle.
    releaseCompositingResources(false);
}

void StereoForwardAlgorithm::initializeBindGroups()
{
    for (Render::BuildingBlocks::BindGroups::BindGroup *block : globalBindGroups.bindGroups)
        block->update(renderer);
}

// The blocks themselves stay alive in their unique_ptrs, so initializeBindGroups() can update them
// again.
void StereoForwardAlgorithm::releaseBindGroups()
{
    VelGpuUtils::ResourceDeleter *deleter = renderer->threadResourceDeleter();
    for (Render::BuildingBlocks::BindGroups::BindGroup *block : globalBindGroups.bindGroups) {
        block->releaseBindGroups(deleter);
        block->release(deleter);
    }
}

// The record joins the list only once initialized, so an exception on the way leaves no half-made
// entry behind.
void StereoForwardAlgorithm::onRenderTargetAdded(RenderTarget *target)
{
    auto resources = std::make_unique<RenderTargetResources>();
    resources->initialize(renderer->device(), target, static_cast<uint32_t>(samples.get()));
    renderTargetResources.push_back(std::move(resources));
}

void StereoForwardAlgorithm::onRenderTargetRemoved(RenderTarget *target)
{
    const auto found = std::find_if(renderTargetResources.begin(), renderTargetResources.end(),
                                    [target](const auto &resources) { return resources->target == target; });
    if (found == renderTargetResources.end())
        return;
    // A resized target is made again at the same address: forgetting it here makes the next frame
    // set the overlay renderers up for it anew, where comparing addresses would not.
    for (const auto &overlayRenderer : overlayRenderers) {
        if (overlayRenderer->renderTarget == target)
            overlayRenderer->renderTarget = nullptr;
    }
    (*found)->release();
    renderTargetResources.erase(found);
}

// Null when no target has this index. The records sit behind unique_ptrs and a sample change
// refills them in place, so the pointer holds until its target is removed.
RenderTargetResources *StereoForwardAlgorithm::perTargetData(uint32_t listIndex)
{
    for (const auto &resources : renderTargetResources) {
        if (resources->target->listIndex == listIndex)
            return resources.get();
    }
    return nullptr;
}

RenderTarget *StereoForwardAlgorithm::renderTarget(uint32_t listIndex)
{
    RenderTargetResources *resources = perTargetData(listIndex);
    return resources ? resources->target : nullptr;
}

bool StereoForwardAlgorithm::canRender(uint32_t)
{
    return true;
}

// Returns both targets or neither. The warning is not repeated on each frame: with stereo index 2
// absent, the first call logs and later ones stay silent until the missing index changes or a
// success resets the marker. If both are missing, the stereo index is the one reported.
bool StereoForwardAlgorithm::findFrameTargets(RenderTargetResources *&stereo, RenderTargetResources *&present)
{
    // The indices are compared on their low 32 bits, as list indices are.
    stereo = perTargetData(static_cast<uint32_t>(stereoRenderTargetIndex.get()));
    present = perTargetData(static_cast<uint32_t>(presentRenderTargetIndex.get()));
    if (stereo && present) {
        m_warnedMissingIndex = UINT64_MAX;
        return true;
    }
    const uint64_t missing = stereo ? presentRenderTargetIndex.get() : stereoRenderTargetIndex.get();
    if (missing != m_warnedMissingIndex) {
        m_warnedMissingIndex = missing;
        VEL_LOG_WARN(logger, "No render target with list index {}: the forward algorithm draws nothing until there is one",
                     missing);
    }
    stereo = nullptr;
    present = nullptr;
    return false;
}

void StereoForwardAlgorithm::onCommandBuffersSubmitted(uint32_t)
{
    cleanupUnusedPipelines();
    frameTimingAverager.addSample(frameTimings);
}

// Leaves the list empty, so the destructor may call it again after releaseResources().
void StereoForwardAlgorithm::releaseOverlayRenderers()
{
    for (const auto &overlayRenderer : overlayRenderers)
        overlayRenderer->cleanup();
    overlayRenderers.clear();
}

// Appends without clearing, so earlier renderers have to be released first; otherwise
// overlayRendererOf() would keep finding the old one.
void StereoForwardAlgorithm::createOverlayRenderers(RenderTarget *present)
{
    for (AbstractOverlay *overlay : overlays.get()) {
        if (!overlay)
            continue;
        std::unique_ptr<AbstractOverlayRenderer> overlayRenderer = overlay->createRenderer(renderer);
        if (!overlayRenderer)
            continue;
        overlayRenderer->initialize(static_cast<uint32_t>(samples.get()));
        overlayRenderer->setupForRenderTarget(present);
        // onRenderTargetRemoved() compares against this pointer and sets it to null when the
        // target goes.
        overlayRenderer->renderTarget = present;
        overlayRenderers.push_back(std::move(overlayRenderer));
    }
}

// Searches by overlay, since positions do not line up: with overlays A, null, B, the renderer of B
// is at index 1, or at 0 if A made none.
AbstractOverlayRenderer *StereoForwardAlgorithm::overlayRendererOf(const AbstractOverlay *overlay) const
{
    for (const auto &overlayRenderer : overlayRenderers) {
        if (overlayRenderer->overlay == overlay)
            return overlayRenderer.get();
    }
    return nullptr;
}

// Walks the overlays property, not the renderers, so the calls follow the property's present order
// and an overlay added since the renderers were made is skipped.
void StereoForwardAlgorithm::prepareOverlays(VelGpu::CommandRecorder *recorder, uint32_t frameIndex)
{
    for (AbstractOverlay *overlay : overlays.get()) {
        if (AbstractOverlayRenderer *overlayRenderer = overlay ? overlayRendererOf(overlay) : nullptr)
            overlayRenderer->preRender(recorder, frameIndex);
    }
}

void StereoForwardAlgorithm::recordOverlays(VelGpu::RenderPassCommandRecorder *pass, uint32_t frameIndex)
{
    const auto start = std::chrono::steady_clock::now();
    for (AbstractOverlay *overlay : overlays.get()) {
        if (AbstractOverlayRenderer *overlayRenderer = overlay ? overlayRendererOf(overlay) : nullptr)
            overlayRenderer->render(pass, frameIndex);
    }
    // CPU time spent recording, not the time the GPU takes to draw; onCommandBuffersSubmitted()
    // passes it to the averager.
    frameTimings[3] = ticksSince(start);
}

void StereoForwardAlgorithm::finishOverlays(VelGpu::CommandRecorder *recorder, uint32_t frameIndex)
{
    for (AbstractOverlay *overlay : overlays.get()) {
        if (AbstractOverlayRenderer *overlayRenderer = overlay ? overlayRendererOf(overlay) : nullptr)
            overlayRenderer->postRender(recorder, frameIndex);
    }
}

void StereoForwardAlgorithm::onSamplesChanged()
{
    // The records' images and null pipelines are in use by the frames in flight.
    renderer->device()->waitUntilIdle();
    for (auto &resources : renderTargetResources) {
        // Saved first, as the assignment below replaces the whole record, target included.
        RenderTarget *target = resources->target;
        resources->release();
        *resources = RenderTargetResources();
        resources->initialize(renderer->device(), target, static_cast<uint32_t>(samples.get()));
    }
    needsRebuild = true;
}

} // namespace Brisel
