// The scene's helper elements drawn by the stereo forward algorithm into both eyes of a two-layer
// target, read back whole: the focus-plane preview, the frustum view and the stereo image.
#include "camera_placement.h"
#include "scene_frame_fixture.h"

#include "fake_brisel_window.h"
#include "image_files.h"

#include <renderer/brisel/fit_scale.h>
#include <renderer/brisel/focus_plane_preview.h>
#include <renderer/brisel/frustum.h>
#include <renderer/brisel/stereo_image.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>

#include <glm/common.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using ForwardPhase = Brisel::StereoForwardAlgorithm::RenderPhase;

constexpr uint32_t StereoImageLayer = 1u << 2;
constexpr uint32_t FrustumsLayer = 1u << 5;
constexpr uint32_t FocusPlaneAndCursorLayer = 1u << 7;

// Source-alpha blending of a colour over an opaque destination, colour and alpha alike.
Rgba8 over(const glm::vec4 &source, const glm::vec4 &destination)
{
    const glm::vec4 result = source * source.a + destination * (1.0f - source.a);
    return { unorm(result.r), unorm(result.g), unorm(result.b), unorm(result.a) };
}

Image filled(uint32_t width, uint32_t height, Rgba8 color)
{
    return Image{ width, height, std::vector<Rgba8>(size_t(width) * height, color) };
}

TEST_F(SceneFrameTest, TheFocusPlaneCoversTheMiddleHalfOfTheViewAtTheSamePixelsInBothEyes)
{
    auto *preview = m_root->createChild<tav::brisel::FocusPlanePreview>();
    preview->layerMask.set(FocusPlaneAndCursorLayer);
    preview->camera.set(m_camera);
    m_camera->lens()->aspectRatio.set(float(m_width) / float(m_height));
    m_camera->lens()->verticalFieldOfView.set(40.0f);
    m_camera->interocularDistance.set(0.5f);
    m_camera->convergenceDistance.set(6.0f);
    lookAt(*m_camera, glm::vec3(1, 2, 6), glm::vec3(0.0f), glm::vec3(0, 1, 0));
    install(makePhase(FocusPlaneAndCursorLayer, ForwardPhase::BackToFront, true, BlendFactors::SourceAlphaOverOneMinusSourceAlpha));

    const Image layers = captureLayers();
    // The "focus_plane" pair's veil, a light blue at a quarter opacity, over the black clear colour.
    Image expected = filled(m_width, m_height, Black);
    const Rgba8 veil = over(glm::vec4(0.35f, 0.65f, 1.0f, 0.25f), glm::vec4(0, 0, 0, 1));
    for (uint32_t y = m_height / 4; y < 3 * m_height / 4; ++y) {
        for (uint32_t x = m_width / 4; x < 3 * m_width / 4; ++x)
            expected.pixels[size_t(y) * m_width + x] = veil;
    }
    for (uint32_t layer = 0; layer < 2; ++layer)
        EXPECT_TRUE(imagesMatch(layerOf(layers, layer), expected, 2, 0)) << "layer " << layer;

    // Hidden, nothing is drawn; shown again it is where the new focus distance puts it.
    preview->show.set(false);
    EXPECT_TRUE(imagesMatch(layerOf(captureLayers(), 0), filled(m_width, m_height, Black), 0, 0));
    m_camera->convergenceDistance.set(3.0f);
    preview->show.set(true);
    EXPECT_TRUE(imagesMatch(layerOf(captureLayers(), 1), expected, 2, 0));
}

TEST_F(SceneFrameTest, TheFrustumViewShowsWhereEachEyeAloneSeesInItsColourTheSameInBothEyes)
{
    // The renderer's top-view cameras: a copy of the main camera with 20 times its eye distance,
    // and an orthographic camera looking down on the scene.
    Brisel::StereoCamera topStereo;
    topStereo.lens()->aspectRatio.set(4.0f / 3.0f);
    topStereo.lens()->verticalFieldOfView.set(40.0f);
    topStereo.lens()->nearPlane.set(0.5f);
    topStereo.lens()->farPlane.set(40.0f);
    topStereo.interocularDistance.set(20.0f * 0.3f);
    topStereo.convergenceDistance.set(10.0f);
    lookAt(topStereo, glm::vec3(0, 0, 10), glm::vec3(0.0f), glm::vec3(0, 1, 0));
    Brisel::Camera topView;
    topView.lens()->projectionType.set(Brisel::AbstractLens::ProjectionType::Orthographic);
    topView.lens()->left.set(-30.0f);
    topView.lens()->right.set(30.0f);
    topView.lens()->bottom.set(-22.5f);
    topView.lens()->top.set(22.5f);
    topView.lens()->nearPlane.set(1.0f);
    topView.lens()->farPlane.set(100.0f);
    lookAt(topView, glm::vec3(0, 50, -10), glm::vec3(0, 0, -10), glm::vec3(0, 0, -1));

    const glm::vec4 leftColor(255.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 144.0f / 255.0f);
    const glm::vec4 rightColor(0.0f, 128.0f / 255.0f, 1.0f, 144.0f / 255.0f);
    for (const bool left : { true, false }) {
        auto *frustum = m_root->createChild<tav::brisel::Frustum>();
        frustum->layerMask.set(FrustumsLayer);
        frustum->color.set(left ? leftColor : rightColor);
        frustum->camera.set(&topView);
        frustum->eyeViewMatrix.set(left ? topStereo.leftEyeViewMatrix.get() : topStereo.rightEyeViewMatrix.get());
        frustum->eyeProjectionMatrix.set(left ? topStereo.stereoLens()->leftEyeProjectionMatrix.get()
                                              : topStereo.stereoLens()->rightEyeProjectionMatrix.get());
        frustum->convergenceDistance.set(topStereo.convergenceDistance.get());
    }
    m_root->createChild<tav::brisel::FrustumRect>()->layerMask.set(FrustumsLayer);
    install(makePhase(FrustumsLayer, ForwardPhase::BackToFront, false, BlendFactors::SourceAlphaOverDestinationAlpha));

    const Image layers = captureLayers();
    const Image layer0 = layerOf(layers, 0);
    EXPECT_TRUE(imagesMatch(layerOf(layers, 1), layer0, 0, 0)) << "the top view is the same for both eyes";
    EXPECT_TRUE(OkrelTest::matchesExpectedImage(layer0, "renderer/brisel/expected/frustum_view.png", { 2, 4 }));

    // Worked out here: a pixel of the top view lies in an eye's slice when the world point under it
    // is inside that eye's frustum sideways and in depth (for eyes looking straight ahead, neither
    // depends on the height). Inside one slice only, its colour shows, added over black and then
    // halved by the backdrop's half-transparent black drawn over it. Pixels within two of an edge of
    // a region, where the outlines run, and the backdrop's frame are left out.
    const glm::mat4 inverseTopView = glm::inverse(topView.lens()->projectionMatrix.get() * topView.viewMatrix.get());
    const auto inSlice = [&](const glm::mat4 &view, const glm::mat4 &projection, int x, int y) {
        const glm::vec2 device((float(x) + 0.5f) / float(m_width) * 2.0f - 1.0f,
                               (float(y) + 0.5f) / float(m_height) * 2.0f - 1.0f);
        const glm::vec4 world = inverseTopView * glm::vec4(device, 0.5f, 1.0f);
        const glm::vec4 clip = projection * view * glm::vec4(world.x / world.w, 0.0f, world.z / world.w, 1.0f);
        return clip.w > 0.0f && std::abs(clip.x / clip.w) <= 1.0f && std::abs(clip.z / clip.w) <= 1.0f;
    };
    const auto region = [&](int x, int y) {
        const bool left = inSlice(topStereo.leftEyeViewMatrix.get(), topStereo.stereoLens()->leftEyeProjectionMatrix.get(), x, y);
        const bool right = inSlice(topStereo.rightEyeViewMatrix.get(), topStereo.stereoLens()->rightEyeProjectionMatrix.get(), x, y);
        return int(left) + 2 * int(right);
    };
    const auto halfOf = [](const glm::vec4 &color) {
        return Rgba8{ unorm(0.5f * color.r * color.a), unorm(0.5f * color.g * color.a), unorm(0.5f * color.b * color.a), 0 };
    };
    const Rgba8 expectedColor[] = { Black, halfOf(leftColor), halfOf(rightColor) };
    size_t checked[3] = { 0, 0, 0 };
    const int margin = 4;
    for (int y = margin; y < int(m_height) - margin; ++y) {
        for (int x = margin; x < int(m_width) - margin; ++x) {
            const int kind = region(x, y);
            if (kind == 3)
                continue;
            bool interior = true;
            for (int dy = -2; dy <= 2 && interior; ++dy) {
                for (int dx = -2; dx <= 2 && interior; ++dx)
                    interior = region(x + dx, y + dy) == kind;
            }
            if (!interior)
                continue;
            const Rgba8 &actual = layer0.pixels[size_t(y) * m_width + x];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(actual[c], expectedColor[kind][c], 2) << "pixel (" << x << ", " << y << "), region " << kind;
            ++checked[kind];
        }
    }
    EXPECT_GT(checked[0], 0u);
    EXPECT_GT(checked[1], 0u) << "no pixel seen by the left eye alone";
    // Frames in which nothing changes write none of the frustums' buffers; one convergence change
    // writes each frustum's geometry once.
    std::vector<Brisel::Buffer *> buffers;
    for (Brisel::Entity *child : m_root->children()) {
        if (dynamic_cast<tav::brisel::Frustum *>(child)) {
            for (const auto &object : child->VelFoundation::Object::children()) {
                if (auto *buffer = dynamic_cast<Brisel::Buffer *>(object.get()))
                    buffers.push_back(buffer);
            }
        }
    }
    ASSERT_EQ(buffers.size(), 8u) << "lines, triangles, matrix and colour of each frustum";
    int writes = 0;
    for (Brisel::Buffer *buffer : buffers)
        buffer->data.valueChanged.connect([&writes](const std::vector<uint8_t> &) { ++writes; });
    for (int i = 0; i < 3; ++i)
        runFrame();
    EXPECT_EQ(writes, 0);
    for (Brisel::Entity *child : m_root->children()) {
        if (auto *frustum = dynamic_cast<tav::brisel::Frustum *>(child))
            frustum->convergenceDistance.set(12.0f);
    }
    EXPECT_EQ(writes, 2) << "the lines of each frustum: the slice between near and far stays";
    EXPECT_GT(checked[2], 0u) << "no pixel seen by the right eye alone";
    // The backdrop's frame in colorB along the view's edges.
    EXPECT_EQ(layer0.pixels.front(), (Rgba8{ 255, 255, 255, 255 }));
    EXPECT_EQ(layer0.pixels.back(), (Rgba8{ 255, 255, 255, 255 }));
}

// Stereo photographs: the expected image of each eye is worked out here from the picture, the fit
// and the block's meaning (a point q of the fitted picture shows at translation + zoom x q, in
// normalised device units with y down).
struct StereoPhoto {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba8> pixels;

    Rgba8 at(float u, float v) const
    {
        const uint32_t x = std::min(width - 1, static_cast<uint32_t>(u * float(width)));
        const uint32_t y = std::min(height - 1, static_cast<uint32_t>(v * float(height)));
        return pixels[size_t(y) * width + x];
    }
};

constexpr Rgba8 Red{ 255, 0, 0, 255 };
constexpr Rgba8 Green{ 0, 255, 0, 255 };
constexpr Rgba8 Blue{ 0, 0, 255, 255 };

// One eye's half (or the whole picture) in red with a green marker in its top-left corner, the other
// in blue: a picture shown upside down or mirrored, or the wrong eye's half, is seen at once.
StereoPhoto makePicture(uint32_t width, uint32_t height, bool sideBySide, bool topBottom)
{
    StereoPhoto picture{ width, height, std::vector<Rgba8>(size_t(width) * height) };
    const uint32_t eyeWidth = sideBySide ? width / 2 : width;
    const uint32_t eyeHeight = topBottom ? height / 2 : height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const bool secondEye = (sideBySide && x >= eyeWidth) || (topBottom && y >= eyeHeight);
            const bool plainRightHalf = !sideBySide && !topBottom && x >= width / 2;
            Rgba8 color = secondEye || plainRightHalf ? Blue : Red;
            if (!secondEye && x < eyeWidth / 4 && y < eyeHeight / 4)
                color = Green;
            picture.pixels[size_t(y) * width + x] = color;
        }
    }
    return picture;
}

struct ImageView {
    bool sideBySide = false;
    bool topBottom = false;
    bool flipped = false;
    float zoom = 1.0f;
    glm::vec2 translation{ 0.0f };
    float evGain = 0.0f;
    float contrast = 0.5f;
};

Image expectedEye(const StereoPhoto &picture, const ImageView &view, uint32_t width, uint32_t height, uint32_t layer)
{
    const float contentWidth = float(picture.width) * (view.sideBySide ? 0.5f : 1.0f);
    const float contentHeight = float(picture.height) * (view.topBottom ? 0.5f : 1.0f);
    const glm::vec2 fit = tav::brisel::computeFitScale(float(width), float(height), contentWidth, contentHeight);
    const float zoom = view.zoom > 0.0f ? view.zoom : 1.0f;
    const float eye = float(layer ^ (view.flipped ? 1u : 0u));
    Image image = filled(width, height, Black);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const glm::vec2 point((float(x) + 0.5f) / float(width) * 2.0f - 1.0f,
                                  (float(y) + 0.5f) / float(height) * 2.0f - 1.0f);
            const glm::vec2 coord = (point - view.translation) / zoom / fit * 0.5f + 0.5f;
            if (coord.x < 0.0f || coord.y < 0.0f || coord.x > 1.0f || coord.y > 1.0f)
                continue;
            glm::vec2 source = coord;
            if (view.sideBySide)
                source.x = 0.5f * (source.x + eye);
            if (view.topBottom)
                source.y = 0.5f * (source.y + eye);
            image.pixels[size_t(y) * width + x] = OkrelTest::exposedColor(picture.at(source.x, source.y), view.evGain, view.contrast);
        }
    }
    return image;
}

class StereoImageFrameTest : public SceneFrameTest
{
protected:
    void SetUp() override
    {
        SceneFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_folder = std::filesystem::path(testing::TempDir()) /
                   ("stereo_image_frame_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(m_folder);
        m_image = m_root->createChild<tav::brisel::StereoImage>(StereoImageLayer, &m_window);
    }
    void TearDown() override
    {
        SceneFrameTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }

    void installImagePhase(Brisel::RenderAlgorithm::SamplesCount samples = Brisel::RenderAlgorithm::SamplesCount::Samples1)
    {
        ForwardPhase phase = makePhase(StereoImageLayer, ForwardPhase::Sorted, false, BlendFactors::None,
                                VelGpu::PrimitiveTopology::TriangleStrip);
        install(phase, samples);
    }

    void show(const StereoPhoto &picture, const std::string &name, const ImageView &view)
    {
        const std::filesystem::path file = m_folder / name;
        std::vector<uint8_t> rgba;
        for (const Rgba8 &pixel : picture.pixels)
            rgba.insert(rgba.end(), pixel.begin(), pixel.end());
        ASSERT_TRUE(OkrelTest::writePng(file.string(), int(picture.width), int(picture.height), rgba));
        m_image->path.set(file);
        m_image->sideBySide.set(view.sideBySide);
        m_image->topBottom.set(view.topBottom);
        m_image->flipped.set(view.flipped);
        m_image->zoom.set(view.zoom);
        m_image->translation.set(view.translation);
        m_image->evGain.set(view.evGain);
        m_image->contrast.set(view.contrast);
    }

    // Both eyes against their expected images; the picture's colour edges may blend where the
    // sampler filters across them.
    void expectEyes(const StereoPhoto &picture, const ImageView &view)
    {
        const Image layers = captureLayers();
        const size_t edgePixels = size_t(m_width + m_height) * 3;
        for (uint32_t layer = 0; layer < 2; ++layer) {
            EXPECT_TRUE(imagesMatch(layerOf(layers, layer), expectedEye(picture, view, m_width, m_height, layer), 8,
                                    edgePixels))
                    << "layer " << layer;
        }
    }

    OkrelTest::FakeBriselWindow m_window{ 64, 48 };
    tav::brisel::StereoImage *m_image = nullptr;
    std::filesystem::path m_folder;
};

TEST_F(StereoImageFrameTest, EachEyeShowsItsHalfFittedZoomedAndPannedAsTheBlockSays)
{
    struct Case {
        const char *what;
        uint32_t width, height;
        ImageView view;
    };
    const Case cases[] = {
        { "side by side, each half the window's shape", 128, 48, { .sideBySide = true } },
        { "flipped: the eyes swap", 128, 48, { .sideBySide = true, .flipped = true } },
        { "narrow halves: black bands left and right", 64, 48, { .sideBySide = true } },
        { "top-bottom", 64, 96, { .topBottom = true } },
        { "no layout flags: the whole picture in both eyes", 64, 48, {} },
        { "zoom 2 about the centre", 128, 48, { .sideBySide = true, .zoom = 2.0f } },
        { "panned a quarter of the view to the right", 128, 48, { .sideBySide = true, .translation = { 0.5f, 0.0f } } },
        { "zoom 0 draws as zoom 1", 128, 48, { .sideBySide = true, .zoom = 0.0f } },
        // The ends of the side menu's ranges as a user tried them: darker and flatter, then brighter
        // and nearly grey; the black bands stay black.
        { "gain -1.1 EV, contrast 0.92", 64, 48, { .sideBySide = true, .evGain = -1.1f, .contrast = 0.92f } },
        { "gain +0.9 EV, contrast 0.02", 64, 48, { .sideBySide = true, .evGain = 0.9f, .contrast = 0.02f } },
        // 160 x 48 (3.3 : 1) shown as one picture keeps its shape: a band above and below.
        { "a wide picture without layout flags keeps its aspect", 160, 48, {} },
    };
    installImagePhase();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const StereoPhoto picture = makePicture(c.width, c.height, c.view.sideBySide, c.view.topBottom);
        show(picture, "picture" + std::to_string(index++) + ".png", c.view);
        expectEyes(picture, c.view);
    }
}

TEST_F(StereoImageFrameTest, FourSamplesResolveToTheSameEyes)
{
    installImagePhase(Brisel::RenderAlgorithm::SamplesCount::Samples4);
    const ImageView view{ .sideBySide = true };
    const StereoPhoto picture = makePicture(64, 48, true, false);
    show(picture, "picture.png", view);
    expectEyes(picture, view);
}

TEST_F(StereoImageFrameTest, AResizedWindowIsRefittedOnTheNextFrame)
{
    installImagePhase();
    const ImageView view{ .sideBySide = true };
    const StereoPhoto picture = makePicture(128, 48, true, false);
    show(picture, "picture.png", view);
    expectEyes(picture, view);
    m_window.setSize(96, 48);
    resize(96, 48);
    expectEyes(picture, view);
}

} // namespace
} // namespace TavTest
