// The program's stereo render algorithm on lavapipe, read back as whole images: what each content
// mode draws, the compositing modes with each eye's aspect ratio kept, the statistics overlay on the
// present target and over each eye of a two-layer output, single eyes on one two-layer target, and
// screenshots of the stereo target.
#include "stereo_render_frame_fixture.h"

#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <vulkan_fault_layer.h>

#include <imgui.h>

#include <gtest/gtest.h>

#include <glm/vec4.hpp>

#include <memory>
#include <string>

namespace TavTest {
namespace {

using OkrelTest::ImageTolerance;
using OkrelTest::LeftEyeColor;
using OkrelTest::RightEyeColor;
using OkrelTest::matchesExpectedImage;
using Samples = Brisel::RenderAlgorithm::SamplesCount;
using tav::brisel::StereoRenderAlgorithm;

// A channel may be off by 2, and no pixel may be off by more.
constexpr ImageTolerance Tolerance{ .channel = 2, .differingPixels = 0 };
const glm::vec4 ClearColor{ 0.2f, 0.4f, 0.2f, 1.0f };
// ClearColor in bytes: 0.2 x 255 = 51 and 0.4 x 255 = 102. The two have to be changed together.
constexpr Rgba8 Clear{ 51, 102, 51, 255 };
// The framework's image of the view-colour rectangle in both eye layers of an 8 x 6 target.
const char *const SceneLayers = "Brisel/gui/render/algorithm/expected/compositing_layers.png";

// Cuts one eye out of a side-by-side image: index 0 is the left half, 1 the right. In a
// 16-pixel-wide image, pixel (3, 2) of the right half is read from 2 x 16 + 8 + 3 = 43. An odd
// width loses its last column.
Image half(const Image &image, uint32_t index)
{
    const uint32_t width = image.width / 2;
    Image result{ width, image.height, {} };
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            result.pixels.push_back(image.pixels[size_t(y) * image.width + index * width + x]);
    return result;
}

testing::AssertionResult sameImage(const Image &actual, const Image &expected)
{
    // Sizes are compared first because the loop below indexes both pixel lists with the same i.
    if (actual.width != expected.width || actual.height != expected.height)
        return testing::AssertionFailure() << actual.width << " x " << actual.height << " instead of " << expected.width
                                           << " x " << expected.height;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            // The comparison is strict, so a difference of exactly 2 still passes. The first
            // channel beyond it ends the search and is the one reported.
            if (std::abs(actual.pixels[i][c] - expected.pixels[i][c]) > Tolerance.channel)
                return testing::AssertionFailure() << "pixel " << i % actual.width << ", " << i / actual.width
                                                   << " differs in channel " << c;
        }
    }
    return testing::AssertionSuccess();
}

// The parameter is the sample count, so every TEST_P below runs once with 1 sample and once with
// 4.
class StereoRenderAlgorithmFrameTest : public StereoRenderFrameTest, public testing::WithParamInterface<Samples>
{
protected:
    void TearDown() override
    {
        // The algorithm keeps the overlay as a raw pointer, so the scene has to be released while
        // m_overlay is still alive.
        releaseScene();
        m_overlay.reset();
        StereoRenderFrameTest::TearDown();
    }

    // Installs the program with the test's sample count, overwriting any `samples` the caller put
    // into `targets`. With `rectangle` false nothing is added to draw, which leaves plain clear
    // colour to compare with.
    StereoRenderAlgorithm *installScene(Targets targets, bool rectangle = true)
    {
        targets.samples = GetParam();
        installProgram(targets);
        m_program->clearColor.set(ClearColor);
        if (rectangle)
            addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));
        return m_program;
    }

    // The statistics window the framework's overlay tests draw.
    void addOverlay()
    {
        // Position and size are fixed and NoSavedSettings keeps ImGui from restoring a stored
        // layout, so the window lands on the same pixels in every run.
        m_overlay = std::make_unique<Brisel::ImGui::Overlay>([](ImGuiContext *) {
            ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f));
            ImGui::SetNextWindowSize(ImVec2(112.0f, 40.0f));
            ImGui::Begin("Statistics", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::TextUnformatted("60.0 fps");
            ImGui::End();
        });
        // Needs an installed program, and passes a raw pointer: m_overlay has to outlive the
        // algorithm's use of it.
        m_program->overlays.set({ m_overlay.get() });
    }

    // "1" or "4", as used in the names of expected images that differ between sample counts.
    std::string samplesName() const { return std::to_string(static_cast<uint32_t>(GetParam())); }

    std::unique_ptr<Brisel::ImGui::Overlay> m_overlay;
};

TEST_P(StereoRenderAlgorithmFrameTest, NothingAndAnEmptySceneOnlyClearAndStillCompose)
{
    struct Case {
        int content;
        bool renderables;
    };
    // Content "nothing" draws no renderable that exists; an empty model scene has none to draw.
    for (const Case c : { Case{ StereoRenderAlgorithm::Nothing, true }, Case{ StereoRenderAlgorithm::Model, false } }) {
        SCOPED_TRACE(c.content);
        installScene({ .height = 8, .presentWidth = 16 }, c.renderables);
        m_program->contentMode.set(c.content);
        // The screenshot is 16 wide because it puts two eye layers of 8 pixels next to each other;
        // the present target is 16 wide by itself.
        EXPECT_TRUE(sameImage(screenshot(), filled(16, 8, Clear)));
        EXPECT_TRUE(sameImage(readTarget(1), filled(16, 8, Clear)));
        // Each case installs a program of its own, so the previous one is released within the
        // loop.
        releaseScene();
    }
}

TEST_P(StereoRenderAlgorithmFrameTest, ModelAndImageContentDrawEachPhaseByItsType)
{
    installScene({});
    m_program->compositingMode.set(5);
    for (const int content : { StereoRenderAlgorithm::Model, StereoRenderAlgorithm::Image }) {
        for (const uint32_t type : { 0u, 1u, 2u, 7u }) {
            SCOPED_TRACE("content " + std::to_string(content) + ", phase type " + std::to_string(type));
            m_program->contentMode.set(content);
            Brisel::StereoForwardAlgorithm::RenderPhase phase;
            phase.layerMask = 1;
            phase.type = type;
            // Replaces the whole list, leaving a single phase, so whatever is drawn comes from the
            // type under test.
            m_program->renderPhases.set({ phase });
            const Image image = screenshot();
            // Types 0, 1 and 2 each draw the rectangle with both contents; 7 stands for a type
            // that is not handled and has to leave the clear colour alone.
            if (type < 3)
                EXPECT_TRUE(matchesExpectedImage(image, SceneLayers, Tolerance));
            else
                EXPECT_TRUE(sameImage(image, filled(16, 6, Clear)));
        }
    }
}

// The bands above and below the eyes: three rows each keep the clear colour.
testing::AssertionResult clearBands(const Image &image)
{
    // An eye 6 rows high centred in 12 leaves (12 - 6) / 2 = 3 rows on either side: 0 to 2 and 9
    // to 11. The image therefore needs at least 12 rows. Unlike sameImage(), the comparison allows
    // no tolerance.
    for (uint32_t y : { 0u, 1u, 2u, 9u, 10u, 11u }) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if (image.pixels[size_t(y) * image.width + x] != Clear)
                return testing::AssertionFailure() << "pixel " << x << ", " << y << " is not the clear colour";
        }
    }
    return testing::AssertionSuccess();
}

TEST_P(StereoRenderAlgorithmFrameTest, CompositingModesComposeTheEyeLayersIntoThePresentTarget)
{
    // Eyes of 8 x 6 on a 16 x 12 output: side by side, each keeps its aspect ratio at 8 x 6, from y 3.
    installScene({ .height = 12, .presentWidth = 16 });
    // The height of 12 given above is meant for the present target; the stereo target is lowered
    // to 6 before the first frame is run.
    m_stereoExtent->h = 6;
    struct Case {
        int32_t mode;
        const char *expected;
    };
    // Modes 1 and 2 share one expected image, the left eye. Mode 9 composes nothing and leaves the
    // clear colour.
    const Case cases[] = { { 0, "side_by_side" }, { 1, "left_eye" },  { 2, "left_eye" },
                           { 3, "right_eye" },    { 4, "anaglyph" }, { 9, "clear" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        m_program->compositingMode.set(c.mode);
        runFrames(2);
        const Image image = readTarget(1);
        EXPECT_TRUE(matchesExpectedImage(image, std::string("renderer/brisel/expected/stereo_render_") + c.expected + ".png",
                                         Tolerance));
        // Only side by side leaves bands to check: a single 8 x 6 eye has the same 4:3 ratio as
        // the 16 x 12 output and can fill it at twice its size.
        if (c.mode == 0) {
            EXPECT_TRUE(clearBands(image));
        }
    }
}

TEST_P(StereoRenderAlgorithmFrameTest, SideBySideKeepsEachEyesAspectRatioAtAnOddWidth)
{
    // 17 x 12: each eye 8.5 x 6 from y 3, the right one from x 8.5, whose edge pixels samples share.
    installScene({ .height = 12, .presentWidth = 17 });
    m_stereoExtent->h = 6;
    runFrames(2);
    const Image image = readTarget(1);
    // The border between the eyes at x 8.5 runs through the middle of pixel column 8. How that
    // column is resolved depends on the number of samples, hence one expected image for each
    // count.
    EXPECT_TRUE(matchesExpectedImage(image, "renderer/brisel/expected/stereo_render_side_by_side_odd_width_" + samplesName()
                                                    + "_samples.png",
                                     Tolerance));
    EXPECT_TRUE(clearBands(image));
}

TEST_P(StereoRenderAlgorithmFrameTest, TheStatisticsOverlayShowsOnThePresentTargetOnlyWhileAskedAndNeverInScreenshots)
{
    // Written in 255ths so that the clear reads back as exactly 64, 128, 64, the bytes `plain` is
    // filled with.
    const glm::vec4 composed{ 64 / 255.0f, 128 / 255.0f, 64 / 255.0f, 1.0f };
    // Without the rectangle the composed picture is one flat colour, so any other pixel comes from
    // the overlay.
    installScene({ .stereoWidth = 80, .height = 96, .presentWidth = 160 }, false);
    m_program->clearColor.set(composed);
    addOverlay();
    const Image plain = filled(160, 96, Rgba8{ 64, 128, 64, 255 });
    runFrames(2);
    EXPECT_TRUE(sameImage(readTarget(1), plain));

    // The overlay was in the list during the frames above and did not show, so this property alone
    // switches it on and off.
    m_program->showRenderStats.set(true);
    runFrames(2);
    EXPECT_TRUE(matchesExpectedImage(readTarget(1),
                                     "Brisel/gui/render/algorithm/expected/imgui_window_" + samplesName() + "_samples.png",
                                     Tolerance));
    // 160 wide as two layers of 80. It stays plain while the present target shows the window, as
    // it is read from the eye layers.
    EXPECT_TRUE(sameImage(screenshot(), plain));

    m_program->showRenderStats.set(false);
    runFrames(2);
    EXPECT_TRUE(sameImage(readTarget(1), plain));
}

TEST_P(StereoRenderAlgorithmFrameTest, OnATwoLayerOutputTheLayersArePresentedAsDrawnWithoutTheOverlay)
{
    // Here one two-layer target is both drawn to and presented, so it is read back as target 0.
    installScene({ .presentStereo = true });
    m_program->compositingMode.set(5);
    runFrames(2);
    EXPECT_TRUE(matchesExpectedImage(readTarget(0), SceneLayers, Tolerance));
    // Nothing drew over each eye: no views of single layers were needed.
    EXPECT_EQ(m_program->perEyeViewsMade(), 0u);
}

TEST_P(StereoRenderAlgorithmFrameTest, OnATwoLayerOutputTheOverlayIsDrawnOverEachEyeWithViewsMadeOnlyWhenTargetsChange)
{
    const glm::vec4 composed{ 64 / 255.0f, 128 / 255.0f, 64 / 255.0f, 1.0f };
    installScene({ .stereoWidth = 80, .height = 96, .presentStereo = true }, false);
    m_program->clearColor.set(composed);
    m_program->compositingMode.set(5);
    m_program->showRenderStats.set(true);
    addOverlay();
    // The flag and the overlay are both set before the first frame, so the views counted below are
    // made within these frames and those the screenshot runs.
    runFrames(2);
    const Image layers = readTarget(0);
    EXPECT_TRUE(matchesExpectedImage(layers, "renderer/brisel/expected/stereo_render_overlay_per_eye_" + samplesName()
                                                     + "_samples.png",
                                     Tolerance));
    // The same overlay at the same place in both eyes.
    EXPECT_TRUE(sameImage(half(layers, 1), half(layers, 0)));
    // The screenshot is taken before the overlay is drawn.
    EXPECT_TRUE(sameImage(screenshot(), filled(160, 96, Rgba8{ 64, 128, 64, 255 })));

    // Two depth views, two multisample views with more than one sample, two resolve views.
    const uint64_t perTarget = GetParam() == Samples::Samples1 ? 4 : 6;
    // The count is a running total: 2 + 2 = 4 views with one sample, 2 + 2 + 2 = 6 with four.
    // Three more frames must not add to it, which shows that the views are kept from frame to
    // frame.
    EXPECT_EQ(m_program->perEyeViewsMade(), perTarget);
    runFrames(3);
    EXPECT_EQ(m_program->perEyeViewsMade(), perTarget);

    resize(64, 64, 48);
    runFrames(2);
    // The new size needs a second full set on top of the first, so the total becomes 8 or 12, and
    // later frames again add nothing.
    EXPECT_EQ(m_program->perEyeViewsMade(), 2 * perTarget);
    const Image resized = readTarget(0);
    // Two layers of the new width of 64, side by side.
    EXPECT_EQ(resized.width, 128u);
    EXPECT_TRUE(sameImage(half(resized, 1), half(resized, 0)));
    runFrames(2);
    EXPECT_EQ(m_program->perEyeViewsMade(), 2 * perTarget);
}

TEST_P(StereoRenderAlgorithmFrameTest, SingleEyesOnOneTwoLayerTargetAreComposedFromAnImageOfTheAlgorithmsOwn)
{
    installScene({ .presentStereo = true });
    OkrelTest::Image scene;
    {
        // Mode 5 presents the layers as drawn, so this image serves as the reference from which
        // each eye is cut below.
        m_program->compositingMode.set(5);
        runFrames(2);
        scene = readTarget(0);
    }
    struct Case {
        int32_t mode;
        uint32_t eye;
    };
    // Modes 1 and 2 pick the left eye, half 0 of the reference; mode 3 picks the right, half 1.
    for (const Case c : { Case{ 1, 0 }, Case{ 2, 0 }, Case{ 3, 1 } }) {
        SCOPED_TRACE(c.mode);
        m_program->compositingMode.set(c.mode);
        // This test adds no overlay, so asking for the statistics must not change the picture:
        // both layers still have to equal the chosen eye.
        for (const bool overlay : { false, true }) {
            m_program->showRenderStats.set(overlay);
            runFrames(2);
            const Image layers = readTarget(0);
            // Both layers show the chosen eye at full size.
            EXPECT_TRUE(sameImage(half(layers, 0), half(scene, c.eye)));
            EXPECT_TRUE(sameImage(half(layers, 1), half(scene, c.eye)));
        }
    }
}

TEST_P(StereoRenderAlgorithmFrameTest, AScreenshotHoldsBothEyeLayersSideBySideTwoFramesAfterItIsCopied)
{
    installScene({});
    m_program->compositingMode.set(0);
    runFrames(2);
    int frames = 0;
    // `frames` receives how many frames were run until the callback delivered the image.
    const Image image = screenshot(&frames);
    EXPECT_TRUE(matchesExpectedImage(image, SceneLayers, Tolerance));
    // Copied by the first frame after the request, delivered when its frame slot comes round again.
    EXPECT_EQ(frames, 3);
}

TEST_P(StereoRenderAlgorithmFrameTest, ScreenshotsOfWidthsWithPaddedRowsHoldTwiceTheLayerWidth)
{
    // Rows of 2 x 5, 2 x 13 and 2 x 33 pixels: linear images pad such rows on most drivers.
    for (const uint32_t width : { 5u, 13u, 33u }) {
        SCOPED_TRACE(width);
        installScene({ .stereoWidth = width, .height = 3 }, false);
        runFrames(1);
        // The rows hold 40, 104 and 264 bytes of pixels, none a multiple of 64. Padding copied
        // along as if it were pixels would show up as a wrong size or a wrong colour.
        EXPECT_TRUE(sameImage(screenshot(), filled(2 * width, 3, Clear)));
        releaseScene();
    }
}

TEST_P(StereoRenderAlgorithmFrameTest, EveryScreenshotCallsBackOnceAndWaitingOnesAreDroppedWithTheAlgorithm)
{
    installScene({});
    runFrames(1);
    int first = 0;
    int second = 0;
    // Both requests are made before a frame runs, so the second must neither replace the first nor
    // be lost. Four frames cover the three that a delivery takes.
    m_program->Screenshot([&first](const unsigned char *, unsigned int, unsigned int) { ++first; });
    m_program->Screenshot([&second](const unsigned char *, unsigned int, unsigned int) { ++second; });
    runFrames(4);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    // One copied and not yet delivered, one not yet copied.
    int dropped = 0;
    m_program->Screenshot([&dropped](const unsigned char *, unsigned int, unsigned int) { ++dropped; });
    // One frame copies the first request but is too early to deliver it; the second request is
    // then still waiting when the scene is released.
    runFrames(1);
    m_program->Screenshot([&dropped](const unsigned char *, unsigned int, unsigned int) { ++dropped; });
    releaseScene();
    // `dropped` counts calls, so 0 means that neither callback ran. Each holds a reference to this
    // local and must not be called once the test has returned.
    EXPECT_EQ(dropped, 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, StereoRenderAlgorithmFrameTest, testing::Values(Samples::Samples1, Samples::Samples4),
                         [](const testing::TestParamInfo<Samples> &info) {
                             // Gives "1Samples" and "4Samples". GoogleTest requires these names to
                             // be unique and made of letters and digits.
                             return std::to_string(static_cast<uint32_t>(info.param)) + "Samples";
                         });

// Counted by the fault layer, which passes every submission on.
class StereoRenderAlgorithmSubmissionTest : public StereoRenderFrameTest
{
protected:
    OkrelTest::GpuTestInstanceOptions instanceOptions() const override
    {
        // Starts from the base fixture's options and adds the layer, so that everything else about
        // the instance stays as in the other frame tests.
        OkrelTest::GpuTestInstanceOptions options = StereoRenderFrameTest::instanceOptions();
        options.faultLayer = true;
        return options;
    }

    // Submissions and command buffers of the next frames.
    OkrelTest::FaultLayerSubmissions countFrames(int frames)
    {
        // Two frames run first and are left out, so work done only when a scene starts does not
        // count. The layer's counters are running totals, so the result is a difference: 7 before
        // and 12 after five frames gives 5.
        runFrames(2);
        const OkrelTest::FaultLayerSubmissions before = OkrelTest::faultLayerSubmissions();
        runFrames(frames);
        const OkrelTest::FaultLayerSubmissions after = OkrelTest::faultLayerSubmissions();
        return { after.submissions - before.submissions, after.commandBuffers - before.commandBuffers };
    }
};

TEST_F(StereoRenderAlgorithmSubmissionTest, EveryFrameIsOneSubmissionOfOneCommandBuffer)
{
    struct Case {
        const char *name;
        bool oneTarget;
        int32_t compositing;
        bool overlay;
        int content;
        // The video renderer's own submission comes on top of the algorithm's.
        uint64_t perFrame;
    };
    // One target with two layers is presented where the second field is true; otherwise the stereo
    // target is composed into a separate present target.
    const Case cases[] = {
        { "model, side by side", false, 0, true, StereoRenderAlgorithm::Model, 1 },
        { "model, two layers with the overlay", true, 5, true, StereoRenderAlgorithm::Model, 1 },
        { "left eye on two layers with the overlay", true, 2, true, StereoRenderAlgorithm::Model, 1 },
        { "video, side by side", false, 0, false, StereoRenderAlgorithm::Video, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installWithVideoLog({ .presentStereo = c.oneTarget });
        addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));
        auto overlay = std::make_unique<Brisel::ImGui::Overlay>([](ImGuiContext *) {
            ImGui::Begin("Statistics");
            ImGui::TextUnformatted("60.0 fps");
            ImGui::End();
        });
        // The overlay is a local of this loop pass and is handed over as a raw pointer, so
        // releaseScene() has to come before the end of the pass.
        m_program->overlays.set({ overlay.get() });
        m_program->compositingMode.set(c.compositing);
        m_program->showRenderStats.set(c.overlay);
        m_program->contentMode.set(c.content);
        m_program->videoPath.set("video.mp4");
        const OkrelTest::FaultLayerSubmissions counts = countFrames(5);
        // Five frames give 5 submissions for the model cases and 10 for the video. Equal numbers
        // of submissions and command buffers rule out extra buffers within a submission.
        EXPECT_EQ(counts.submissions, 5 * c.perFrame);
        EXPECT_EQ(counts.commandBuffers, 5 * c.perFrame);
        releaseScene();
    }
}

TEST(StereoRenderAlgorithmTest, PropertiesStartAtTheirDefaultsAndSwapchainsPresentInFifoModeForGood)
{
    // Fifo comes last on purpose: a selector that simply took the first mode offered would return
    // Mailbox.
    const std::vector<VelGpu::PresentMode> offered = { VelGpu::PresentMode::Mailbox, VelGpu::PresentMode::Immediate,
                                                       VelGpu::PresentMode::Fifo };
    // Declared outside the block so that the camera outlives the algorithm built on it.
    tav::StereoCamera camera;
    {
        // Made without a renderer: the defaults and the calls below have to work on an algorithm
        // that has never drawn a frame.
        StereoRenderAlgorithm algorithm(camera);
        EXPECT_EQ(algorithm.contentMode.get(), StereoRenderAlgorithm::Model);
        EXPECT_TRUE(algorithm.videoPath.get().empty());
        EXPECT_FALSE(algorithm.paused.get());
        EXPECT_FALSE(algorithm.sideBySide.get());
        EXPECT_FALSE(algorithm.topBottom.get());
        EXPECT_FALSE(algorithm.stretch.get());
        EXPECT_FALSE(algorithm.showRenderStats.get());
        EXPECT_EQ(algorithm.imageZoom.get(), 1.0f);
        EXPECT_EQ(algorithm.imageTranslation.get(), glm::vec2(0.0f, 0.0f));
        EXPECT_EQ(algorithm.videoDuration.get(), 0.0);
        EXPECT_EQ(algorithm.currentVideoTimestamp.get(), 0.0);
        EXPECT_FALSE(algorithm.videoDecoderRunning.get());
        // No video renderer exists yet, although the factory that makes one is already set.
        EXPECT_EQ(algorithm.videoRenderer(), nullptr);
        EXPECT_TRUE(static_cast<bool>(algorithm.videoRendererFactory));
        EXPECT_EQ(Brisel::swapchainPresentModeSelector(offered), VelGpu::PresentMode::Fifo);
        // Without a video renderer the seeks do nothing.
        algorithm.seekAt(3.0);
        algorithm.seekForward(1.0);
        algorithm.seekBackward(1.0);
        algorithm.stopVideo();
    }
    // The selector is a global of the framework, not a part of the algorithm, and has to keep its
    // choice after the algorithm is destroyed.
    EXPECT_EQ(Brisel::swapchainPresentModeSelector(offered), VelGpu::PresentMode::Fifo);
}

TEST(StereoRenderAlgorithmTest, TheScreenshotTakesItsLayerCountFromTheTargetNotFromARowPitchWithPadding)
{
    // Two layers of 4 pixels a row, each row padded to 12 pixels: a pitch that would suggest three layers.
    constexpr uint32_t width = 4;
    constexpr uint32_t height = 3;
    constexpr uint64_t rowPitch = 12 * 4;
    // The filler 0xEE is 238 and the pattern below stays under 96, so a padding byte that slipped
    // into the result could not pass for a pixel.
    std::vector<unsigned char> rows(rowPitch * height, 0xEE);
    // A row has 2 x 4 x 4 = 32 bytes of pixels, so y * 32 + x counts from 0 to 95 without
    // repeating, and a byte from a wrong row or column shows.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < 2 * width * 4; ++x)
            rows[y * rowPitch + x] = static_cast<unsigned char>(y * 32 + x);
    const std::vector<unsigned char> packed = StereoRenderAlgorithm::packCapture(rows.data(), width, height, 2, rowPitch);
    // 2 x 4 x 3 x 4 = 96 bytes. Fatal, because the loop below indexes up to that size.
    ASSERT_EQ(packed.size(), size_t(2) * width * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < 2 * width * 4; ++x)
            ASSERT_EQ(packed[y * 2 * width * 4 + x], static_cast<unsigned char>(y * 32 + x)) << x << ", " << y;
}

} // namespace
} // namespace TavTest
