// Models as users have them, opened through the renderer: textures found where model viewers find
// them, embedded and masked ones, checked on the whole drawn image; and the import on its worker
// thread, held at its reads by the test, superseded, abandoned and deep.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <renderer/brisel/brisel_renderer.h>
#include <renderer/brisel/mesh_loader.h>
#include <renderer/brisel/model_io_system.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/core/entity.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/render_trackers.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/texture.h>
#include <Brisel/spatial/triangle_bounding_volume.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace TavTest {
namespace {

class ModelLoadingTest : public BuiltBriselRendererTest
{
protected:
    void SetUp() override
    {
        BuiltBriselRendererTest::SetUp();
        if (!HasFatalFailure())
            showModelOnly();
    }

    // The model drawn from in front, filling most of the view.
    OkrelTest::Image show(const std::filesystem::path &model)
    {
        m_renderer->loadModel(model);
        m_camera.position.set(glm::vec3(0.0f, 0.0f, 3.0f));
        m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
        m_camera.setUpVector(glm::vec3(0.0f, 1.0f, 0.0f));
        m_renderer->updateCameraView();
        m_renderer->updateCameraProjection();
        runFrames(3);
        return capture();
    }

    std::string write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        return m_folder.write(name, std::string(bytes.begin(), bytes.end())).string();
    }

    size_t reportsOf(const std::string &key, bool value) const
    {
        size_t count = 0;
        for (const Report &report : m_reports)
            count += report.key == key && std::any_cast<bool>(report.value) == value;
        return count;
    }

    OkrelTest::ModelFolder m_folder;
};

constexpr OkrelTest::ImageTolerance tolerance{ 3, 6 };

// Far more than an import of the tests' small files or a cancel takes, far less than ReadGate holds
// a read that should never have been made.
constexpr std::chrono::seconds importBound{ 10 };

bool waitFor(const std::function<bool()> &condition, std::chrono::steady_clock::duration bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Holds the reads of one model file as a slow disk would, until the import is cancelled: a read
// begun before the cancel goes on then (the import must stop before the next one). A read begun
// after the cancel is a fault: it is counted and, of the held file, held for holdBound, longer
// than any test waits. Reads of the import's other files after the cancel are counted too.
class ReadGate
{
public:
    explicit ReadGate(std::filesystem::path file)
        : m_state(std::make_shared<State>())
    {
        m_state->file = std::move(file);
        tav::brisel::Private::setModelReadHook(
                [state = m_state](const std::filesystem::path &read, const std::atomic<bool> *cancelled) {
                    if (read == state->file)
                        state->hold(cancelled);
                    else if (cancelled && cancelled->load())
                        ++state->readsAfterCancel;
                });
    }
    ~ReadGate() { tav::brisel::Private::setModelReadHook({}); }
    ReadGate(const ReadGate &) = delete;
    ReadGate &operator=(const ReadGate &) = delete;

    // Until a read of the file waits at the gate.
    bool waitUntilHeld() const
    {
        return waitFor([this] { return m_state->waiting.load() > 0; }, importBound);
    }
    int readsAfterCancel() const { return m_state->readsAfterCancel.load(); }
    bool timedOut() const { return m_state->timedOut.load(); }

private:
    static constexpr std::chrono::seconds holdBound{ 20 };

    struct State {
        std::filesystem::path file;
        std::atomic<int> waiting{ 0 };
        std::atomic<int> readsAfterCancel{ 0 };
        std::atomic<bool> timedOut{ false };

        void hold(const std::atomic<bool> *cancelled)
        {
            const auto isCancelled = [cancelled] { return cancelled && cancelled->load(); };
            const bool afterCancel = isCancelled();
            if (afterCancel)
                ++readsAfterCancel;
            ++waiting;
            const auto deadline = std::chrono::steady_clock::now() + holdBound;
            while (afterCancel || !isCancelled()) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    timedOut = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --waiting;
        }
    };

    std::shared_ptr<State> m_state;
};

TEST_F(ModelLoadingTest, TexturesNamedTheWaysExportersWriteThemAreDrawn)
{
    write("textures/tex.png", OkrelTest::quadTexturePng());
    m_folder.write("parent/model/quad.mtl", OkrelTest::texturedQuadMtl("../../textures/tex.png"));
    write("dot/tex.png", OkrelTest::quadTexturePng());
    m_folder.write("dot/quad.mtl", OkrelTest::texturedQuadMtl(".\\tex.png"));
    write("drive/tex.png", OkrelTest::quadTexturePng());
    m_folder.write("drive/quad.mtl", OkrelTest::texturedQuadMtl("D:\\work\\tex.png"));
    m_folder.write("missing/quad.mtl", OkrelTest::texturedQuadMtl("tex.png"));
    for (const char *folder : { "parent/model", "dot", "drive", "missing" })
        m_folder.write(std::string(folder) + "/quad.obj", OkrelTest::texturedQuadObj());

    for (const char *folder : { "parent/model", "dot", "drive" }) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(OkrelTest::matchesExpectedImage(show(m_folder.path() / folder / "quad.obj"),
                                                    "renderer/brisel/expected/model_textured_quad_obj.png", tolerance));
    }
    // Without its texture the square looks otherwise: the comparison sees the texture.
    EXPECT_FALSE(OkrelTest::matchesExpectedImage(show(m_folder.path() / "missing/quad.obj"),
                                                 "renderer/brisel/expected/model_textured_quad_obj.png", tolerance));
}

TEST_F(ModelLoadingTest, EmbeddedAndMaskedTexturesAreDrawn)
{
    const auto glb = m_folder.write("quad.glb", OkrelTest::texturedQuadGlb(OkrelTest::quadTexturePng()));
    EXPECT_TRUE(OkrelTest::matchesExpectedImage(show(glb), "renderer/brisel/expected/model_textured_quad_gltf.png", tolerance));

    // The green and white texels are cut out: the background shows through them.
    write("masked.png", OkrelTest::quadTexturePng({ 255, 0, 255, 100 }));
    const auto masked = m_folder.write("masked.gltf", OkrelTest::texturedQuadGltf("masked.png", "MASK"));
    EXPECT_TRUE(OkrelTest::matchesExpectedImage(show(masked), "renderer/brisel/expected/model_masked_quad_gltf.png", tolerance));
}

TEST_F(ModelLoadingTest, TheImportRunsBesideTheCallerAndASupersededImportsThreadEnds)
{
    const auto held = m_folder.write("held.obj", OkrelTest::boxObj(glm::vec3(-1.0f), glm::vec3(1.0f)));
    const auto small = m_folder.write("small.glb", OkrelTest::texturedQuadGlb(OkrelTest::quadTexturePng()));
    ReadGate gate(held);

    m_renderer->startModelLoad(held);
    // The caller has control back while the import waits at its read.
    ASSERT_TRUE(gate.waitUntilHeld()) << "the import never read its file";
    EXPECT_EQ(runningModelImports(), 1u);
    EXPECT_FALSE(m_renderer->finishModelLoad());
    runFrames(2);

    std::atomic<int> wakes{ 0 };
    m_renderer->startModelLoad(small, [&wakes] { ++wakes; });
    ASSERT_TRUE(waitFor([this] { return m_renderer->finishModelLoad(); }, importBound)) << "the second import never ended";
    // Nothing let the held read go but the cancel: the superseded import stopped there.
    ASSERT_TRUE(waitFor([this] { return runningModelImports() == 0; }, importBound))
            << "the superseded import's thread is still running";
    EXPECT_EQ(gate.readsAfterCancel(), 0) << "the superseded import went on reading";
    EXPECT_FALSE(gate.timedOut());
    EXPECT_EQ(wakes.load(), 1);
    ASSERT_NE(m_renderer->model(), nullptr);
    EXPECT_EQ(m_renderer->drawnVertices, 6u);
    EXPECT_EQ(m_renderer->contentMode, tav::brisel::StereoRenderAlgorithm::Model);
    // Each load began and ended once: the superseded one ended when the second began.
    EXPECT_EQ(reportsOf("is_loading", true), 2u);
    EXPECT_EQ(reportsOf("is_loading", false), 2u);
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(m_renderer->finishModelLoad());
    EXPECT_EQ(m_renderer->drawnVertices, 6u);
}

// A texture image is read as the model file is, where a cancel sees it: a large one takes half a
// second to decode, several of them on a node many seconds.
TEST_F(ModelLoadingTest, AnImportCancelledAtATextureReadReadsAndDecodesNothingMore)
{
    // The opacity image is read first, then the colour image.
    write("mask.png", OkrelTest::quadTexturePng({ 255, 0, 255, 100 }));
    write("tex.png", OkrelTest::quadTexturePng());
    m_folder.write("quad.mtl", OkrelTest::texturedQuadMtl("tex.png", "map_d mask.png\n"));
    const auto textured = m_folder.write("quad.obj", OkrelTest::texturedQuadObj());
    const auto small = m_folder.write("small.glb", OkrelTest::texturedQuadGlb(OkrelTest::quadTexturePng()));
    {
        ReadGate gate(m_folder.path() / "mask.png");
        m_renderer->startModelLoad(textured);
        ASSERT_TRUE(gate.waitUntilHeld()) << "the texture was read where no cancel sees it";
        m_renderer->startModelLoad(small);
        ASSERT_TRUE(waitFor([this] { return m_renderer->finishModelLoad(); }, importBound)) << "the second import never ended";
        ASSERT_TRUE(waitFor([this] { return runningModelImports() == 0; }, importBound))
                << "the superseded import's thread is still running";
        EXPECT_EQ(gate.readsAfterCancel(), 0) << "the superseded import read on";
        EXPECT_FALSE(gate.timedOut());
        EXPECT_EQ(m_renderer->drawnVertices, 6u);
    }
    // Not held, the same model imports with both images.
    m_renderer->loadModel(textured);
    ASSERT_NE(m_renderer->model(), nullptr);
    std::set<std::string> loaded;
    for (const auto &child : static_cast<VelFoundation::Object &>(*m_renderer->model()).children())
        if (const auto *texture = dynamic_cast<const Brisel::Texture *>(child.get());
            texture && texture->status.get() == Brisel::Texture::Loaded)
            loaded.insert(std::filesystem::path(texture->sourcePath.get()).filename().string());
    EXPECT_EQ(loaded, (std::set<std::string>{ "mask.png", "tex.png" }));
}

TEST_F(ModelLoadingTest, AnImageOpenedDuringAnImportAbandonsItAndTheRendererGoesAwayDuringAnImportAtOnce)
{
    const auto held = m_folder.write("held.obj", OkrelTest::boxObj(glm::vec3(-1.0f), glm::vec3(1.0f)));
    write("photo.png", OkrelTest::quadTexturePng());
    ReadGate gate(held);
    m_renderer->startModelLoad(held);
    ASSERT_TRUE(gate.waitUntilHeld()) << "the import never read its file";
    m_renderer->showImage(m_folder.path() / "photo.png");
    EXPECT_EQ(reportsOf("is_loading", false), 1u);
    ASSERT_TRUE(waitFor([this] { return runningModelImports() == 0; }, importBound))
            << "the abandoned import's thread is still running";
    EXPECT_FALSE(m_renderer->finishModelLoad());
    EXPECT_EQ(m_renderer->model(), nullptr);
    EXPECT_EQ(m_renderer->contentMode, tav::brisel::StereoRenderAlgorithm::Image);
    EXPECT_EQ(gate.readsAfterCancel(), 0) << "the abandoned import went on reading";

    // Going away during an import stops it where it reads and waits only for that.
    m_renderer->startModelLoad(held);
    ASSERT_TRUE(gate.waitUntilHeld()) << "the second import never read its file";
    const auto before = std::chrono::steady_clock::now();
    m_renderer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, importBound) << "the renderer waited for the import";
    EXPECT_EQ(gate.readsAfterCancel(), 0) << "the import went on reading after the renderer went";
    EXPECT_FALSE(gate.timedOut());
}

// One mesh whose picking tree is built beside the window, several times the size that is.
OkrelTest::GltfMesh wallMesh()
{
    OkrelTest::GltfMesh wall;
    constexpr int columns = 400, rows = 300;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const float x = -1.0f + 2.0f * float(column) / columns, y = -1.0f + 2.0f * float(row) / rows;
            const float x1 = x + 2.0f / columns, y1 = y + 2.0f / rows;
            wall.positions.insert(wall.positions.end(),
                                  { { x, y, 0 }, { x1, y, 0 }, { x1, y1, 0 }, { x, y, 0 }, { x1, y1, 0 }, { x, y1, 0 } });
        }
    }
    return wall;
}

// An object of a model that notes which thread destroys it, and holds that thread until the test
// lets it go: a model freed on the window's thread would hold the hand-over.
class DestructionProbe : public VelFoundation::Object
{
public:
    struct State {
        std::atomic<bool> released{ false };
        std::atomic<bool> timedOut{ false };
        std::atomic<bool> destroyed{ false };
        std::thread::id thread;
    };

    explicit DestructionProbe(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    ~DestructionProbe() override
    {
        m_state->thread = std::this_thread::get_id();
        m_state->timedOut = !waitFor([this] { return m_state->released.load(); }, std::chrono::seconds(5));
        m_state->destroyed = true;
    }

private:
    std::shared_ptr<State> m_state;
};

TEST_F(ModelLoadingTest, AReplacedModelIsFreedBesideTheWindowWhileItsPickingMayStillBeBuilt)
{
    const auto small = m_folder.write("small.glb", OkrelTest::texturedQuadGlb(OkrelTest::quadTexturePng()));
    const auto trackedResources = [this] {
        const Brisel::RenderAspect &aspect = *m_renderer->renderAspect();
        return std::vector<size_t>{ aspect.tracker<Brisel::Buffer>()->trackedObjects().size(),
                                    aspect.tracker<Brisel::Texture>()->trackedObjects().size(),
                                    aspect.tracker<Brisel::Mesh>()->trackedObjects().size(),
                                    aspect.tracker<Brisel::Material>()->trackedObjects().size(),
                                    aspect.tracker<Brisel::ShaderProgram>()->trackedObjects().size() };
    };
    m_renderer->loadModel(small);
    runFrames(2);
    const std::vector<size_t> resourcesOfOne = trackedResources();

    m_renderer->loadModel(m_folder.write("wall.gltf", OkrelTest::gltfDocument({ wallMesh() }, { { 0 } }, {}, { 0 })));
    ASSERT_NE(m_renderer->model(), nullptr);
    runFrames(1);
    auto probe = std::make_shared<DestructionProbe::State>();
    static_cast<VelFoundation::Object &>(*m_renderer->model()).createChild<DestructionProbe>(probe);
    const bool building = !tav::brisel::MeshLoader::pickingReady(*m_renderer->model());

    m_renderer->startModelLoad(small);
    ASSERT_TRUE(waitFor([this] { return m_renderer->finishModelLoad(); }, importBound)) << "the second import never ended";
    EXPECT_FALSE(probe->destroyed.load()) << "the replaced model was freed before the hand-over returned";
    probe->released = true;
    ASSERT_TRUE(waitFor([this] { return runningModelImports() == 0; }, importBound))
            << "the replaced model is still being freed";
    ASSERT_TRUE(probe->destroyed.load());
    EXPECT_NE(probe->thread, std::this_thread::get_id()) << "the window's thread freed the replaced model";
    EXPECT_FALSE(probe->timedOut.load());
    // The renderer let go of the replaced model's resources when it took it out.
    runFrames(2);
    EXPECT_EQ(trackedResources(), resourcesOfOne);
    // Which of the two the case met, in test-results/<test>.xml.
    RecordProperty("replacedModelPicking", building ? "still being built" : "built already");
}

TEST_F(ModelLoadingTest, ALargeModelsPickingAsksForOneFrameOnceItIsBuilt)
{
    const OkrelTest::GltfMesh wall = wallMesh();
    ASSERT_GE(wall.positions.size() / 3, 4 * Brisel::TriangleBoundingVolume::backgroundBuildTriangles);
    std::atomic<int> wakes{ 0 };
    m_renderer->setFrameWake([&wakes] { ++wakes; });
    size_t framesAskedForLater = 0;
    // The frames asked for while the model's buffers wait for their data (their memory is faulted
    // in beside the window) are theirs, not the trees'.
    const Brisel::BufferStorage &buffers = m_renderer->renderAspect()->renderer()->bufferStorage();
    m_renderer->aspectEngine().frameDueAt.connect([&framesAskedForLater, &buffers](auto) {
        if (!buffers.fillsPending())
            ++framesAskedForLater;
    });

    m_renderer->loadModel(m_folder.write("wall.gltf", OkrelTest::gltfDocument({ wall }, { { 0 } }, {}, { 0 })));
    ASSERT_NE(m_renderer->model(), nullptr);
    // However long the trees take, the window draws nothing more for them meanwhile...
    int framesWhileBuilding = 0;
    const auto deadline = std::chrono::steady_clock::now() + importBound;
    while (!tav::brisel::MeshLoader::pickingReady(*m_renderer->model()) && std::chrono::steady_clock::now() < deadline) {
        framesWhileBuilding += 1;
        runFrames(1);
        EXPECT_FALSE(m_renderer->aspectEngine().updatePending());
    }
    ASSERT_TRUE(tav::brisel::MeshLoader::pickingReady(*m_renderer->model())) << "the picking was never built";
    EXPECT_EQ(framesAskedForLater, 0u) << "after " << framesWhileBuilding << " frames during the build";
    // ...and asks for one frame once they are built.
    ASSERT_TRUE(waitFor([&wakes] { return wakes.load() > 0; }, importBound)) << "the built picking asked for no frame";
    EXPECT_EQ(wakes.load(), 1);
    m_renderer->setFrameWake({});
}

// The first model asked for comes first: while it loads into a view that shows nothing but the
// background, the frames asked for draw nothing, and its large picking trees are built only once a
// frame drawn with it is on screen, not beside that frame's drawing. The model opened next is no
// first: the view keeps drawing while it loads.
TEST_F(ModelLoadingTest, TheFirstModelsFrameComesBeforeItsPickingAndNoFrameIsDrawnWhileItLoads)
{
    const Brisel::Renderer &renderer = *m_renderer->renderAspect()->renderer();
    const std::filesystem::path wall = m_folder.write("wall.gltf", OkrelTest::gltfDocument({ wallMesh() }, { { 0 } }, {}, { 0 }));
    for (const bool first : { true, false }) {
        SCOPED_TRACE(first ? "the first model" : "the model after it");
        std::atomic<bool> imported{ false };
        m_renderer->startModelLoad(wall, [&imported] { imported = true; });
        const uint64_t submittedAtStart = renderer.submittedFrames();
        runFrames(3);
        ASSERT_TRUE(waitFor([&imported] { return imported.load(); }, importBound)) << "the import never ended";
        runFrames(2);
        if (first) {
            EXPECT_EQ(renderer.submittedFrames(), submittedAtStart) << "frames of the background alone were drawn";
        } else {
            EXPECT_GT(renderer.submittedFrames(), submittedAtStart) << "the model shown was not drawn meanwhile";
        }

        ASSERT_TRUE(m_renderer->finishModelLoad());
        const Brisel::Entity &model = *m_renderer->model();
        const uint64_t handedOver = renderer.submittedFrames();
        EXPECT_TRUE(tav::brisel::MeshLoader::pickingWaitsToStart(model)) << "the trees were started before the frame";
        // The model's buffers may take frames to get their data; until a frame with the model is
        // on screen, the trees wait.
        const auto deadline = std::chrono::steady_clock::now() + importBound;
        while (renderer.shownFrames() <= handedOver && std::chrono::steady_clock::now() < deadline) {
            EXPECT_TRUE(tav::brisel::MeshLoader::pickingWaitsToStart(model));
            EXPECT_FALSE(tav::brisel::MeshLoader::pickingReady(model));
            runFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GT(renderer.shownFrames(), handedOver) << "no frame with the model was shown";
        EXPECT_FALSE(tav::brisel::MeshLoader::pickingWaitsToStart(model)) << "the shown frame started no tree";
        ASSERT_TRUE(waitFor([&] { return tav::brisel::MeshLoader::pickingReady(model); }, importBound))
                << "the trees were never built";
    }
}

TEST_F(ModelLoadingTest, AFailedImportEndsTheLoadAndThrows)
{
    m_renderer->startModelLoad(m_folder.path() / "missing.obj");
    m_renderer->loadModel(m_folder.write("first.glb", OkrelTest::texturedQuadGlb(OkrelTest::quadTexturePng())));
    m_renderer->startModelLoad(m_folder.path() / "missing.obj");
    bool threw = false;
    for (int i = 0; i < 400 && !threw; ++i) {
        try {
            if (m_renderer->finishModelLoad())
                break;
        } catch (const std::runtime_error &error) {
            threw = true;
            EXPECT_THAT(error.what(), testing::StartsWith("Failed to load mesh: "));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(m_renderer->model(), nullptr);
    EXPECT_EQ(reportsOf("is_loading", true), reportsOf("is_loading", false));
}

TEST_F(ModelLoadingTest, ANodeChainEighteenThousandDeepIsImported)
{
    constexpr int depth = 18000;
    std::vector<OkrelTest::GltfNode> nodes(depth);
    for (int i = 0; i + 1 < depth; ++i)
        nodes[i].children = { i + 1 };
    nodes.back().mesh = 0;
    const OkrelTest::GltfMesh triangle{ { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, {}, -1 };
    m_renderer->loadModel(m_folder.write("deep.gltf", OkrelTest::gltfDocument({ triangle }, nodes, {}, { 0 })));
    ASSERT_NE(m_renderer->model(), nullptr);
    EXPECT_EQ(m_renderer->drawnVertices, 3u);
}

} // namespace
} // namespace TavTest
