// The render phases of each content mode with their states, the wireframe setting, the display
// modes and the render targets chosen for a surface's layer count.
#include "brisel_renderer_fixture.h"

#include <renderer/brisel/brisel_renderer_internal.h>
#include <renderer/brisel/brisel_window_extent_watcher.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/core/layer_manager.h>

#include <VelGpu/graphics_pipeline_options.h>

#include <optional>

namespace TavTest {
namespace {

using Brisel::RenderTargetRef;
using tav::brisel::BriselRenderer;
using tav::brisel::StereoRenderAlgorithm;
using Phase = BriselRenderer::RenderPhase;
using VelGpu::CompareOperation;

// How expectPhase reads these: None requires an empty list of target options, while the other two
// require exactly one entry and differ only in the destination factor, 7 for
// OverOneMinusSourceAlpha and 8 for OverDestinationAlpha.
enum class Blend { None, OverOneMinusSourceAlpha, OverDestinationAlpha };

// The state one render phase must have. The layer is kept by name and turned into a mask through
// the renderer's layer manager at check time, so the table can exist before there is a renderer.
// The last two fields default to false, so a row names them only where it departs from that.
struct ExpectedPhase {
    const char *layer;
    uint32_t type;
    bool depthTest;
    bool depthWrites;
    CompareOperation compare;
    Blend blend;
    // Expects a rasterizer state with strip topology. In expectPhase this takes precedence over
    // lines, so a row that set both flags would still expect a strip.
    bool triangleStrip = false;
    // With the wireframe on, such a phase must also match the "Wireframe" layer and draw a line
    // list; the other phases must look the same under both settings.
    bool followsWireframe = false;
};

// It neither tests nor writes depth, so it leaves the depth buffer untouched for the opaque phase
// after it.
const ExpectedPhase skybox{ "Skybox", Phase::Sorted, false, false, CompareOperation::Always, Blend::None, false, true };
const ExpectedPhase opaque{ "Opaque", Phase::Sorted, true, true, CompareOperation::Less, Blend::None, false, true };
// Tested against the depth of the opaque phase but not written: a blended surface is hidden by
// solid ones in front of it, yet does not cut off other blended surfaces.
const ExpectedPhase alpha{
    "Alpha", Phase::BackToFront, true, false, CompareOperation::Less, Blend::OverOneMinusSourceAlpha, false, true
};
const ExpectedPhase cursorBillboard{
    "CursorBillboard", Phase::BackToFront, false, false, CompareOperation::Always, Blend::OverOneMinusSourceAlpha
};
const ExpectedPhase focusPlaneAndCursor{
    "FocusPlaneAndCursor", Phase::BackToFront, true, false, CompareOperation::Less, Blend::OverOneMinusSourceAlpha
};
const ExpectedPhase focusArea{ "FocusArea", Phase::Sorted, false, false, CompareOperation::Always, Blend::None };
const ExpectedPhase frustums{
    "Frustums", Phase::BackToFront, false, false, CompareOperation::Always, Blend::OverDestinationAlpha
};
const ExpectedPhase stereoImage{ "StereoImage", Phase::Sorted, false, false, CompareOperation::Always, Blend::None, true };
const ExpectedPhase stereoVideo{ "StereoVideo", Phase::Sorted, false, false, CompareOperation::Always, Blend::None, true };

struct ContentModeCase {
    int32_t contentMode;
    std::vector<ExpectedPhase> phases;
};
// The tests index this table by position: 0 is Model, 1 Image and 3 Nothing. Nothing must also
// stay last, because the first test expects its phases to remain after the loop when an unknown
// mode is entered.
const ContentModeCase contentModes[] = {
    { StereoRenderAlgorithm::Model,
      { skybox, opaque, alpha, cursorBillboard, focusPlaneAndCursor, focusArea, frustums } },
    { StereoRenderAlgorithm::Image, { stereoImage } },
    { StereoRenderAlgorithm::Video, { stereoVideo } },
    { StereoRenderAlgorithm::Nothing, { cursorBillboard, focusPlaneAndCursor, focusArea, frustums } },
};

class PhasesTest : public BriselRendererTest
{
protected:
    // Compares phase by phase in list order, so the order of a row in contentModes is part of what
    // is tested. The size check comes first because the loop indexes expected with the position in
    // phases.
    void expectPhases(const std::vector<ExpectedPhase> &expected, bool wireframe)
    {
        const std::vector<Phase> phases = m_renderer->algorithm()->renderPhases.get();
        ASSERT_EQ(phases.size(), expected.size());
        for (size_t i = 0; i < phases.size(); ++i) {
            SCOPED_TRACE(expected[i].layer);
            expectPhase(phases[i], expected[i], wireframe);
        }
    }

    void expectPhase(const Phase &phase, const ExpectedPhase &expected, bool wireframe)
    {
        // Both the setting and the row must ask for lines; this one flag then decides the layer
        // mask, the topology and whether a rasterizer state is present.
        const bool lines = wireframe && expected.followsWireframe;
        // The wireframe is drawn from the model's wireframe entities, in its layer and their own.
        EXPECT_EQ(phase.layerMask, lines ? m_renderer->layerManager()->layerMask({ expected.layer, "Wireframe" })
                                         : m_renderer->layerManager()->layerMask({ expected.layer }));
        EXPECT_EQ(phase.type, expected.type);
        EXPECT_EQ(phase.layerMatchMode, Phase::All);
        EXPECT_FALSE(phase.frustumCulling);

        const Brisel::RenderStateSet &states = phase.renderStates;
        // Required of every phase, also those that neither test nor write depth: they must say so
        // explicitly. It is an ASSERT because the reads below need the state.
        ASSERT_TRUE(states.hasDepthStencilState());
        EXPECT_EQ(states.depthStencilState().depthTestEnabled.get(), expected.depthTest);
        EXPECT_EQ(states.depthStencilState().depthWritesEnabled.get(), expected.depthWrites);
        EXPECT_EQ(states.depthStencilState().depthCompareOperation.get(), expected.compare);

        const std::vector<VelGpu::RenderTargetOptions> targets = states.colorBlendState().renderTargets.get();
        if (expected.blend == Blend::None) {
            EXPECT_TRUE(targets.empty());
        } else {
            ASSERT_EQ(targets.size(), 1u);
            const uint32_t destination = expected.blend == Blend::OverDestinationAlpha ? 8u : 7u;
            EXPECT_EQ(targets[0].format, VelGpu::Format::UNDEFINED);
            EXPECT_EQ(targets[0].writeMask, 0xFu);
            EXPECT_TRUE(targets[0].blending.blendingEnabled);
            // Colour and alpha must be blended with the same operation and factors.
            for (const VelGpu::BlendComponent &component : { targets[0].blending.color, targets[0].blending.alpha }) {
                EXPECT_EQ(component.operation, 0u);
                EXPECT_EQ(component.srcFactor, 6u);
                EXPECT_EQ(component.dstFactor, destination);
            }
        }

        const Brisel::PrimitiveRasterizerState &rasterizer = states.primitiveRasterizerState();
        // Filled triangle lists carry no rasterizer state of their own. The checks below still run
        // for them and then hold the set's defaults to a filled triangle list without culling.
        EXPECT_EQ(states.hasPrimitiveRasterizerState(), expected.triangleStrip || lines);
        EXPECT_EQ(rasterizer.topology.get(), expected.triangleStrip ? VelGpu::PrimitiveTopology::TriangleStrip
                                             : lines                ? VelGpu::PrimitiveTopology::LineList
                                                                    : VelGpu::PrimitiveTopology::TriangleList);
        EXPECT_EQ(rasterizer.polygonMode.get(), VelGpu::PolygonMode::Fill);
        EXPECT_EQ(rasterizer.cullMode.get(), Brisel::CullModeFlags{});
        EXPECT_EQ(rasterizer.lineWidth.get(), 1.0f);
        EXPECT_FALSE(rasterizer.primitiveRestart.get());
    }

    // Content mode set as the media operations set it.
    void enterContentMode(int32_t mode)
    {
        // The mode has to be in place before the rebuild, which passes it on to the algorithm and
        // picks the phase list by it.
        m_renderer->contentMode = mode;
        m_renderer->rebuildRenderPhases();
    }
};

TEST_F(PhasesTest, EachContentModeHasItsPhasesWithTheirStatesFilledOrAsLines)
{
    build();
    for (const bool wireframe : { false, true }) {
        // This write still acts on the mode left by the previous round; enterContentMode then
        // rebuilds for the mode under test.
        m_renderer->setProperty("wireframe_enabled", wireframe);
        for (const ContentModeCase &c : contentModes) {
            SCOPED_TRACE(testing::Message() << "content mode " << c.contentMode << ", wireframe " << wireframe);
            enterContentMode(c.contentMode);
            EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), c.contentMode);
            expectPhases(c.phases, wireframe);
            runFrames(1);
        }
    }
    // A content mode outside the four leaves the list as it was.
    enterContentMode(7);
    // The algorithm takes over the unknown mode itself; only its phases stay those of Nothing, the
    // last mode entered.
    EXPECT_EQ(m_renderer->algorithm()->contentMode.get(), 7);
    expectPhases(contentModes[3].phases, true);
}

TEST_F(PhasesTest, EveryWireframeWriteRebuildsThePhasesOfTheCurrentMode)
{
    build();
    enterContentMode(StereoRenderAlgorithm::Image);
    int phaseChanges = 0;
    m_renderer->algorithm()->renderPhases.valueChanged.connect([&phaseChanges](const std::vector<Phase> &) {
        ++phaseChanges;
    });
    // The image's one phase does not follow the setting: rebuilt, it stays the same.
    m_renderer->setProperty("wireframe_enabled", true);
    m_renderer->setProperty("wireframe_enabled", true);
    expectPhases(contentModes[1].phases, true);
    // Rebuilding to an equal list must not signal a change.
    EXPECT_EQ(phaseChanges, 0);

    enterContentMode(StereoRenderAlgorithm::Model);
    expectPhases(contentModes[0].phases, true);
    m_renderer->setProperty("wireframe_enabled", false);
    expectPhases(contentModes[0].phases, false);
    m_renderer->setProperty("wireframe_enabled", false);
    expectPhases(contentModes[0].phases, false);
    // One change from entering Model and one from turning the wireframe off; the second write of
    // false rebuilds an equal list and adds none.
    EXPECT_EQ(phaseChanges, 2);
    runFrames(2);
}

TEST_F(PhasesTest, DisplayModesMapOntoCompositingModesForOneAndTwoLayerSurfaces)
{
    build();
    // The rows run in order on one renderer, so each depends on the one before: modes 4 and -1
    // expect 3 because mode 3 preceded them. Display mode 0 is written twice in a row, first with
    // one layer (0), then with two (5), so an unchanged mode must still be applied again.
    struct Case {
        bool twoLayers;
        int mode;
        int32_t compositing;
    };
    // Out-of-range modes leave the compositing mode as it was.
    const Case cases[] = {
        { false, 1, 1 }, { false, 0, 0 }, { false, 2, 2 }, { false, 3, 3 }, { false, 4, 3 }, { false, -1, 3 },
        { false, 0, 0 }, { true, 0, 5 },  { true, 1, 1 },  { true, 2, 2 },  { true, 3, 3 },  { true, 99, 3 },
        { true, 0, 5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "two layers " << c.twoLayers << ", display mode " << c.mode);
        // Set before the property, since the write maps the mode by the layer count in force at
        // that moment.
        m_renderer->twoLayerPresentation = c.twoLayers;
        m_renderer->setProperty("display_mode", static_cast<tav::DisplayMode>(c.mode));
        EXPECT_EQ(m_renderer->algorithm()->compositingMode.get(), c.compositing);
    }
    // Back to the window's one layer, every mode draws.
    m_renderer->twoLayerPresentation = false;
    // The table ends on compositing mode 5, which belongs to two layers. Starting with mode 0
    // brings it back to 0 before the first frame is drawn.
    for (const int mode : { 0, 1, 2, 3 }) {
        m_renderer->setDisplayMode(static_cast<tav::DisplayMode>(mode));
        runFrames(1);
    }
}

TEST(RenderTargetChoiceTest, TheSurfacesLayerCountChoosesTheTargets)
{
    const auto present = std::make_shared<tav::brisel::BriselWindowExtentWatcher>(nullptr);
    const auto stereo = std::make_shared<tav::brisel::BriselWindowExtentWatcher>(nullptr);
    VelGpu::Handle<VelGpu::Surface_t> surface;
    struct Case {
        uint32_t maxLayers;
        bool twoLayers;
    };
    // The layer counts on both sides of the boundary, and one above two to show that further
    // layers go unused.
    for (const Case c : { Case{ 1, false }, Case{ 2, true }, Case{ 6, true } }) {
        SCOPED_TRACE(c.maxLayers);
        const tav::brisel::Private::RenderTargetChoice choice =
                tav::brisel::Private::chooseRenderTargets(c.maxLayers, surface, present, stereo);
        EXPECT_EQ(choice.twoLayerPresentation, c.twoLayers);
        // The layer count is capped at two: a surface offering 6 gets 2, one offering 1 keeps 1.
        const RenderTargetRef swapchain{ RenderTargetRef::Swapchain, surface, present, std::min(c.maxLayers, 2u), 5 };
        if (c.twoLayers) {
            // With two layers the swapchain takes both eyes directly, so a single target is at
            // once the stereo and the present target, both index 0.
            ASSERT_EQ(choice.targets.size(), 1u);
            EXPECT_EQ(choice.targets[0], swapchain);
            EXPECT_EQ(choice.targets[0].layers, 2u);
            EXPECT_EQ(choice.presentIndex, 0u);
            EXPECT_EQ(choice.compositingMode, 5);
        } else {
            // With one layer the eyes go to a two-layer offscreen target first and the swapchain
            // follows at index 1. The compositing mode is the one display mode 0 maps to for such
            // a surface.
            ASSERT_EQ(choice.targets.size(), 2u);
            EXPECT_EQ(choice.targets[0], (RenderTargetRef{ RenderTargetRef::Offscreen, {}, stereo, 2, 1 }));
            EXPECT_EQ(choice.targets[0].layers, 2u);
            EXPECT_EQ(choice.targets[1], swapchain);
            EXPECT_EQ(choice.targets[1].layers, c.maxLayers);
            EXPECT_EQ(choice.presentIndex, 1u);
            EXPECT_EQ(choice.compositingMode, 0);
        }
        EXPECT_EQ(choice.stereoIndex, 0u);
    }
}

} // namespace
} // namespace TavTest
