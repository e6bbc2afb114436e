/*
 * Turns the content mode and the wireframe switch into the ordered list of render phases that the
 * stereo algorithm draws, and the display mode into its compositing mode. Each create function
 * starts from makePhase, which fixes layers, sorting and depth, then adds blending or a rasterizer
 * state where the phase needs one. rebuildRenderPhases gathers the phases of the current mode and
 * hands them over together. The phases take in wireframeEnabled when they are built, so a change
 * to it shows only after another rebuild.
 */
#include <renderer/brisel/brisel_renderer.h>

#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/wireframe_model.h>

#include <Brisel/core/layer_manager.h>

#include <VelGpu/graphics_pipeline_options.h>

#include <vector>

namespace tav::brisel {

namespace {

// VkBlendFactor values.
constexpr uint32_t srcAlpha = 6;
constexpr uint32_t oneMinusSrcAlpha = 7;
constexpr uint32_t dstAlpha = 8;

struct DepthSettings {
    bool test = false;
    bool writes = false;
    VelGpu::CompareOperation compare = VelGpu::CompareOperation::Always;
};

constexpr DepthSettings noDepth{};
// Less rejects equal depth: against a stored 0.5, a fragment at 0.5 fails and one at 0.4 passes.
// Without writes, a transparent surface is hidden by opaque ones in front but hides nothing drawn
// after it.
constexpr DepthSettings depthTestOnly{ true, false, VelGpu::CompareOperation::Less };
constexpr DepthSettings depthTestAndWrites{ true, true, VelGpu::CompareOperation::Less };

BriselRenderer::RenderPhase makePhase(uint32_t layerMask, uint32_t sortType, const DepthSettings &depth)
{
    BriselRenderer::RenderPhase phase;
    phase.layerMask = layerMask;
    phase.type = sortType;
    // An entity has to be in every layer of the mask. That is how Opaque and Wireframe together
    // select the wireframe entities and leave out the model's triangles, which lack the second
    // layer.
    phase.layerMatchMode = BriselRenderer::RenderPhase::All;
    phase.renderStates = Brisel::RenderStateSet(Brisel::RenderStateSetOptions{});
    Brisel::DepthStencilState depthState;
    depthState.depthTestEnabled.set(depth.test);
    depthState.depthWritesEnabled.set(depth.writes);
    depthState.depthCompareOperation.set(depth.compare);
    phase.renderStates.setDepthStencilState(depthState);
    return phase;
}

// One colour target blended as colour and alpha alike: source factor sourceFactor, destination
// factor destinationFactor, operation Add.
void blend(BriselRenderer::RenderPhase &phase, uint32_t sourceFactor, uint32_t destinationFactor)
{
    VelGpu::RenderTargetOptions target;
    target.format = VelGpu::Format::UNDEFINED;
    target.writeMask = 0xF;
    target.blending.blendingEnabled = true;
    // With srcAlpha and oneMinusSrcAlpha, a colour of 1.0 at alpha 0.25 over 0.2 gives 0.25 * 1.0
    // + 0.75 * 0.2 = 0.4, and a target alpha of 1.0 becomes 0.25 * 0.25 + 0.75 * 1.0 = 0.8125.
    target.blending.color = { 0, sourceFactor, destinationFactor };
    target.blending.alpha = { 0, sourceFactor, destinationFactor };
    Brisel::ColorBlendState blendState;
    blendState.renderTargets.set({ target });
    phase.renderStates.setColorBlendState(blendState);
}

void drawAsTriangleStrip(BriselRenderer::RenderPhase &phase)
{
    Brisel::PrimitiveRasterizerState rasterizer;
    rasterizer.topology.set(VelGpu::PrimitiveTopology::TriangleStrip);
    // Empty flags cull neither face, so the quad shows whichever way its strip winds.
    rasterizer.cullMode.set(Brisel::CullModeFlags{});
    phase.renderStates.setPrimitiveRasterizerState(rasterizer);
}

} // namespace

// A line list takes its vertices in pairs, one line for each pair, so this state suits the
// wireframe entities and not the triangles of the model.
Brisel::PrimitiveRasterizerState BriselRenderer::makeWireframeRasterizerState()
{
    Brisel::PrimitiveRasterizerState state;
    state.topology.set(VelGpu::PrimitiveTopology::LineList);
    return state;
}

uint32_t BriselRenderer::modelLayerMask(const char *layer) const
{
    // With the wireframe on, the model's layer draws the wireframe entities beside the model
    // instead of its triangles (wireframe_model.h).
    return wireframeEnabled ? m_layerManager->layerMask({ layer, "Wireframe" }) : m_layerManager->layerMask({ layer });
}

// Without depth the skybox paints over whatever is already there, so its phase has to come ahead
// of the opaque one.
BriselRenderer::RenderPhase BriselRenderer::createSkyboxPhase() const
{
    RenderPhase phase = makePhase(modelLayerMask("Skybox"), RenderPhase::Sorted, noDepth);
    if (wireframeEnabled)
        phase.renderStates.setPrimitiveRasterizerState(makeWireframeRasterizerState());
    return phase;
}

BriselRenderer::RenderPhase BriselRenderer::createOpaquePhase() const
{
    RenderPhase phase = makePhase(modelLayerMask("Opaque"), RenderPhase::Sorted, depthTestAndWrites);
    if (wireframeEnabled)
        phase.renderStates.setPrimitiveRasterizerState(makeWireframeRasterizerState());
    return phase;
}

BriselRenderer::RenderPhase BriselRenderer::createAlphaPhase() const
{
    RenderPhase phase = makePhase(modelLayerMask("Alpha"), RenderPhase::BackToFront, depthTestOnly);
    blend(phase, srcAlpha, oneMinusSrcAlpha);
    if (wireframeEnabled)
        phase.renderStates.setPrimitiveRasterizerState(makeWireframeRasterizerState());
    return phase;
}

// finishModelLoad switches the content mode while m_model is still null, so a rebuild at that
// point adds no wireframe. It calls this again once the new model is in the scene.
void BriselRenderer::updateModelWireframe()
{
    if (!m_model || !m_layerManager)
        return;
    const uint32_t wireframeLayer = m_layerManager->layerMask({ "Wireframe" });
    if (wireframeEnabled)
        addWireframe(*m_model, wireframeLayer);
    else
        removeWireframe(*m_model, wireframeLayer);
}

BriselRenderer::RenderPhase BriselRenderer::createCursorBillboardPhase() const
{
    RenderPhase phase = makePhase(m_layerManager->layerMask({ "CursorBillboard" }), RenderPhase::BackToFront, noDepth);
    blend(phase, srcAlpha, oneMinusSrcAlpha);
    return phase;
}

// Unlike the cursor billboard, which ignores depth, these are hidden where opaque parts of the
// model lie in front.
BriselRenderer::RenderPhase BriselRenderer::createFocusPlaneAndCursorPhase() const
{
    RenderPhase phase =
            makePhase(m_layerManager->layerMask({ "FocusPlaneAndCursor" }), RenderPhase::BackToFront, depthTestOnly);
    blend(phase, srcAlpha, oneMinusSrcAlpha);
    return phase;
}

BriselRenderer::RenderPhase BriselRenderer::createFocusAreaPhase() const
{
    return makePhase(m_layerManager->layerMask({ "FocusArea" }), RenderPhase::Sorted, noDepth);
}

BriselRenderer::RenderPhase BriselRenderer::createFrustumsPhase() const
{
    RenderPhase phase = makePhase(m_layerManager->layerMask({ "Frustums" }), RenderPhase::BackToFront, noDepth);
    // The destination is weighted by its own alpha. Where that is 1.0 the picture keeps its full
    // strength and the frustum adds to it: 0.5 at alpha 0.5 over 0.6 gives 0.25 + 0.6 = 0.85.
    blend(phase, srcAlpha, dstAlpha);
    return phase;
}

BriselRenderer::RenderPhase BriselRenderer::createStereoImagePhase() const
{
    RenderPhase phase = makePhase(m_layerManager->layerMask({ "StereoImage" }), RenderPhase::Sorted, noDepth);
    drawAsTriangleStrip(phase);
    return phase;
}

BriselRenderer::RenderPhase BriselRenderer::createStereoVideoPhase() const
{
    RenderPhase phase = makePhase(m_layerManager->layerMask({ "StereoVideo" }), RenderPhase::Sorted, noDepth);
    drawAsTriangleStrip(phase);
    return phase;
}

// Reads contentMode, so the caller stores the new mode first. setContentMode returns early when
// the mode is unchanged, so a change of wireframeEnabled alone needs its own call here.
void BriselRenderer::rebuildRenderPhases()
{
    m_engine.requestFrame();
    StereoRenderAlgorithm *renderAlgorithm = algorithm();
    if (!renderAlgorithm)
        return;
    renderAlgorithm->contentMode.set(contentMode);

    // Runs in every mode: a model stays in the scene while a picture or video is shown, and only
    // the choice of phases keeps it from being drawn.
    updateModelWireframe();
    std::vector<RenderPhase> phases;
    // Set with the phases, so that no frame sees one without the other.
    int firstOverlayPhase = -1;
    switch (contentMode) {
    case StereoRenderAlgorithm::Model:
        phases.push_back(createSkyboxPhase());
        phases.push_back(createOpaquePhase());
        phases.push_back(createAlphaPhase());
        // Three phases are in the list by now, so this is 3, the index of the cursor billboard.
        // The other modes leave it at -1.
        firstOverlayPhase = static_cast<int>(phases.size());
        phases.push_back(createCursorBillboardPhase());
        phases.push_back(createFocusPlaneAndCursorPhase());
        phases.push_back(createFocusAreaPhase());
        phases.push_back(createFrustumsPhase());
        break;
    case StereoRenderAlgorithm::Image:
        phases.push_back(createStereoImagePhase());
        break;
    case StereoRenderAlgorithm::Video:
        phases.push_back(createStereoVideoPhase());
        break;
    case StereoRenderAlgorithm::Nothing:
        phases.push_back(createCursorBillboardPhase());
        phases.push_back(createFocusPlaneAndCursorPhase());
        phases.push_back(createFocusAreaPhase());
        phases.push_back(createFrustumsPhase());
        break;
    default:
        // A mode not listed keeps the phases and the overlay index set before.
        return;
    }
    renderAlgorithm->firstOverlayPhase.set(firstOverlayPhase);
    renderAlgorithm->renderPhases.set(phases);
}

void BriselRenderer::setDisplayMode(tav::DisplayMode mode)
{
    m_engine.requestFrame();
    StereoRenderAlgorithm *renderAlgorithm = algorithm();
    if (!renderAlgorithm)
        return;
    switch (mode) {
    case tav::DisplayMode::Stereo:
        // Only Stereo depends on how the pair reaches the window; the other modes use the same
        // value with or without two-layer presentation.
        renderAlgorithm->compositingMode.set(twoLayerPresentation ? 5 : 0);
        break;
    case tav::DisplayMode::Mono:
        renderAlgorithm->compositingMode.set(1);
        break;
    case tav::DisplayMode::Left:
        renderAlgorithm->compositingMode.set(2);
        break;
    case tav::DisplayMode::Right:
        renderAlgorithm->compositingMode.set(3);
        break;
    }
}

} // namespace tav::brisel
