// Models as users have them, opened through the renderer: textures found where model viewers find
// them, embedded and masked ones, checked on the whole drawn image; and the import on its worker
// thread, superseded, abandoned and deep.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <renderer/brisel/brisel_renderer.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/core/entity.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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

TEST_F(ModelLoadingTest, TheImportRunsOffTheCallersThreadAndALaterOpenSupersedesIt)
{
    OkrelTest::writeGridObj(m_folder.path() / "large.obj", 400000);
    const auto small = m_folder.write("small.glb", OkrelTest::texturedQuadGlb(OkrelTest::quadTexturePng()));

    m_renderer->startModelLoad(m_folder.path() / "large.obj");
    // The call returns at once; frames go on while the import runs.
    EXPECT_FALSE(m_renderer->finishModelLoad());
    runFrames(2);
    EXPECT_EQ(m_renderer->model(), nullptr);

    std::atomic<int> wakes{ 0 };
    m_renderer->startModelLoad(small, [&wakes] { ++wakes; });
    while (!m_renderer->finishModelLoad())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

TEST_F(ModelLoadingTest, AnImageOpenedDuringAnImportAbandonsItAndTheRendererCanGoAtAnyTime)
{
    OkrelTest::writeGridObj(m_folder.path() / "large.obj", 400000);
    write("photo.png", OkrelTest::quadTexturePng());
    m_renderer->startModelLoad(m_folder.path() / "large.obj");
    m_renderer->showImage(m_folder.path() / "photo.png");
    EXPECT_EQ(reportsOf("is_loading", false), 1u);
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(m_renderer->finishModelLoad());
    }
    EXPECT_EQ(m_renderer->model(), nullptr);
    EXPECT_EQ(m_renderer->contentMode, tav::brisel::StereoRenderAlgorithm::Image);

    // Going away during an import stops it.
    m_renderer->startModelLoad(m_folder.path() / "large.obj");
    m_renderer.reset();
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
