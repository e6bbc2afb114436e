// The frame renderer on lavapipe with offscreen targets: what it tells the installed algorithm on
// installation and replacement, frames with two slots in flight, targets following their window's
// size, mesh-renderer registration, the engine stopping and restarting, deferred destruction and
// the renderer's own destruction.
#include "renderer_fixture.h"

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/ray_tracing_renderer.h>
#include <Brisel/gui/render/offscreen_render_area_manager.h>
#include <Brisel/gui/render/offscreen_render_target.h>
#include <Brisel/gui/render/per_thread_resources.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/swapchain_manager.h>

#include <VelGpu/adapter.h>
#include <VelGpu/buffer.h>
#include <VelGpu/buffer_options.h>
#include <VelGpuUtils/resource_deleter.h>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace OkrelTest {
namespace {

using Brisel::RenderTargetRef;
using testing::ElementsAre;
using testing::IsEmpty;

// The 0.5 channels come to 127.5 of 255 in an eight-bit image, which the pixel check below expects
// as 128: Teal reads back as { 0, 128, 128, 255 }.
constexpr VelGpu::ColorClearValue Teal = { { 0.0f, 0.5f, 0.5f, 1.0f } };

// The watcher is taken by value and moved into the entry, so a test that passes its own shared
// pointer keeps its hold on it and can change the size after the target is made.
RenderTargetRef offscreenEntry(std::shared_ptr<TestExtentWatcher> watcher, uint32_t layers,
                               uint32_t flags = RenderTargetRef::TransferSource)
{
    return { .kind = RenderTargetRef::Offscreen, .surface = {}, .extentWatcher = std::move(watcher), .layers = layers,
             .flags = flags };
}

// Ends the process when a test runs longer than its limit: a frame waiting for a fence that no
// submission signals would otherwise hang the run.
class Watchdog
{
public:
    // The thread starts in the initialiser list and captures the limit by value, because the
    // parameter is gone once the constructor returns while the thread is still waiting.
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
            std::unique_lock lock(m_mutex);
            // The predicate covers both a spurious wake-up and a test that ends before this thread
            // gets to wait: m_finished is looked at first, so a notification sent too early is not
            // missed. False comes back only when the limit has passed with the flag still unset.
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fputs("Time limit exceeded: a frame is waiting for ever\n", stderr);
                // The test's thread is stuck inside a wait and cannot be unwound, so the process
                // ends without running destructors or exit handlers, which could block on the same
                // fence. The message is already out, as stderr is not buffered.
                std::_Exit(EXIT_FAILURE);
            }
        })
    {
    }
    // Sets the flag under the mutex, wakes the thread and joins it. Without the join, destroying a
    // joinable std::thread would terminate the process.
    ~Watchdog()
    {
        {
            // The inner scope gives the mutex back before the notification, so the woken thread
            // can take it at once.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last on purpose: members are built in order of declaration, and the thread uses the
    // mutex, the condition variable and the flag as soon as it starts.
    std::thread m_thread;
};

// Compares one entry with copies of itself that differ in a single field each. The renderer tests
// below rely on the outcome: setting a target list that differs in its layers alone rebuilds
// nothing.
TEST(RenderTargetRef, EntriesAreEqualByKindSurfaceWatcherAndFlagsButNotLayers)
{
    const auto watcher = std::make_shared<TestExtentWatcher>(4, 4);
    const RenderTargetRef entry{ .kind = RenderTargetRef::Swapchain,
                                 .surface = { 3, 7 },
                                 .extentWatcher = watcher,
                                 .layers = 2,
                                 .flags = RenderTargetRef::TransferSource };
    struct Case {
        // Appears in the failure message alone, to tell which field the failing case had changed.
        const char *change;
        RenderTargetRef other;
        bool equal;
    };
    std::vector<Case> cases;
    cases.push_back({ "nothing", entry, true });
    // The copy is taken afresh from the entry before each change, so no case carries over the
    // change of the one before it.
    RenderTargetRef other = entry;
    other.layers = 1;
    cases.push_back({ "layers", other, true });
    other = entry;
    other.kind = RenderTargetRef::Offscreen;
    cases.push_back({ "kind", other, false });
    other = entry;
    other.surface.index = 4;
    cases.push_back({ "surface index", other, false });
    other = entry;
    // The index stays 3 and the generation goes from 7 to 8: a handle that reuses the index of
    // another surface must not pass for that surface.
    other.surface.generation = 8;
    cases.push_back({ "surface generation", other, false });
    other = entry;
    other.extentWatcher = std::make_shared<TestExtentWatcher>(4, 4); // the same size, another watcher
    cases.push_back({ "watcher", other, false });
    other = entry;
    other.flags = RenderTargetRef::Sampled;
    cases.push_back({ "flags", other, false });
    for (const Case &c : cases)
        EXPECT_EQ(entry == c.other, c.equal) << "changed: " << c.change;
}

// Adds mesh renderers on entities that belong to the test and not to the engine's scene. The tests
// therefore tell the renderer of each addition, change and removal themselves, and know exactly
// which calls the algorithm should see.
class RendererOffscreenTest : public RendererTest
{
protected:
    // A mesh renderer on its own entity; ready once it has a mesh and a material.
    Brisel::MeshRenderer *addMeshRendererEntity(bool ready)
    {
        // The entity owns the component it creates, so the returned pointer is good for as long as
        // the entity stays in m_entities.
        auto entity = std::make_unique<Brisel::Entity>();
        auto *meshRenderer = entity->createComponent<Brisel::MeshRenderer>();
        if (ready) {
            meshRenderer->mesh.set(&m_mesh);
            meshRenderer->material.set(&m_material);
        }
        // Kept in order of creation: tests reach the first entity with front() and the latest with
        // back().
        m_entities.push_back(std::move(entity));
        return meshRenderer;
    }

    std::vector<std::unique_ptr<Brisel::Entity>> m_entities;
    Brisel::Mesh m_mesh;
    Brisel::Material m_material;
    // Shared with the entries made from it, so changing w and h here is what a resized window
    // looks like to the renderer at its next frame.
    std::shared_ptr<TestExtentWatcher> m_watcher = std::make_shared<TestExtentWatcher>(16, 12);
};

// Installs one algorithm, replaces it by a second and then by none, comparing the complete list of
// calls each time, so a missing, repeated or misplaced call fails the test.
TEST_F(RendererOffscreenTest, InstallationCreatesTheTargetsFirstAndReportsEachOnceAfterInstall)
{
    Brisel::MeshRenderer *ready = addMeshRendererEntity(true);
    // Both mesh renderers are added before there is an algorithm. The renderer has to remember
    // them and hand over the one that is ready at installation; the other must not show up in the
    // calls.
    m_renderer->addMeshRenderer(ready);
    m_renderer->addMeshRenderer(addMeshRendererEntity(false));

    // Without a root entity there are no scene resources to make.
    auto *first = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreenEntry(m_watcher, 2) }));
    EXPECT_EQ(first->renderer, m_renderer);
    EXPECT_EQ(m_renderer->renderAlgorithm(), first);
    Brisel::RenderTarget *firstTarget = m_renderer->renderTarget(0);
    ASSERT_NE(firstTarget, nullptr);
    EXPECT_EQ(firstTarget->extent, (VelGpu::Extent2D{ 16, 12 }));
    EXPECT_EQ(firstTarget->layers, 2u);
    // The index is the entry's position in the algorithm's list of targets; the second entry of
    // the next algorithm gets 1.
    EXPECT_EQ(firstTarget->listIndex, 0u);
    EXPECT_EQ(first->calls, (std::vector{ call("createFrameSemaphores"), call("initialize"),
                                          call("addMeshRenderer", ready), call("onRenderTargetAdded", firstTarget) }));
    // One semaphore for each of the two frame slots.
    EXPECT_EQ(first->renderFinishedSemaphores.size(), 2u);

    m_engine->setRootEntity(std::make_unique<Brisel::Entity>());
    // Whatever the new root entity made the first algorithm do is dropped here, so the list
    // checked below holds the calls of the replacement alone.
    first->calls.clear();
    auto second = std::make_unique<TestRenderAlgorithm>(
            std::vector{ offscreenEntry(m_watcher, 1), offscreenEntry(m_watcher, 2, 0) });
    // Ownership goes to the renderer with the next statement, so the plain pointer is kept for
    // looking at the calls later.
    TestRenderAlgorithm *secondRaw = second.get();
    // The renderer hands the outgoing algorithm back instead of destroying it. Holding it here is
    // what keeps `first` valid for the checks that follow.
    std::unique_ptr<Brisel::RenderAlgorithm> previous = m_renderer->setRenderAlgorithm(std::move(second));

    EXPECT_EQ(previous.get(), first);
    EXPECT_EQ(first->renderer, nullptr);
    EXPECT_THAT(first->renderFinishedSemaphores, IsEmpty());
    // Scene resources go first; the rest undoes the installation in reverse, from the targets back
    // to the frame semaphores, which were made first and are destroyed last.
    EXPECT_EQ(first->calls, (std::vector{ call("releaseSceneResources"), call("onRenderTargetRemoved", firstTarget),
                                          call("removeMeshRenderer", ready), call("releaseResources"),
                                          call("destroyFrameSemaphores") }));
    ASSERT_NE(m_renderer->renderTarget(0), nullptr);
    ASSERT_NE(m_renderer->renderTarget(1), nullptr);
    EXPECT_EQ(m_renderer->renderTarget(1)->listIndex, 1u);
    EXPECT_EQ(m_renderer->offscreenRenderAreaManager()->renderTargets().size(), 2u);
    // With a root entity in place the scene resources are now made, ahead of everything else, and
    // the mesh renderer that was ready for the first algorithm is handed to this one too.
    EXPECT_EQ(secondRaw->calls,
              (std::vector{ call("createSceneResources"), call("createFrameSemaphores"), call("initialize"),
                            call("addMeshRenderer", ready), call("onRenderTargetAdded", m_renderer->renderTarget(0)),
                            call("onRenderTargetAdded", m_renderer->renderTarget(1)) }));

    // Uninstalling leaves no target behind, and the outgoing algorithm no longer hears of any.
    secondRaw->calls.clear();
    std::unique_ptr<Brisel::RenderAlgorithm> last = m_renderer->setRenderAlgorithm(nullptr);
    EXPECT_EQ(last.get(), secondRaw);
    EXPECT_EQ(m_renderer->renderAlgorithm(), nullptr);
    EXPECT_THAT(m_renderer->offscreenRenderAreaManager()->renderTargets(), IsEmpty());
    EXPECT_EQ(secondRaw->callsNamed("onRenderTargetRemoved").size(), 2u);
    // With no algorithm installed there is nothing to prepare, and the renderer says so by
    // returning false.
    EXPECT_FALSE(m_renderer->prepareFrame());
}

// Runs four frames, which use slots 0, 1, 0 and 1, and checks the calls of each, the semaphore
// that links it to the frame before, and the pixels that end up in both layers.
TEST_F(RendererOffscreenTest, FramesAlternateTheirSlotAndChainTheirSubmissionsOnATwoLayerTarget)
{
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreenEntry(m_watcher, 2) }));
    algorithm->clearColor = Teal;
    algorithm->calls.clear();

    m_engine->running.set(true); // the engine's first frame runs at once
    // Counts from 1 because starting the engine has already run a frame: 1 + 3 makes the four
    // expected below.
    for (int frame = 1; frame < 4; ++frame)
        runFrame();

    EXPECT_EQ(m_aspect->renderedFrames, 4);
    EXPECT_EQ(algorithm->calls,
              (std::vector{ frameCall("updateFrameData", 0), frameCall("canRender", 0),
                            frameCall("submitCommandBuffers", 0), frameCall("onCommandBuffersSubmitted", 0),
                            frameCall("updateFrameData", 1), frameCall("canRender", 1),
                            frameCall("submitCommandBuffers", 1), frameCall("onCommandBuffersSubmitted", 1),
                            // Each slot refreshed its data once; the algorithm did not ask again.
                            frameCall("canRender", 0), frameCall("submitCommandBuffers", 0),
                            frameCall("onCommandBuffersSubmitted", 0), frameCall("canRender", 1),
                            frameCall("submitCommandBuffers", 1), frameCall("onCommandBuffersSubmitted", 1) }));
    ASSERT_EQ(algorithm->submissions.size(), 4u);
    // Nothing was submitted before the first frame, and an offscreen target has no image to
    // acquire, so there is nothing to wait for.
    EXPECT_THAT(algorithm->submissions[0].waits, IsEmpty());
    for (size_t i = 1; i < algorithm->submissions.size(); ++i) {
        EXPECT_EQ(algorithm->submissions[i].frame, i % 2);
        EXPECT_EQ(algorithm->submissions[i].waits,
                  std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>>{ algorithm->submissions[i - 1].signalled });
    }
    // The semaphore a frame signals is the one of its slot: submission 1 ran in slot 1.
    EXPECT_EQ(algorithm->submissions[1].signalled, algorithm->renderFinishedSemaphores[1].handle());
    // The index names the slot of the next frame: after four frames it has gone 1, 0, 1 and back
    // to 0.
    EXPECT_EQ(m_renderer->frameIndex(), 0u);

    const Brisel::RenderTarget *target = m_renderer->renderTarget(0);
    // Each layer is read back by itself, so a clear that reached just the first one would be
    // noticed.
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const std::vector<Rgba8> pixels = readRendererLayer(target->image(0), layer, 16, 12);
        EXPECT_THAT(pixels, testing::Each(Rgba8{ 0, 128, 128, 255 })) << "layer " << layer;
    }
}

// Takes one target through a new size, a size of zero, a list that counts as equal and a list that
// does not. The first changes the same target object in place; the last yields new ones.
TEST_F(RendererOffscreenTest, TargetsFollowTheirWatcherAndAnEqualListRebuildsNothing)
{
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreenEntry(m_watcher, 2) }));
    algorithm->logFrames = false;
    // The start and the frame after it use both slots, so each has refreshed its data once. The
    // refreshes seen later can then come from the resize alone.
    m_engine->running.set(true);
    runFrame();
    Brisel::RenderTarget *target = m_renderer->renderTarget(0);
    algorithm->calls.clear();
    algorithm->logFrames = true;

    // A new size re-creates the target before the frame, and both slots refresh their data.
    m_watcher->w = 20;
    m_watcher->h = 10;
    // Two frames, because the slots refresh separately: the first run after the resize updates
    // slot 0 and the second slot 1.
    runFrame();
    runFrame();
    EXPECT_EQ(target->extent, (VelGpu::Extent2D{ 20, 10 }));
    EXPECT_EQ(target->layers, 2u);
    EXPECT_EQ(algorithm->calls,
              (std::vector{ call("onRenderTargetRemoved", target), call("onRenderTargetAdded", target),
                            frameCall("updateFrameData", 0), frameCall("canRender", 0),
                            frameCall("submitCommandBuffers", 0), frameCall("onCommandBuffersSubmitted", 0),
                            frameCall("updateFrameData", 1), frameCall("canRender", 1),
                            frameCall("submitCommandBuffers", 1), frameCall("onCommandBuffersSubmitted", 1) }));

    // A minimised window re-creates nothing; rendering goes on at the old size.
    algorithm->calls.clear();
    m_watcher->w = 0;
    m_watcher->h = 0;
    runFrame();
    EXPECT_EQ(target->extent, (VelGpu::Extent2D{ 20, 10 }));
    EXPECT_THAT(algorithm->callsNamed("onRenderTargetRemoved"), IsEmpty());
    EXPECT_EQ(algorithm->callsNamed("submitCommandBuffers").size(), 1u);
    // Back to 20 by 10, the size the target still has, so no resize mixes with the checks of the
    // lists below.
    m_watcher->w = 20;
    m_watcher->h = 10;

    // Entries equal but for their layers: the program sets its targets once, nothing is rebuilt.
    algorithm->calls.clear();
    // The new entry asks for one layer where the target has two. As layers do not count in the
    // comparison, this is no change, and the target keeps both.
    algorithm->renderTargets.set({ offscreenEntry(m_watcher, 1) });
    EXPECT_THAT(algorithm->calls, IsEmpty());
    EXPECT_EQ(m_renderer->renderTarget(0), target);
    EXPECT_EQ(target->layers, 2u);

    // Another list rebuilds at once: the old targets reported removed, the new ones added.
    auto otherWatcher = std::make_shared<TestExtentWatcher>(8, 8);
    algorithm->renderTargets.set({ offscreenEntry(otherWatcher, 1) });
    Brisel::RenderTarget *rebuilt = m_renderer->renderTarget(0);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->extent, (VelGpu::Extent2D{ 8, 8 }));
    // No frame has run since the list was set, so the calls come from the assignment itself. The
    // old target serves as an address to compare and is not read.
    EXPECT_EQ(algorithm->calls,
              (std::vector{ call("onRenderTargetRemoved", target), call("onRenderTargetAdded", rebuilt) }));
    runFrame();
    // The calls were not cleared after the rebuild, yet one refresh is all there is: a single
    // frame has run, and the other slot's turn is still to come.
    EXPECT_EQ(algorithm->callsNamed("updateFrameData").size(), 1u);
}

// Follows mesh renderers as they become ready, lose their material and are destroyed, then a
// ray-tracing renderer by the same steps. The renderer keeps two lists: those it was given, and
// the registered ones, which the algorithm knows.
TEST_F(RendererOffscreenTest, MeshRenderersReachTheAlgorithmWhileTheyHaveAnEntityAMeshAndAMaterial)
{
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>());
    algorithm->calls.clear();
    Brisel::MeshRenderer *first = addMeshRendererEntity(false);
    Brisel::MeshRenderer *second = addMeshRendererEntity(true);
    // Taken while the entity lives, since it is needed as a key for removeEntity once the entity
    // is gone.
    Brisel::Entity *firstEntity = first->entity.get();

    m_renderer->addEntity(firstEntity);
    m_renderer->addMeshRenderer(first); // no mesh: not ready
    m_renderer->addMeshRenderer(second);
    first->mesh.set(&m_mesh);
    m_renderer->updateMeshRenderer(first); // still no material
    first->material.set(&m_material);
    // Now that both parts are there, this first update turns into an addition. The second update
    // and the one of the entity each reach the algorithm as an update, which gives the two at the
    // end of the list.
    m_renderer->updateMeshRenderer(first);
    m_renderer->updateMeshRenderer(first);
    m_renderer->updateEntity(firstEntity);
    EXPECT_EQ(algorithm->calls, (std::vector{ call("addMeshRenderer", second), call("addMeshRenderer", first),
                                              call("updateMeshRenderer", first), call("updateMeshRenderer", first) }));
    // The order is that of becoming ready, not of being added: `first` was given to the renderer
    // earlier but got its material later.
    EXPECT_EQ(m_renderer->registeredMeshRenderers(), (std::vector{ second, first }));

    // Losing the material takes it away; regaining it adds it again, last in order.
    algorithm->calls.clear();
    second->material.set(nullptr);
    m_renderer->updateMeshRenderer(second);
    m_renderer->updateEntity(second->entity.get()); // not registered: nothing
    second->material.set(&m_material);
    m_renderer->updateMeshRenderer(second);
    EXPECT_EQ(algorithm->calls, (std::vector{ call("removeMeshRenderer", second), call("addMeshRenderer", second) }));
    EXPECT_EQ(m_renderer->registeredMeshRenderers(), (std::vector{ first, second }));

    // Removal after destruction: the pointer is a key only.
    algorithm->calls.clear();
    m_entities.front().reset();
    m_renderer->removeMeshRenderer(first);
    m_renderer->removeEntity(firstEntity);
    EXPECT_EQ(algorithm->calls, (std::vector{ call("removeMeshRenderer", first) }));
    // The list of those given to the renderer, ready or not, has lost the destroyed one as well.
    EXPECT_EQ(m_renderer->meshRenderers(), (std::vector{ second }));
    EXPECT_THAT(m_renderer->entities(), IsEmpty());

    // Ray-tracing renderers follow the same rule.
    algorithm->calls.clear();
    // Goes on the entity of `second`, beside the mesh renderer it already has.
    auto *rayTracing = m_entities.back()->createComponent<Brisel::RayTracingRenderer>();
    rayTracing->mesh.set(&m_mesh);
    // It has a mesh but no material yet, so this call reports nothing. Of the two updates below,
    // the first becomes the addition and the second a plain update.
    m_renderer->addRayTracingRenderer(rayTracing);
    rayTracing->material.set(&m_material);
    m_renderer->updateRayTracingRenderer(rayTracing);
    m_renderer->updateRayTracingRenderer(rayTracing);
    EXPECT_EQ(algorithm->calls, (std::vector{ call("addRayTracingRenderer", rayTracing),
                                              call("updateRayTracingRenderer", rayTracing) }));

    // Releasing the scene takes every registered renderer back and forgets them all.
    algorithm->calls.clear();
    m_renderer->releaseResources();
    EXPECT_EQ(algorithm->calls,
              (std::vector{ call("removeMeshRenderer", second), call("removeRayTracingRenderer", rayTracing) }));
    EXPECT_THAT(m_renderer->meshRenderers(), IsEmpty());
    EXPECT_THAT(m_renderer->registeredMeshRenderers(), IsEmpty());
    // Releasing the scene's resources does not uninstall the algorithm.
    EXPECT_EQ(m_renderer->renderAlgorithm(), algorithm);
}

TEST_F(RendererOffscreenTest, StoppingAndRestartingTheEngineWhileFramesRunNeverWaitsForEver)
{
    // Lives in the test's body, so its limit covers the three runs but not the fixture's TearDown.
    Watchdog watchdog(std::chrono::seconds(60));
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreenEntry(m_watcher, 2) }));
    algorithm->markFramesDirty = true;
    for (int run = 0; run < 3; ++run) {
        m_engine->running.set(true);
        runFrame();
        runFrame();
        m_engine->running.set(false); // one last frame, which renders nothing
        runFrame();
    }
    // Each run renders three frames, one on starting and two by runFrame: 3 x 3 = 9.
    EXPECT_EQ(m_aspect->renderedFrames, 9);
    EXPECT_EQ(algorithm->submissions.size(), 9u);
    // Five ticks a run: the three rendered frames, the last one on stopping, and the one asked for
    // while the engine stands. 3 x 5 = 15.
    EXPECT_EQ(m_aspect->ticks, 15);
}

TEST_F(RendererOffscreenTest, AFrameTheAlgorithmDeclinesStillSignalsItsFenceAndKeepsTheChain)
{
    Watchdog watchdog(std::chrono::seconds(60));
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreenEntry(m_watcher, 1) }));
    // Set before the engine starts, so its very first frame is declined as well and the count
    // below is 1 + 4 = 5.
    algorithm->renderFrames = false;
    m_engine->running.set(true);
    for (int frame = 0; frame < 4; ++frame)
        runFrame();
    EXPECT_THAT(algorithm->submissions, IsEmpty());
    // A declined frame still counts as rendered for the aspect, although the algorithm submitted
    // nothing.
    EXPECT_EQ(m_aspect->renderedFrames, 5);

    // The first frame rendered again waits on what the declined frames signalled.
    algorithm->renderFrames = true;
    runFrame();
    runFrame();
    ASSERT_EQ(algorithm->submissions.size(), 2u);
    ASSERT_EQ(algorithm->submissions[0].waits.size(), 1u);
    // Neither of the algorithm's own semaphores has been signalled yet, as it has submitted
    // nothing. Waiting on one would never end, so the wait must be on a different semaphore.
    EXPECT_NE(algorithm->submissions[0].waits[0], algorithm->renderFinishedSemaphores[0].handle());
    EXPECT_NE(algorithm->submissions[0].waits[0], algorithm->renderFinishedSemaphores[1].handle());
    // From the second submission on, the usual chain holds again: each waits for what the
    // algorithm signalled before it.
    EXPECT_EQ(algorithm->submissions[1].waits,
              std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>>{ algorithm->submissions[0].signalled });
}

TEST_F(RendererOffscreenTest, DeferredObjectsGoOnceBothSlotsCompletedEvenWhenNoFrameIsMarkedForUpdate)
{
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreenEntry(m_watcher, 1) }));
    m_engine->running.set(true);
    for (int frame = 0; frame < 3; ++frame)
        runFrame(); // both slots have refreshed their data: no slot is marked any more

    VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter();
    ASSERT_NE(deleter, nullptr);
    VelGpu::Buffer buffer = m_renderer->device()->createBuffer(
            { .label = "released", .size = 64, .usage = VelGpu::BufferUsageFlagBits::UniformBufferBit });
    // The buffer is moved into the bin on the next line; the copied handle is what remains to ask
    // whether it still exists.
    const VelGpu::Handle<VelGpu::Buffer_t> handle = buffer.handle();
    deleter->currentBin().buffers.push_back(std::move(buffer));

    runFrame();
    EXPECT_TRUE(exists(handle)); // the frame that released it may still be in flight
    // The buffer was released ahead of a frame in slot 0. These two frames use slot 1 and then
    // slot 0 again, and by the time that slot has come round the buffer must be gone.
    runFrame();
    runFrame();
    EXPECT_FALSE(exists(handle));
    // Counted since the installation: one refresh for each slot over seven frames. The buffer
    // therefore went without any slot being marked for update.
    EXPECT_EQ(algorithm->callsNamed("updateFrameData").size(), 2u);
}

TEST_F(RendererOffscreenTest, DestroyingTheRendererWithAnAlgorithmInstalledReleasesEverything)
{
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreenEntry(m_watcher, 2) }));
    algorithm->logFrames = false;
    // The algorithm is destroyed together with the engine, and its own list of calls with it. This
    // list outlives both and receives the last calls.
    std::vector<AlgorithmCall> finalCalls;
    algorithm->logOnDestruction = &finalCalls;
    m_engine->running.set(true);
    runFrame();
    Brisel::RenderTarget *target = m_renderer->renderTarget(0);
    // Both the target and its image go with the engine, so the handle has to be taken beforehand.
    const VelGpu::Handle<VelGpu::Texture_t> image = target->image(0).handle();
    algorithm->calls.clear();

    m_engine.reset();
    // The same order as on replacement, without the removal of mesh renderers, as none were added
    // here.
    EXPECT_EQ(finalCalls, (std::vector{ call("releaseSceneResources"), call("onRenderTargetRemoved", target),
                                        call("releaseResources"), call("destroyFrameSemaphores") }));
    EXPECT_FALSE(exists(image));

    // A second renderer, on another device, made and destroyed after the first on this thread.
    buildEngine(createDevice());
    // The old pointer died with the first engine and is replaced before it is used again.
    algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreenEntry(m_watcher, 1) }));
    m_engine->running.set(true);
    runFrame();
    EXPECT_EQ(algorithm->submissions.size(), 2u);
    // Resources kept for each thread must be there again for the second renderer, though the first
    // one used and gave up its own on this same thread.
    EXPECT_NE(m_renderer->threadResourceDeleter(), nullptr);
    EXPECT_NE(m_renderer->threadUploadResources(), nullptr);
}

// Takes away one condition for rendering at a time: first a running engine without targets, then a
// target with the engine stopped.
TEST_F(RendererOffscreenTest, WithoutTargetsOrWhileTheEngineStandsNoFrameIsRendered)
{
    auto *algorithm = install(std::make_unique<TestRenderAlgorithm>());
    m_engine->running.set(true);
    runFrame();
    // Starting and runFrame each tick, and neither tick renders.
    EXPECT_EQ(m_aspect->ticks, 2);
    EXPECT_EQ(m_aspect->renderedFrames, 0);
    EXPECT_THAT(algorithm->submissions, IsEmpty());

    algorithm->renderTargets.set({ offscreenEntry(m_watcher, 1) });
    // The target is there now, so the stopped engine is the one reason left for refusing the
    // frame.
    m_engine->running.set(false);
    EXPECT_FALSE(m_renderer->prepareFrame());
    // Called although prepareFrame refused: it has to return without submitting anything or moving
    // on to the other slot.
    m_renderer->render();
    EXPECT_THAT(algorithm->submissions, IsEmpty());
    EXPECT_EQ(m_renderer->frameIndex(), 0u);
}

TEST_F(RendererOffscreenTest, TheRendererReportsWhatItsDeviceEnabledAndKnowsNoResourceYet)
{
    EXPECT_FALSE(m_renderer->supportsAccelerationStructures());
    // With no target installed there is no window to take a scale from, and the factor is 1.
    EXPECT_EQ(m_renderer->scaleFactor(), 1.0f);
    EXPECT_EQ(m_renderer->textureResource(nullptr), nullptr);
    EXPECT_EQ(m_renderer->objectName, "Brisel Vulkan Renderer");
    EXPECT_EQ(m_renderer->queue()->handle(), m_renderer->device()->queues().front().handle());
    // On an adapter without the feature the test ends here, having checked just the device that
    // did not enable it.
    if (!m_adapter->features().accelerationStructure)
        return; // the adapter offers nothing to enable
    VelGpu::DeviceOptions options;
    options.requestedFeatures = deviceFeatures(m_adapter->features());
    options.requestedFeatures.accelerationStructure = true;
    // Builds a new engine on a device with the feature enabled, and m_renderer then refers to that
    // engine's renderer. The earlier one, on the same adapter, said false, so the answer follows
    // what the device enabled and not what the adapter offers.
    buildEngine(m_adapter->createDevice(options));
    EXPECT_TRUE(m_renderer->supportsAccelerationStructures());
}

} // namespace
} // namespace OkrelTest
