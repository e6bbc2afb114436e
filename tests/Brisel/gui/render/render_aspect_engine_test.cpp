// The render aspect in an engine as the program sets it up: the spatial aspect first, then the
// render aspect, frames rendered offscreen on lavapipe, and a shutdown that lets go of the scene
// before the renderer goes.
#include "renderer_fixture.h"

#include <wait_until.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/render_target_choices.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>
#include <Brisel/spatial/spatial_aspect.h>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace OkrelTest {
namespace {

class RenderAspectEngineTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        // The fixture's engine stands the renderer in for the aspect; this one has the real aspects.
        m_engine.reset();
        m_aspect = nullptr;
        m_engine = std::make_unique<Brisel::AspectEngine>();
        m_engine->registerAspect(std::make_unique<Brisel::SpatialAspect>());
        m_renderAspect = static_cast<Brisel::RenderAspect *>(
                m_engine->registerAspect(std::make_unique<Brisel::RenderAspect>(createDevice())));
        m_renderer = m_renderAspect->renderer();
    }

    Brisel::RenderAspect *m_renderAspect = nullptr;
};

TEST_F(RenderAspectEngineTest, FramesRenderOffscreenAndShutdownLetsGoOfTheSceneBeforeTheRenderer)
{
    // Resources outlive the engine, as the application's own objects may.
    auto vertices = std::make_unique<Brisel::Buffer>(std::vector<uint8_t>(36));
    vertices->usage.set(VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::VertexBufferBit);
    auto uniforms = std::make_unique<Brisel::Buffer>(std::vector<uint8_t>(64));
    uniforms->usage.set(VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::UniformBufferBit);
    auto texture = std::make_unique<Brisel::Texture2D>();
    auto program = std::make_unique<Brisel::SpirVShaderProgram>();
    auto mesh = std::make_unique<Brisel::Mesh>();
    mesh->vertexBuffers.set({ vertices.get() });
    auto material = std::make_unique<Brisel::Material>();
    material->shaderProgram.set(program.get());
    material->textures.set({ { 0, 1, texture.get() } });
    material->uniformBuffers.set({ { 0, 0, 0, uniforms.get() } });

    auto root = std::make_unique<Brisel::Entity>();
    auto *meshRenderer = root->createChild<Brisel::Entity>()->createComponent<Brisel::MeshRenderer>();
    meshRenderer->mesh.set(mesh.get());
    meshRenderer->material.set(material.get());

    auto watcher = std::make_shared<TestExtentWatcher>(16, 12);
    auto algorithm = std::make_unique<TestRenderAlgorithm>(std::vector<Brisel::RenderTargetRef>{
            { .kind = Brisel::RenderTargetRef::Offscreen, .surface = {}, .extentWatcher = watcher, .layers = 2,
              .flags = Brisel::RenderTargetRef::TransferSource } });
    algorithm->clearColor = { { 0.0f, 0.5f, 0.5f, 1.0f } };
    algorithm->logFrames = false;
    std::vector<AlgorithmCall> finalCalls;
    algorithm->logOnDestruction = &finalCalls;
    TestRenderAlgorithm *installed = algorithm.get();
    EXPECT_EQ(m_renderAspect->setRenderAlgorithm(std::move(algorithm)), nullptr);
    EXPECT_EQ(m_renderAspect->renderAlgorithm(), installed);

    m_engine->setRootEntity(std::move(root));
    m_engine->running.set(true); // the first frame runs at once
    runFrame();
    runFrame();

    EXPECT_EQ(installed->submissions.size(), 3u);
    EXPECT_EQ(m_renderer->meshRenderers(), std::vector{ meshRenderer });
    EXPECT_EQ(m_renderAspect->dirtyMask(), 0u);
    const Brisel::RenderTarget *target = m_renderer->renderTarget(0);
    ASSERT_NE(target, nullptr);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        EXPECT_THAT(readRendererLayer(target->image(0), layer, 16, 12), testing::Each(Rgba8{ 0, 128, 128, 255 }))
                << "layer " << layer;
    }

    EXPECT_THAT(installed->callsNamed("addMeshRenderer"), testing::ElementsAre(call("addMeshRenderer", meshRenderer)));

    // The engine unsets the root before it destroys its aspects: the algorithm hears of the scene
    // going before the renderer uninstalls it.
    installed->calls.clear();
    m_engine.reset();
    m_renderer = nullptr;
    ASSERT_FALSE(finalCalls.empty());
    EXPECT_EQ(finalCalls.front(), call("removeMeshRenderer", meshRenderer));
    EXPECT_THAT(finalCalls, testing::Contains(call("releaseSceneResources")));

    // Nothing listens to the resources any more: their changes and their destruction reach no
    // tracker of the aspect that is gone.
    vertices->changed.emit(vertices.get());
    material->changed.emit(material.get());
    mesh.reset();
    material.reset();
    texture.reset();
}

// A frame that waits for a new large buffer's memory to be faulted in is tried again soon rather than
// after the usual pause, so that the model's first frame follows the fill at once; once the fill is
// over, the frame is drawn.
TEST_F(RenderAspectEngineTest, AFrameWaitingForABuffersMemoryIsTriedAgainSoon)
{
    auto vertices = std::make_unique<Brisel::Buffer>(std::vector<uint8_t>(Brisel::BufferStorage::prefaultBytes + 36));
    vertices->usage.set(VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::VertexBufferBit);
    auto program = std::make_unique<Brisel::SpirVShaderProgram>();
    auto mesh = std::make_unique<Brisel::Mesh>();
    mesh->vertexBuffers.set({ vertices.get() });
    auto material = std::make_unique<Brisel::Material>();
    material->shaderProgram.set(program.get());
    auto root = std::make_unique<Brisel::Entity>();
    auto *meshRenderer = root->createChild<Brisel::Entity>()->createComponent<Brisel::MeshRenderer>();
    meshRenderer->mesh.set(mesh.get());
    meshRenderer->material.set(material.get());

    auto algorithm = std::make_unique<TestRenderAlgorithm>(std::vector<Brisel::RenderTargetRef>{
            { .kind = Brisel::RenderTargetRef::Offscreen, .surface = {}, .extentWatcher = std::make_shared<TestExtentWatcher>(16, 12),
              .layers = 2, .flags = Brisel::RenderTargetRef::TransferSource } });
    algorithm->logFrames = false;
    TestRenderAlgorithm *installed = algorithm.get();
    m_renderAspect->setRenderAlgorithm(std::move(algorithm));

    // The fill waits until the frames have been looked at; it is let go of when the test ends, however.
    struct Release {
        std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
        ~Release() { released->store(true); }
    } const fill;
    m_renderer->bufferStorage().beforePrefaultBand = [released = fill.released] {
        while (!released->load())
            std::this_thread::yield();
    };
    using Clock = Brisel::AspectEngine::Clock;
    const Clock::time_point now = Clock::now();
    m_engine->setTimeSource([now] { return now; });
    std::vector<Clock::duration> retries;
    m_engine->frameDueAt.connect([&retries, now](Clock::time_point due) { retries.push_back(due - now); });

    // Frames on demand, as the program draws them: a retry is asked for at its time.
    m_engine->framesOnDemand.set(true);
    m_engine->setRootEntity(std::move(root));
    m_engine->running.set(true); // the first frame runs at once: it starts the fill and waits for it
    EXPECT_TRUE(m_renderer->bufferStorage().fillsPending());
    EXPECT_TRUE(installed->submissions.empty());
    EXPECT_THAT(retries, testing::ElementsAre(Brisel::RenderAspect::fillRetryDelay));

    fill.released->store(true);
    EXPECT_TRUE(waitUntil([&] {
        runFrame();
        return !installed->submissions.empty();
    }, std::chrono::seconds(30))) << "no frame was drawn after the fill";
    EXPECT_FALSE(m_renderer->bufferStorage().fillsPending());
    EXPECT_THAT(retries, testing::Each(Brisel::RenderAspect::fillRetryDelay));
    m_renderer->bufferStorage().beforePrefaultBand = {};
}

} // namespace
} // namespace OkrelTest
