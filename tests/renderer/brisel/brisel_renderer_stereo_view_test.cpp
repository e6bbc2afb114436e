// What each eye of the program's renderer shows of a model: the wireframe in every display mode,
// and the whole model inside both eyes after a fit, at several window shapes. Whole images: the
// eye layers as a screenshot copies them, and the window as the X server holds it.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <renderer/brisel/fit_scale.h>
#include <renderer/brisel/shared_enums.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace TavTest {
namespace {

using OkrelTest::Image;

// The part of an image that differs from its background, the colour of its top left pixel.
struct Content {
    int left = 0;
    int top = 0;
    int right = -1; // inclusive; right < left when there is none
    int bottom = -1;
    size_t pixels = 0;

    bool empty() const { return pixels == 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

bool differs(const OkrelTest::Rgba8 &a, const OkrelTest::Rgba8 &b)
{
    for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(int(a[channel]) - int(b[channel])) > 24)
            return true;
    }
    return false;
}

Content contentOf(const Image &image, const Region &region)
{
    const OkrelTest::Rgba8 background = image.pixels[size_t(region.y) * image.width + size_t(region.x)];
    Content content{ region.x + region.width, region.y + region.height, -1, -1, 0 };
    for (int y = region.y; y < region.y + region.height; ++y) {
        for (int x = region.x; x < region.x + region.width; ++x) {
            if (!differs(image.pixels[size_t(y) * image.width + size_t(x)], background))
                continue;
            ++content.pixels;
            content.left = std::min(content.left, x);
            content.right = std::max(content.right, x);
            content.top = std::min(content.top, y);
            content.bottom = std::max(content.bottom, y);
        }
    }
    return content;
}

// One eye's layer of a side-by-side capture: layer 0 on the left.
Region layerRegion(const Image &layers, int layer)
{
    const int width = int(layers.width / 2);
    return { layer * width, 0, width, int(layers.height) };
}

// Where a layer's content lands in a region that shows the layer scaled to it; the positions of the
// layer are taken relative to the layer.
Content mapped(const Content &content, const Region &layer, const Region &shown)
{
    const auto x = [&](int value) { return shown.x + (value - layer.x) * shown.width / layer.width; };
    const auto y = [&](int value) { return shown.y + (value - layer.y) * shown.height / layer.height; };
    return { x(content.left), y(content.top), x(content.right), y(content.bottom), content.pixels };
}

testing::AssertionResult sameBounds(const Content &actual, const Content &expected, int tolerance)
{
    if (actual.empty() || expected.empty())
        return testing::AssertionFailure() << "no content: " << actual.pixels << " and " << expected.pixels << " pixels";
    const int worst = std::max({ std::abs(actual.left - expected.left), std::abs(actual.right - expected.right),
                                 std::abs(actual.top - expected.top), std::abs(actual.bottom - expected.bottom) });
    if (worst > tolerance)
        return testing::AssertionFailure()
                << "content (" << actual.left << ", " << actual.top << ")-(" << actual.right << ", " << actual.bottom
                << ") where (" << expected.left << ", " << expected.top << ")-(" << expected.right << ", "
                << expected.bottom << ") was expected";
    return testing::AssertionSuccess();
}

class StereoViewTest : public BuiltBriselRendererTest
{
protected:
    void SetUp() override
    {
        BuiltBriselRendererTest::SetUp();
        if (HasFatalFailure())
            return;
        // Only the model: no focus area either.
        showModelOnly();
        m_renderer->setProperty("show_focus_area", false);
    }

    void load(const std::string &name, const std::string &obj)
    {
        m_renderer->loadModel(m_folder.write(name, obj));
        ASSERT_NE(m_renderer->model(), nullptr);
    }

    void resizeWindow(uint32_t width, uint32_t height)
    {
        m_window->resize(width, height);
        m_camera.aspectRatio.set(float(width) / float(height));
        runFrames(3);
    }

    // The program camera looking along +z at the model's centre from the given distance, focused
    // there, with the given eye distance.
    void lookAtModel(float distance, float eyeDistance)
    {
        const glm::vec3 center = m_renderer->sceneCenter();
        m_camera.position.set(center - glm::vec3(0.0f, 0.0f, distance));
        m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, 1.0f));
        m_camera.setUpVector(glm::vec3(0.0f, 1.0f, 0.0f));
        m_camera.focusDistance.set(distance);
        m_camera.eyeDistance.set(eyeDistance);
        m_camera.nearPlane.set(0.01f * distance);
        m_camera.farPlane.set(10.0f * distance);
        m_renderer->updateCameraView();
        m_renderer->updateCameraProjection();
    }

    Image settledCapture()
    {
        runFrames(4);
        return capture();
    }
    Image settledWindow()
    {
        runFrames(4);
        return m_window->contents();
    }

    OkrelTest::ModelFolder m_folder;
};

TEST_F(StereoViewTest, TheWireframeDrawsEachEyesOwnViewInEveryDisplayMode)
{
    resizeWindow(96, 64);
    load("box.obj", OkrelTest::boxObj(glm::vec3(-1.0f), glm::vec3(1.0f)));
    // Eyes far apart, so that each eye's lines lie well outside the other eye's silhouette.
    lookAtModel(6.0f, 1.5f);

    m_renderer->setProperty("wireframe_enabled", false);
    const Image solid = settledCapture();
    m_renderer->setProperty("wireframe_enabled", true);
    const Image lines = settledCapture();
    ASSERT_EQ(lines.width, 2 * 96u);

    Content solidEyes[2];
    Content lineEyes[2];
    for (const int eye : { 0, 1 }) {
        SCOPED_TRACE(eye == 0 ? "left eye" : "right eye");
        solidEyes[eye] = contentOf(solid, layerRegion(solid, eye));
        lineEyes[eye] = contentOf(lines, layerRegion(lines, eye));
        // The lines outline the same box as the faces, in that eye only, and leave its inside empty.
        EXPECT_TRUE(sameBounds(lineEyes[eye], solidEyes[eye], 1));
        EXPECT_LT(lineEyes[eye].pixels, solidEyes[eye].pixels / 2);
    }
    // The eyes see the box apart.
    EXPECT_GT(std::abs(solidEyes[0].left - solidEyes[1].left), 4);

    // Each display mode shows its eye's lines in the window: Mono and Left the left eye's, Right the
    // right eye's, Stereo both side by side at half size in the window's middle band.
    const Region window{ 0, 0, 96, 64 };
    struct Mode {
        tav::DisplayMode mode;
        std::vector<std::pair<int, Region>> shown; // eye, where it is shown
    };
    const Mode modes[] = {
        { tav::DisplayMode::Stereo, { { 0, { 0, 16, 48, 32 } }, { 1, { 48, 16, 48, 32 } } } },
        { tav::DisplayMode::Mono, { { 0, window } } },
        { tav::DisplayMode::Left, { { 0, window } } },
        { tav::DisplayMode::Right, { { 1, window } } },
    };
    for (const Mode &mode : modes) {
        SCOPED_TRACE(testing::Message() << "display mode " << int(mode.mode));
        m_renderer->setProperty("display_mode", mode.mode);
        const Image shown = settledWindow();
        ASSERT_EQ(shown.width, 96u);
        for (const auto &[eye, region] : mode.shown) {
            SCOPED_TRACE(eye == 0 ? "left eye" : "right eye");
            const Content expected = mapped(lineEyes[eye], layerRegion(lines, eye), region);
            EXPECT_TRUE(sameBounds(contentOf(shown, region), expected, 2));
        }
    }
}

// Models that fill a window's width or height in one direction only, or neither.
struct FitCase {
    const char *name;
    std::string obj;
};

TEST_F(StereoViewTest, AFitShowsTheWholeModelInsideBothEyesWithASmallMargin)
{
    const FitCase models[] = {
        { "cube", OkrelTest::boxObj(glm::vec3(-0.5f), glm::vec3(0.5f)) },
        { "sphere", OkrelTest::sphereObj(glm::vec3(0.0f), 0.5f, 24) },
        { "long in x", OkrelTest::boxObj(glm::vec3(-2.0f, -0.1f, -0.1f), glm::vec3(2.0f, 0.1f, 0.1f)) },
        { "long in y", OkrelTest::boxObj(glm::vec3(-0.1f, -2.0f, -0.1f), glm::vec3(0.1f, 2.0f, 0.1f)) },
        { "long in z", OkrelTest::boxObj(glm::vec3(-0.1f, -0.1f, -2.0f), glm::vec3(0.1f, 0.1f, 2.0f)) },
    };
    // Toe-in turns the eyes towards the focus instead of shifting their frustums; the margin
    // covers the difference.
    struct Window {
        uint32_t width;
        uint32_t height;
        tav::StereoCamera::Mode mode;
    };
    const Window windows[] = { { 160, 90, tav::StereoCamera::Mode::AsymmetricFrustum },
                               { 96, 96, tav::StereoCamera::Mode::AsymmetricFrustum },
                               { 64, 128, tav::StereoCamera::Mode::ToeIn },
                               { 240, 64, tav::StereoCamera::Mode::ToeIn } };
    // The program's default: the eye distance a thirtieth of the focus distance, 0.001 to 0.5.
    const tav::brisel::EyeDistanceRule eyeDistance{ 1.0f / 30.0f, 0.001f, 0.5f };
    const float fill = 1.0f / 1.05f;
    for (const FitCase &model : models) {
        load(std::string(model.name) + ".obj", model.obj);
        const glm::vec3 halfExtent = 0.5f * m_renderer->sceneSize();
        for (const Window &window : windows) {
            SCOPED_TRACE(testing::Message() << model.name << " in " << window.width << " x " << window.height);
            resizeWindow(window.width, window.height);
            m_camera.mode.set(window.mode);
            const float distance = tav::brisel::computeFitDistance(halfExtent, m_camera.aspectRatio.get(),
                                                                   m_camera.fov.get(), eyeDistance, fill);
            lookAtModel(distance, eyeDistance.at(distance));
            const Image eyes = settledCapture();
            ASSERT_EQ(eyes.width, 2 * window.width);
            ASSERT_EQ(eyes.height, window.height);
            for (const int eye : { 0, 1 }) {
                SCOPED_TRACE(eye == 0 ? "left eye" : "right eye");
                const Region region = layerRegion(eyes, eye);
                const Content content = contentOf(eyes, region);
                ASSERT_FALSE(content.empty());
                // No model pixel on the eye's border...
                EXPECT_GT(content.left, region.x);
                EXPECT_LT(content.right, region.x + region.width - 1);
                EXPECT_GT(content.top, 0);
                EXPECT_LT(content.bottom, region.height - 1);
                // ...and the model still fills much of the eye one way or the other: a box nearly
                // all, the sphere less, since its box's near corners come closer to the borders.
                EXPECT_GT(std::max(float(content.width()) / float(region.width),
                                   float(content.height()) / float(region.height)),
                          0.5f);
            }
        }
    }
}

} // namespace
} // namespace TavTest
