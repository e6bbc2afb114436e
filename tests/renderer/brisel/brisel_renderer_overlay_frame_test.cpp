// Frames whose only change is the 3D cursor draw it over the model's picture and depth kept from
// the frame before: what they show equals a whole frame of the same scene, the cursor hidden where
// the model is in front of it. A frame after a change of the model's picture (camera, wireframe,
// model, clear colour, window size, exposure) draws the model again: kept, it would show the
// model as it was.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <renderer/brisel/shared_enums.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using OkrelTest::Image;

constexpr uint32_t WindowWidth = 160;
constexpr uint32_t WindowHeight = 120;
// A channel may differ this much between two pictures of the same scene: a resolve of the same
// samples gives the same bytes, but a driver may round differently between passes.
constexpr int ChannelTolerance = 2;

size_t differingPixels(const Image &a, const Image &b)
{
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        for (int channel = 0; channel < 3; ++channel) {
            if (std::abs(int(a.pixels[i][channel]) - int(b.pixels[i][channel])) > ChannelTolerance) {
                ++count;
                break;
            }
        }
    }
    return count;
}

testing::AssertionResult samePicture(const Image &shown, const Image &whole)
{
    if (shown.width != whole.width || shown.height != whole.height || shown.pixels.empty())
        return testing::AssertionFailure() << "pictures of " << shown.width << "x" << shown.height << " and "
                                           << whole.width << "x" << whole.height;
    const size_t differing = differingPixels(shown, whole);
    if (differing != 0)
        return testing::AssertionFailure() << differing << " pixels differ from the whole frame's";
    return testing::AssertionSuccess();
}

class OverlayFrameTest : public BuiltBriselRendererTest
{
protected:
    void SetUp() override
    {
        BuiltBriselRendererTest::SetUp();
        if (HasFatalFailure())
            return;
        m_renderer->setProperty("show_focus_area", false);
        m_renderer->setProperty("show_focus_plane", false);
        m_renderer->setProperty("frustum_view_enabled", false);
        m_renderer->setProperty("cursor_type", tav::CursorType::Sphere);
        // Large enough that half of it stands out of the model where it rests on it.
        m_renderer->setProperty("cursor_scale_factor", 1.5f);
        m_window->resize(WindowWidth, WindowHeight);
        m_renderer->loadModel(m_folder.write("sphere.obj", OkrelTest::sphereObj(glm::vec3(0.0f), 2.0f, 24)));
        ASSERT_NE(m_renderer->model(), nullptr);
        lookFromTenUnitsBeforeTheOrigin(float(WindowWidth) / float(WindowHeight));
        runFrames(3);
        ASSERT_NE(m_renderer->algorithm(), nullptr);
    }

    tav::brisel::StereoRenderAlgorithm &algorithm() { return *m_renderer->algorithm(); }

    // The left eye's picture takes the window's left half, in its middle band.
    static glm::vec2 inLeftPicture(float x, float y)
    {
        return { float(WindowWidth) * 0.25f + x, float(WindowHeight) * 0.5f + y };
    }

    Image pointAt(const glm::vec2 &pointer)
    {
        m_window->moveCursor(int16_t(pointer.x), int16_t(pointer.y));
        runFrames(3);
        return capture();
    }

    // The scene as it is now, every phase drawn in one pass as before any picture was kept.
    Image wholeFrame()
    {
        const int first = algorithm().firstOverlayPhase.get();
        algorithm().firstOverlayPhase.set(-1);
        runFrames(1);
        Image whole = capture();
        algorithm().firstOverlayPhase.set(first);
        return whole;
    }

    OkrelTest::ModelFolder m_folder;
};

// The pointer over the model's middle, near its outline (the cursor ball half in front of the
// model, half behind its surface, partly over the background) and over the background.
TEST_F(OverlayFrameTest, CursorOnlyFramesEqualWholeFramesOfTheSameScene)
{
    for (const glm::vec2 pointer : { inLeftPicture(3.0f, 2.0f), inLeftPicture(12.0f, 0.0f), inLeftPicture(-9.0f, -9.0f),
                                     inLeftPicture(30.0f, 20.0f) }) {
        SCOPED_TRACE(testing::Message() << "pointer at (" << pointer.x << ", " << pointer.y << ")");
        const uint64_t reusedBefore = algorithm().modelPicturesReused();
        const Image shown = pointAt(pointer);
        EXPECT_GT(algorithm().modelPicturesReused(), reusedBefore) << "every frame drew the model again";
        EXPECT_TRUE(samePicture(shown, wholeFrame()));
    }
}

struct ModelChange {
    std::string name;
    std::function<void(tav::brisel::BriselRenderer &, tav::OrbitalStereoCamera &, OkrelTest::XcbBriselWindow &,
                       const OkrelTest::ModelFolder &)>
            apply;
};

void PrintTo(const ModelChange &change, std::ostream *out)
{
    *out << change.name;
}

const std::vector<ModelChange> &modelChanges()
{
    static const std::vector<ModelChange> changes = {
        { "CameraMoved",
          [](tav::brisel::BriselRenderer &renderer, tav::OrbitalStereoCamera &camera, OkrelTest::XcbBriselWindow &,
             const OkrelTest::ModelFolder &) {
              camera.position.set(glm::vec3(1.0f, 0.5f, -9.0f));
              renderer.updateCameraView();
          } },
        { "Wireframe",
          [](tav::brisel::BriselRenderer &renderer, tav::OrbitalStereoCamera &, OkrelTest::XcbBriselWindow &,
             const OkrelTest::ModelFolder &) { renderer.setProperty("wireframe_enabled", true); } },
        { "ModelReplaced",
          [](tav::brisel::BriselRenderer &renderer, tav::OrbitalStereoCamera &, OkrelTest::XcbBriselWindow &,
             const OkrelTest::ModelFolder &folder) {
              renderer.loadModel(folder.write("box.obj", OkrelTest::boxObj(glm::vec3(-1.5f, -1.0f, -1.0f),
                                                                            glm::vec3(1.0f, 1.5f, 1.0f))));
          } },
        { "ClearColor",
          [](tav::brisel::BriselRenderer &renderer, tav::OrbitalStereoCamera &, OkrelTest::XcbBriselWindow &,
             const OkrelTest::ModelFolder &) { renderer.algorithm()->clearColor.set(glm::vec4(0.1f, 0.3f, 0.6f, 1.0f)); } },
        { "WindowResized",
          [](tav::brisel::BriselRenderer &, tav::OrbitalStereoCamera &, OkrelTest::XcbBriselWindow &window,
             const OkrelTest::ModelFolder &) { window.resize(WindowWidth + 32, WindowHeight); } },
        { "ExposureChanged",
          [](tav::brisel::BriselRenderer &renderer, tav::OrbitalStereoCamera &, OkrelTest::XcbBriselWindow &,
             const OkrelTest::ModelFolder &) { renderer.setProperty("ev_gain", 1.5f); } },
    };
    return changes;
}

class ModelChangeTest : public OverlayFrameTest, public testing::WithParamInterface<ModelChange>
{
};

TEST_P(ModelChangeTest, AFrameAfterTheChangeDrawsTheModelAgain)
{
    const Image before = pointAt(inLeftPicture(0.0f, 0.0f));
    GetParam().apply(*m_renderer, m_camera, *m_window, m_folder);
    runFrames(3);
    const Image shown = capture();
    const Image whole = wholeFrame();
    // The change shows, or a kept picture could not be told from a new one.
    ASSERT_TRUE(before.width != whole.width || differingPixels(before, whole) > 0);
    EXPECT_TRUE(samePicture(shown, whole));
}

INSTANTIATE_TEST_SUITE_P(Changes, ModelChangeTest, testing::ValuesIn(modelChanges()),
                         [](const testing::TestParamInfo<ModelChange> &info) { return info.param.name; });

} // namespace
} // namespace TavTest
