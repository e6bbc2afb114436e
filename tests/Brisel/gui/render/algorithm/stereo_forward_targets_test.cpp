// The stereo forward algorithm installed on a lavapipe renderer with offscreen targets: one record
// per target, found by list index, released on removal, uninstall and destruction; the sample count
// carried into the records while installed; the overlay renderers it makes, re-targets and releases;
// the clear colour's marking of both frame slots and the frame timings it feeds the averager with.
#include "renderer_fixture.h"

#include <log_capture.h>

#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/algorithm/overlay.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <Brisel/core/aspect_engine.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/queue.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::RenderTargetRef;
using Brisel::StereoForwardAlgorithm;
using Brisel::Forward::BuildingBlocks::RenderTargetResources;
using Samples = Brisel::RenderAlgorithm::SamplesCount;
using testing::ElementsAre;
using testing::IsEmpty;

// What fake overlay renderers were asked to do, in order, across all of them.
using CallLog = std::vector<std::string>;

// Draws nothing and writes each call it gets into the shared log as its name and the call, such as
// "first render 0". Several renderers write to one log, so a test can also check the order between
// them.
class FakeOverlayRenderer : public Brisel::AbstractOverlayRenderer
{
public:
    // The log is borrowed and has to outlive the renderer, because even the destructor writes to
    // it.
    FakeOverlayRenderer(Brisel::AbstractOverlay *overlay, Brisel::Renderer *renderer, CallLog *log, std::string name)
        : AbstractOverlayRenderer(overlay, renderer)
        , m_log(log)
        , m_name(std::move(name))
    {
    }
    ~FakeOverlayRenderer() override { note("destroyed"); }

    // The count goes into the inherited member and into the log, so "initialize 4" tells a test
    // which sample count the renderer was made for.
    void initialize(uint32_t samples_) override
    {
        samples = samples_;
        note("initialize " + std::to_string(samples_));
    }
    void cleanup() override { note("cleanup"); }
    void releaseTargetResources() override { note("releaseTargetResources"); }
    // Logs the list index, not the address: a target created anew can keep its address, and the
    // index is what the tests choose through presentRenderTargetIndex. The target is dereferenced,
    // so it must not be null.
    void setupForRenderTarget(Brisel::RenderTarget *target) override
    {
        note("setupForRenderTarget " + std::to_string(target->listIndex));
    }
    // The number is the frame slot, not a running count: the tests see 0 on the first frame and 1
    // on the second. The recorder is ignored here and in the two calls below, so no GPU commands
    // come from this class.
    void preRender(VelGpu::CommandRecorder *, uint32_t frame) override { note("preRender " + std::to_string(frame)); }
    void render(VelGpu::RenderPassCommandRecorder *, uint32_t frame) override { note("render " + std::to_string(frame)); }
    void postRender(VelGpu::CommandRecorder *, uint32_t frame) override { note("postRender " + std::to_string(frame)); }

private:
    void note(const std::string &what) { m_log->push_back(m_name + " " + what); }

    CallLog *m_log;
    std::string m_name;
};

// Makes renderers that log under the overlay's own name. The overlay logs nothing when it is
// destroyed itself, so "overlay destroyed" in a log always means its renderer.
class FakeOverlay : public Brisel::AbstractOverlay
{
public:
    FakeOverlay(CallLog *log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    // The renderer gets its own copy of the name and the pointer to the log, so it can still write
    // its notes after this overlay has gone. The test that destroys an overlay while it is drawn
    // depends on that.
    std::unique_ptr<Brisel::AbstractOverlayRenderer> createRenderer(Brisel::Renderer *renderer) override
    {
        m_log->push_back(m_name + " createRenderer");
        return std::make_unique<FakeOverlayRenderer>(this, renderer, m_log, m_name);
    }

private:
    CallLog *m_log;
    std::string m_name;
};

// Notes when the bind groups are released, and what was still there at that moment.
class RecordingForwardAlgorithm : public StereoForwardAlgorithm
{
public:
    // The note is written before the base class does its work, so the count is the one found on
    // entry. "with 0 overlay renderers" therefore proves that the renderers had gone before the
    // bind groups were released.
    void releaseBindGroups() override
    {
        log->push_back("releaseBindGroups with " + std::to_string(overlayRenderers.size()) + " overlay renderers");
        StereoForwardAlgorithm::releaseBindGroups();
    }
    void initializeBindGroups() override
    {
        log->push_back("initializeBindGroups");
        StereoForwardAlgorithm::initializeBindGroups();
    }

    // Both overrides use this without a null check, so install() sets it before it hands the
    // algorithm to the renderer.
    CallLog *log = nullptr;
};

// Logs which frame slots are updated, without asking for the next update as the algorithm does.
class SlotWatchingAlgorithm : public StereoForwardAlgorithm
{
public:
    // The base class is not called, so a slot shows up here once for each time something else
    // marked it.
    void updateFrameData(uint32_t frameIndex) override { updatedSlots.push_back(frameIndex); }
    std::vector<uint32_t> updatedSlots;
};

// Adds to the renderer fixture a way to install an algorithm on offscreen targets, a frame loop
// that also starts the engine, and one call log for all the fakes of a test.
class StereoForwardTargetsTest : public RendererTest
{
protected:
    // Every entry shares m_watcher, so a new size there applies to all targets made from this
    // helper. The transfer source flag is what lets the last test copy the image back.
    RenderTargetRef offscreenEntry(uint32_t layers)
    {
        return { .kind = RenderTargetRef::Offscreen, .surface = {}, .extentWatcher = m_watcher, .layers = layers,
                 .flags = RenderTargetRef::TransferSource };
    }

    // Settings are made before the algorithm is handed over, so installation already sees the
    // targets and the sample count. The returned pointer does not own: the renderer does, until
    // setRenderAlgorithm() gives the algorithm back or the renderer goes.
    template<typename Algorithm = RecordingForwardAlgorithm>
    Algorithm *install(std::vector<RenderTargetRef> targets, Samples samples = Samples::Samples1)
    {
        auto algorithm = std::make_unique<Algorithm>();
        // SlotWatchingAlgorithm has no log member, so this has to be a compile-time branch; an
        // ordinary if would not compile for it.
        if constexpr (std::is_same_v<Algorithm, RecordingForwardAlgorithm>)
            algorithm->log = &m_log;
        algorithm->samples.set(samples);
        algorithm->renderTargets.set(std::move(targets));
        Algorithm *installed = algorithm.get();
        m_renderer->setRenderAlgorithm(std::move(algorithm));
        return installed;
    }

    // Starting the engine runs its first frame at once.
    void runFrames(int count)
    {
        // Counts the frame that starting the engine runs. On a stopped engine runFrames(4) starts
        // it and then loops three times; on a running one it loops four times. A count of 0 on a
        // stopped engine would still run one frame.
        int i = 0;
        if (!m_engine->running.get()) {
            m_engine->running.set(true);
            ++i;
        }
        for (; i < count; ++i)
            runFrame();
    }

    // The tests change the size of their targets through this object, and the next frame picks the
    // new size up.
    std::shared_ptr<TestExtentWatcher> m_watcher = std::make_shared<TestExtentWatcher>(16, 12);
    CallLog m_log;
};

TEST_F(StereoForwardTargetsTest, EachAddedTargetGetsOneRecordFoundByListIndex)
{
    // No frame has run when the checks below are made: the records come from installing the
    // algorithm, not from drawing.
    auto *algorithm = install({ offscreenEntry(2), offscreenEntry(1) });
    EXPECT_EQ(algorithm->frameCommandBuffers.size(), 2u);
    ASSERT_EQ(algorithm->renderTargetResources.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Brisel::RenderTarget *target = m_renderer->renderTarget(i);
        RenderTargetResources *record = algorithm->perTargetData(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record, algorithm->renderTargetResources[i].get());
        EXPECT_EQ(record->target, target);
        EXPECT_EQ(record->samples, 1u);
        EXPECT_TRUE(exists(record->depthTexture.handle()));
        EXPECT_TRUE(exists(record->nullPipeline.handle()));
        EXPECT_EQ(algorithm->renderTarget(i), target);
    }
    // Index 2 is the first one past the two targets. Both lookups answer with null, so callers
    // have to check.
    EXPECT_EQ(algorithm->perTargetData(2), nullptr);
    EXPECT_EQ(algorithm->renderTarget(2), nullptr);

    // The lookup goes by the targets' list indices, not by the records' positions.
    std::swap(algorithm->renderTargetResources[0], algorithm->renderTargetResources[1]);
    // Position 0 now holds the record of target 1, so a lookup by position would return the wrong
    // target here.
    EXPECT_EQ(algorithm->renderTarget(0), m_renderer->renderTarget(0));
    EXPECT_EQ(algorithm->perTargetData(1)->target, m_renderer->renderTarget(1));
    // The order is put back before any frame is drawn.
    std::swap(algorithm->renderTargetResources[0], algorithm->renderTargetResources[1]);

    runFrames(3);
}

TEST_F(StereoForwardTargetsTest, ARemovedTargetsRecordIsReleasedAndLaterRecordsMoveDown)
{
    auto *algorithm = install({ offscreenEntry(2), offscreenEntry(1), offscreenEntry(1) });
    runFrames(2);
    // The handles are copied out because the record is destroyed by the removal. The pointers to
    // the second and third record stay good: the list holds smart pointers, so closing the gap
    // moves those and not the records.
    RenderTargetResources *first = algorithm->perTargetData(0);
    const auto depth = first->depthTexture.handle();
    const auto view = first->depthView.handle();
    const auto pipeline = first->nullPipeline.handle();
    RenderTargetResources *second = algorithm->perTargetData(1);
    RenderTargetResources *third = algorithm->perTargetData(2);

    // The removal is called directly and destroys the GPU objects at once, while the two frames
    // before it may still be using them. Without the wait that would be an error.
    m_renderer->device()->waitUntilIdle();
    algorithm->onRenderTargetRemoved(m_renderer->renderTarget(0));
    EXPECT_FALSE(exists(depth));
    EXPECT_FALSE(exists(view));
    EXPECT_FALSE(exists(pipeline));
    ASSERT_EQ(algorithm->renderTargetResources.size(), 2u);
    EXPECT_EQ(algorithm->renderTargetResources[0].get(), second);
    EXPECT_EQ(algorithm->renderTargetResources[1].get(), third);
    // The remaining records keep their targets' indices. The record of target 2 now sits at
    // position 1 but is still found by 2, and index 0 finds nothing.
    EXPECT_EQ(algorithm->perTargetData(0), nullptr);
    EXPECT_EQ(algorithm->perTargetData(2), third);

    // A target the algorithm has no record of changes nothing.
    algorithm->onRenderTargetRemoved(nullptr);
    EXPECT_EQ(algorithm->renderTargetResources.size(), 2u);
}

TEST_F(StereoForwardTargetsTest, AnIndexNamingNoTargetIsWarnedAboutOnceAndTheFrameGoesOn)
{
    auto *algorithm = install({ offscreenEntry(2) });
    // The list has target 0 only, so index 3 names nothing.
    algorithm->presentRenderTargetIndex.set(3);
    LogCapture capture({ "render algorithm" });
    runFrames(4);
    // Four frames looked for the missing target and gave one message, so the warning is not
    // repeated for each frame.
    EXPECT_EQ(capture.count("No render target with list index 3"), 1);
    // Nothing was rebuilt for a present target that does not exist.
    EXPECT_TRUE(algorithm->needsRebuild);

    // The rebuild was still pending; with a valid index the next frames carry it out and clear the
    // flag.
    algorithm->presentRenderTargetIndex.set(0);
    runFrames(2);
    EXPECT_FALSE(algorithm->needsRebuild);
}

TEST_F(StereoForwardTargetsTest, UninstallAndDestructionLeaveNoGpuObjectOfTheAlgorithm)
{
    // The counts are taken before installing and compared with those afterwards, so objects that
    // belong to the fixture or the renderer do not matter.
    const uint32_t pipelinesBefore = liveGraphicsPipelines();
    const uint32_t layoutsBefore = livePipelineLayouts();
    // Four samples are needed for the records to have a multisampled colour texture; with one
    // sample that texture is not valid.
    auto *algorithm = install({ offscreenEntry(2), offscreenEntry(1) }, Samples::Samples4);
    runFrames(3);
    std::vector<VelGpu::Handle<VelGpu::Texture_t>> textures;
    for (const auto &record : algorithm->renderTargetResources) {
        textures.push_back(record->depthTexture.handle());
        textures.push_back(record->msaaColorTexture.handle());
    }

    // Keeping the returned pointer keeps the algorithm alive, so its lists can still be read
    // below. They must be empty from the uninstall alone, before the destructor has run.
    std::unique_ptr<Brisel::RenderAlgorithm> removed = m_renderer->setRenderAlgorithm(nullptr);
    EXPECT_THAT(algorithm->renderTargetResources, IsEmpty());
    EXPECT_THAT(algorithm->overlayRenderers, IsEmpty());
    for (const auto &texture : textures)
        EXPECT_FALSE(exists(texture));
    EXPECT_EQ(liveGraphicsPipelines(), pipelinesBefore);
    EXPECT_EQ(livePipelineLayouts(), layoutsBefore);
    // Destroys an algorithm that has already released its resources, which has to work as well.
    removed.reset();
}

TEST_F(StereoForwardTargetsTest, DestroyingAnInstalledAlgorithmsRendererReleasesItsRecords)
{
    const uint32_t pipelinesBefore = liveGraphicsPipelines();
    // The pointer is not kept, since the algorithm is gone after the engine's reset. Only the
    // pipeline count can be compared then.
    install({ offscreenEntry(2) });
    runFrames(2);
    // The renderer uninstalls what it still holds when it goes.
    m_engine.reset();
    EXPECT_EQ(liveGraphicsPipelines(), pipelinesBefore);
}

TEST_F(StereoForwardTargetsTest, ReleaseResourcesCleansOverlayRenderersUpBeforeTheBindGroupsAndPipelines)
{
    FakeOverlay overlay(&m_log, "overlay");
    auto *algorithm = install({ offscreenEntry(2) });
    algorithm->overlays.set({ &overlay });
    runFrames(1);
    // Drops what the first frame logged, so that only the teardown is compared.
    m_log.clear();

    m_renderer->setRenderAlgorithm(nullptr).reset();
    // The match is exact: cleanup() comes before the renderer's destruction, and the bind groups
    // follow once no overlay renderer is left.
    EXPECT_THAT(m_log, ElementsAre("overlay cleanup", "overlay destroyed", "releaseBindGroups with 0 overlay renderers"));
}

TEST_F(StereoForwardTargetsTest, OverlayRenderersAreMadeOnTheFirstFrameAndAgainOnlyAfterARebuildTrigger)
{
    FakeOverlay first(&m_log, "first");
    FakeOverlay second(&m_log, "second");
    auto *algorithm = install({ offscreenEntry(2), offscreenEntry(1) });
    // Target 0 is drawn into and target 1 is presented. Two different targets are needed for a
    // compositing pass, and the overlays draw in that pass.
    algorithm->presentRenderTargetIndex.set(1);
    algorithm->overlays.set({ &first, &second });
    // Installing and naming the overlays makes neither renderers nor bind groups; that waits for
    // the first frame.
    EXPECT_THAT(m_log, IsEmpty());

    runFrames(1);
    // The first rebuild takes the same path as later ones, so it releases bind groups before there
    // are any. The calls for drawing then go phase by phase, through both overlays in list order,
    // and not overlay by overlay.
    EXPECT_THAT(m_log, ElementsAre("releaseBindGroups with 0 overlay renderers", "initializeBindGroups",
                                   "first createRenderer", "first initialize 1",
                                   "first setupForRenderTarget 1", "second createRenderer", "second initialize 1",
                                   "second setupForRenderTarget 1",
                                   // Around the compositing pass, and inside it over the composed image.
                                   "first preRender 0", "second preRender 0", "first render 0", "second render 0",
                                   "first postRender 0", "second postRender 0"));
    ASSERT_EQ(algorithm->overlayRenderers.size(), 2u);
    EXPECT_EQ(algorithm->overlayRenderers[0]->renderTarget, m_renderer->renderTarget(1));

    // The same index again: nothing is rebuilt.
    m_log.clear();
    algorithm->presentRenderTargetIndex.set(1);
    runFrames(1);
    // Only the slot has changed, from 0 to 1; no renderer was made or set up again.
    EXPECT_THAT(m_log, ElementsAre("first preRender 1", "second preRender 1", "first render 1", "second render 1",
                                   "first postRender 1", "second postRender 1"));

    // Another index: the renderers go and new ones are made for the new present target.
    m_log.clear();
    algorithm->presentRenderTargetIndex.set(0);
    runFrames(1);
    // Every renderer is cleaned up before the first is destroyed. No drawing calls follow, because
    // target 0 now serves for both drawing and presenting.
    EXPECT_THAT(m_log, ElementsAre("first cleanup", "second cleanup", "first destroyed", "second destroyed",
                                   "releaseBindGroups with 0 overlay renderers", "initializeBindGroups",
                                   "first createRenderer", "first initialize 1", "first setupForRenderTarget 0",
                                   "second createRenderer", "second initialize 1", "second setupForRenderTarget 0"));
}

TEST_F(StereoForwardTargetsTest, ANewPresentTargetHasEveryOverlayRendererSetUpAgain)
{
    FakeOverlay overlay(&m_log, "overlay");
    auto *algorithm = install({ offscreenEntry(2) });
    algorithm->overlays.set({ &overlay });
    runFrames(2);
    // Kept only to compare addresses after the resize.
    Brisel::RenderTarget *before = m_renderer->renderTarget(0);
    m_log.clear();

    // A new size makes the renderer create the target anew, at the same address.
    m_watcher->w = 20;
    runFrames(1);
    // As the address is the same, comparing pointers could not reveal that the target is new. The
    // calls logged below show that the overlay renderer was told all the same.
    EXPECT_EQ(m_renderer->renderTarget(0), before);
    // With one target for both roles nothing is composed, so the overlays draw nothing yet.
    EXPECT_THAT(m_log, ElementsAre("overlay releaseTargetResources", "overlay setupForRenderTarget 0"));
    // The log has neither "createRenderer" nor "destroyed", so this is the same renderer, set up
    // again for the new images.
    ASSERT_EQ(algorithm->overlayRenderers.size(), 1u);
    EXPECT_EQ(algorithm->overlayRenderers[0]->renderTarget, before);

    // Another target list: new targets, each looked up again.
    m_log.clear();
    // A second watcher gives the new list its own size, apart from m_watcher.
    auto otherWatcher = std::make_shared<TestExtentWatcher>(8, 8);
    algorithm->renderTargets.set({ { .kind = RenderTargetRef::Offscreen, .extentWatcher = otherWatcher, .layers = 2 },
                                   { .kind = RenderTargetRef::Offscreen, .extentWatcher = otherWatcher, .layers = 1 } });
    algorithm->presentRenderTargetIndex.set(1);
    runFrames(1);
    ASSERT_EQ(algorithm->overlayRenderers.size(), 1u);
    EXPECT_EQ(algorithm->overlayRenderers[0]->renderTarget, m_renderer->renderTarget(1));
}

TEST_F(StereoForwardTargetsTest, AnOverlayDestroyedWhileDrawnLeavesItsRendererWithoutItAndIsSkipped)
{
    auto overlay = std::make_unique<FakeOverlay>(&m_log, "overlay");
    auto *algorithm = install({ offscreenEntry(2), offscreenEntry(1) });
    algorithm->presentRenderTargetIndex.set(1);
    algorithm->overlays.set({ overlay.get() });
    runFrames(1);
    ASSERT_EQ(algorithm->overlayRenderers.size(), 1u);
    // The algorithm owns the renderer, so this pointer stays good when the overlay goes.
    Brisel::AbstractOverlayRenderer *overlayRenderer = algorithm->overlayRenderers[0].get();

    overlay.reset();
    // The link back to the overlay is cleared when the overlay is destroyed, so the renderer is
    // not left with a dangling pointer.
    EXPECT_EQ(overlayRenderer->overlay, nullptr);
    // The list still names the destroyed overlay until the application changes it; its renderer is
    // no longer found for it, so nothing calls into it.
    m_log.clear();
    runFrames(2);
    EXPECT_THAT(m_log, IsEmpty());
    // Changing the list triggers the rebuild that finally removes the orphaned renderer. With an
    // empty list, no createRenderer follows.
    algorithm->overlays.set({});
    runFrames(1);
    EXPECT_THAT(m_log, ElementsAre("overlay cleanup", "overlay destroyed", "releaseBindGroups with 0 overlay renderers",
                                   "initializeBindGroups"));
}

TEST_F(StereoForwardTargetsTest, ASamplesChangeWhileInstalledRebuildsEveryRecordWithTheNewCount)
{
    FakeOverlay overlay(&m_log, "overlay");
    auto *algorithm = install({ offscreenEntry(2), offscreenEntry(1) });
    algorithm->overlays.set({ &overlay });
    runFrames(2);
    // Copied before the change, because the record that holds it is replaced.
    const auto oldDepth = algorithm->perTargetData(0)->depthTexture.handle();
    m_log.clear();

    algorithm->samples.set(Samples::Samples4);
    // The change works in two steps: the records are replaced within set() itself, as the checks
    // below see without a frame, while the flag leaves the overlay renderers and bind groups to
    // the next frame.
    EXPECT_TRUE(algorithm->needsRebuild);
    EXPECT_FALSE(exists(oldDepth));
    ASSERT_EQ(algorithm->renderTargetResources.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        RenderTargetResources *record = algorithm->perTargetData(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->target, m_renderer->renderTarget(i));
        EXPECT_EQ(record->samples, 4u);
        // Asks for the properties of the GPU objects themselves, not just the number in the
        // record. The images and the pipeline have to agree on the count to be used in one pass.
        EXPECT_EQ(describe(record->msaaColorTexture.handle()).samples, 4u);
        EXPECT_EQ(describe(record->depthTexture.handle()).samples, 4u);
        EXPECT_EQ(describe(record->nullPipeline.handle()).samples, 4u);
    }

    // The frames record with the new images (a mismatch would be a validation error), and the
    // overlay renderers are made again for the new count.
    runFrames(3);
    // The frames log many other calls, so only the one entry that carries the new count is looked
    // for.
    EXPECT_THAT(m_log, testing::Contains("overlay initialize 4"));

    algorithm->samples.set(Samples::Samples1);
    // Going back to one sample is also done at once, and it drops the multisampled colour texture
    // instead of making one with a single sample.
    EXPECT_EQ(algorithm->perTargetData(1)->samples, 1u);
    EXPECT_FALSE(algorithm->perTargetData(1)->msaaColorTexture.isValid());
    runFrames(2);
}

TEST_F(StereoForwardTargetsTest, AClearColourChangeMarksBothFrameSlots)
{
    auto *algorithm = install<SlotWatchingAlgorithm>({ offscreenEntry(2) });
    runFrames(4);
    // Four frames use slots 0, 1, 0, 1, but each slot starts out marked just once, so only the
    // first two frames update anything.
    EXPECT_THAT(algorithm->updatedSlots, ElementsAre(0u, 1u));

    algorithm->updatedSlots.clear();
    algorithm->clearColor.set(glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    runFrames(4);
    // Which slot comes first depends on how many frames ran before, so the order is left open.
    // Each slot must be updated exactly once, or one of the two would go on drawing with the old
    // colour.
    EXPECT_THAT(algorithm->updatedSlots, testing::UnorderedElementsAre(0u, 1u));

    // An equal colour is no change.
    algorithm->updatedSlots.clear();
    algorithm->clearColor.set(glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    // Two frames are enough to pass through both slots.
    runFrames(2);
    EXPECT_THAT(algorithm->updatedSlots, IsEmpty());
}

TEST_F(StereoForwardTargetsTest, FramesClearTheStereoTargetAndFeedTheTimingAverager)
{
    auto *algorithm = install({ offscreenEntry(2) });
    algorithm->clearColor.set(glm::vec4(0.0f, 0.5f, 0.5f, 1.0f));
    int published = 0;
    // Connected before the first frame, so that no publication is missed.
    algorithm->frameTimingAverager.averages.valueChanged.connect([&] { ++published; });
    runFrames(4);
    EXPECT_GT(algorithm->frameTimingAverager.averages.get()[0], 0);
    // How often averages are published is not fixed here, only that it happens within four frames.
    EXPECT_GE(published, 1);
    EXPECT_TRUE(algorithm->frameCommandBuffers[0].isValid());
    EXPECT_TRUE(algorithm->frameCommandBuffers[1].isValid());

    // The pass leaves the offscreen image as a colour attachment; read it back from there.
    const Brisel::RenderTarget *target = m_renderer->renderTarget(0);
    // The last frame must have finished writing the image before it is read.
    m_renderer->device()->waitUntilIdle();
    VelGpu::CommandRecorder recorder = m_renderer->device()->createCommandRecorder({ .queue = m_renderer->queue()->handle() });
    // Makes the colour writes visible to the copy and moves the image into the layout a copy reads
    // from. The old layout has to be the one the pass left, and the range covers two layers
    // because both are read below.
    recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::ColorAttachmentOutput,
                                    .srcMask = VelGpu::Access::ColorAttachmentWrite,
                                    .dstStages = VelGpu::PipelineStage::Transfer,
                                    .dstMask = VelGpu::Access::TransferRead,
                                    .oldLayout = VelGpu::TextureLayout::ColorAttachmentOptimal,
                                    .newLayout = VelGpu::TextureLayout::TransferSrcOptimal,
                                    .texture = target->image(target->currentImageIndex),
                                    .range = { .layerCount = 2 } });
    VelGpu::CommandBuffer commands = recorder.finish();
    m_renderer->queue()->submit({ .commandBuffers = { commands.handle() } });
    for (uint32_t layer = 0; layer < 2; ++layer) {
        // The size is the one m_watcher starts with, which this test does not change.
        const std::vector<Rgba8> pixels = readRendererLayer(target->image(target->currentImageIndex), layer, 16, 12);
        // The clear colour's 0.5 becomes 0.5 * 255 = 127.5, stored as 128. The comparison is exact
        // for each pixel, and checking both layers shows that the clear reaches both eyes.
        EXPECT_THAT(pixels, testing::Each(Rgba8{ 0, 128, 128, 255 })) << "layer " << layer;
    }
}

} // namespace
} // namespace OkrelTest
