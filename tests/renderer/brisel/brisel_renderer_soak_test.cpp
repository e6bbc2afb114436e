// Hundreds of frames of a user switching between models, images and videos: no validation message,
// no sanitizer finding, GPU objects that stop growing, and a renderer destroyed with frames in
// flight.
#include "brisel_renderer_fixture.h"
#include "model_files.h"
#include "stereo_render_frame_fixture.h"

#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>

#include <stb_image_write.h>

namespace TavTest {
namespace {

// Drives one renderer through repeated changes of model, image, video and display settings,
// drawing frames after each change so that every switch happens while earlier frames may still be
// in use. The helpers write the media into the test's folder, and pipelineObjects() supplies the
// counts that the test compares between an early round and the last one.
class SoakTest : public BriselRendererTest
{
protected:
    std::filesystem::path writeImage(const std::string &name, int width, int height)
    {
        const std::filesystem::path path = m_folder.path() / name;
        std::vector<uint8_t> texels(size_t(width) * height * 4);
        // The bytes wrap modulo 256, so the pattern, alpha included, repeats every 64 pixels.
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t(i * 7);
        // stb returns 0 on failure; throwing here keeps a missing file from showing up later as a
        // renderer fault. The last argument is the row stride in bytes, four per pixel with no
        // padding.
        if (!stbi_write_png(path.c_str(), width, height, 4, texels.data(), width * 4))
            throw std::runtime_error("cannot write " + path.string());
        return path;
    }

    std::filesystem::path writeModel(const std::string &name, float size, const std::string &material)
    {
        // Both triangles run counter-clockwise seen from +z, where the test puts its camera, and
        // lie one unit apart in depth.
        const OkrelTest::GltfMesh front{ { { -size, -size, 0 }, { size, -size, 0 }, { 0, size, 0 } }, {}, 0 };
        const OkrelTest::GltfMesh back{ { { -size, -size, -1 }, { size, size, -1 }, { -size, size, -1 } }, {}, 0 };
        return m_folder.write(name, OkrelTest::gltfDocument({ front, back }, { { 0 }, { 1 } }, { { material } }, { 0, 1 }));
    }

    // Pipelines first, then layouts. These are totals, so one object replaced by another leaves
    // the pair unchanged.
    std::pair<uint32_t, uint32_t> pipelineObjects() const
    {
        VelGpu::VulkanResourceManager *resources =
                m_renderer->renderAspect()->renderer()->device()->graphicsApi()->resourceManager();
        return { resources->graphicsPipelineCount(), resources->pipelineLayoutCount() };
    }

    OkrelTest::ModelFolder m_folder;
};

TEST_F(SoakTest, SwitchingMediaForHundredsOfFramesKeepsTheGpuObjectsSteady)
{
    build();
    const auto log = std::make_shared<VideoLog>();
    // The lambda shares ownership of the log, so the log can still be read whatever the renderer
    // does with its video renderers.
    m_renderer->algorithm()->videoRendererFactory = [log] { return std::make_unique<RecordingVideoRenderer>(log); };
    m_renderer->videoFileCheck = {}; // the recording renderer plays names, not files
    m_camera.position.set(glm::vec3(0.0f, 0.0f, 4.0f));
    m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
    m_renderer->updateCameraView();
    m_renderer->updateCameraProjection();
    m_renderer->setProperty("show_render_stats", true);

    const std::filesystem::path models[] = { writeModel("a.gltf", 1.0f, "plain"), writeModel("b.gltf", 0.5f, "plain") };
    const std::filesystem::path images[] = { writeImage("wide.png", 16, 8), writeImage("tall.png", 8, 16) };
    std::pair<uint32_t, uint32_t> afterFirstRound;
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // The second load of a round takes the other file, so round 0 loads a then b and round 1
        // loads b then a: each file is also loaded twice running, with only images and a round
        // boundary between.
        m_renderer->loadModel(models[round % 2]);
        runFrames(10);
        m_renderer->setProperty("wireframe_enabled", round % 2 == 0);
        runFrames(10);
        m_renderer->showImage(images[round % 2]);
        m_renderer->setProperty("side_by_side", round % 2 == 1);
        runFrames(10);
        m_renderer->playVideo("clip.mp4");
        runFrames(10);
        m_renderer->loadModel(models[(round + 1) % 2]);
        // Five rounds give the values 0, 1, 2, 3, 0.
        m_renderer->setProperty("display_mode", tav::DisplayMode(round % 4));
        runFrames(10);
        m_renderer->showImage(images[(round + 1) % 2]);
        runFrames(10);
        // Taken at the end of the second round, once both models, both images and both values of
        // the wireframe and side-by-side settings have been drawn. Display modes 2 and 3 first
        // come later, so they must add no pipeline or layout either.
        if (round == 1)
            afterFirstRound = pipelineObjects();
    }
    EXPECT_EQ(pipelineObjects(), afterFirstRound);
    // One playVideo() a round must make exactly one video renderer.
    EXPECT_EQ(log->made, rounds);
    // Six runs of ten frames a round, so at least 300 in all.
    EXPECT_GE(m_renderer->aspectEngine().frameCount(), uint64_t(rounds * 60));

    // Destroyed between frames with two frames still in flight.
    m_renderer->loadModel(models[0]);
    runFrames(2);
    // Members of this class are destroyed before those of its base, so the explicit reset ends the
    // renderer while m_folder still exists.
    m_renderer.reset();
}

} // namespace
} // namespace TavTest
