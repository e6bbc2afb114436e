// The video renderer on lavapipe: each eye's half of the frame in its own layer of the stereo
// target, through the sampler's YCbCr conversion and through the shader's, black before the first
// frame and for files that do not play, frames shown in time and the last one kept.
#include "video_renderer_fixture.h"

#include "log_capture.h"

#include <VelUtils/logger.h>
#include <renderer/brisel/video_texture_internal.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OkrelTest {
namespace {

using namespace std::chrono_literals;

// The renderer's logger writes from debug level up, as the program makes it; a capture that asked
// for it first would leave it at warnings, without the line at a video's end.
const bool rendererLogsFromDebugLevel = [] {
    VelUtils::Logger::logger("video_renderer", spdlog::level::debug);
    return true;
}();

constexpr Rgba8 Black{ 0, 0, 0, 255 };

TestVideo video(const char *container, AVCodecID codec, AVPixelFormat format, int width, int height)
{
    TestVideo made;
    made.container = container;
    made.codec = codec;
    made.pixelFormat = format;
    made.width = width;
    made.height = height;
    return made;
}

// Lossless, so the colours arrive exactly: NV12 as it is stored, and planar 4:2:0.
TestVideo nv12(int width, int height)
{
    return video("nut", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_NV12, width, height);
}
TestVideo planar(int width, int height)
{
    return video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, width, height);
}

bool allPixels(const Image &image, Rgba8 color)
{
    return std::all_of(image.pixels.begin(), image.pixels.end(), [&](const Rgba8 &pixel) { return pixel == color; });
}

// How the planes reach the shader: through the sampler's YCbCr conversion on a device that has it,
// as textures of their own on one that has not, or packed into one texel a pixel, as on a device
// that shades on the processor.
enum class Planes { Sampler, Shader, Packed };

// Runs each test with each way: the texture is multi-planar with a conversion sampler where the
// device can, else one texture per plane, unless packed.
class VideoRendererPathTest : public VideoRendererTest, public testing::WithParamInterface<Planes>
{
protected:
    bool samplerConversion() const override { return GetParam() == Planes::Sampler; }

    void play(const TestVideo &made, uint32_t width, uint32_t height, uint32_t samples = 1)
    {
        writeTestVideo(m_folder.file("video"), made);
        makeRenderer(width, height, samples);
        m_renderer->packPlanes = GetParam() == Planes::Packed;
        m_renderer->path.set(m_folder.file("video"));
        ASSERT_TRUE(m_renderer->isDecoding.get());
        ASSERT_TRUE(renderUntilPicture());
    }

    TemporaryFolder m_folder;
};

INSTANTIATE_TEST_SUITE_P(Conversion, VideoRendererPathTest, testing::Values(Planes::Sampler, Planes::Shader, Planes::Packed),
                         [](const testing::TestParamInfo<Planes> &info) {
                             return info.param == Planes::Sampler ? "Sampler"
                                     : info.param == Planes::Shader ? "Shader"
                                                                    : "Packed";
                         });

struct LayoutCase {
    const char *name;
    TestVideo video;
    VideoLayout layout;
    uint32_t width;
    uint32_t height;
    // Converted on the processor, the picture falls one to one onto every pixel: it is copied.
    bool copiedWhenPacked = false;
};

TEST_P(VideoRendererPathTest, EachEyeShowsItsHalfInItsLayerSwappedByFlipped)
{
    const LayoutCase cases[] = {
        { "side by side, NV12", nv12(128, 32), { .sideBySide = true }, 64, 32, true },
        { "side by side flipped, NV12", nv12(128, 32), { .sideBySide = true, .flipped = true }, 64, 32, true },
        { "top-bottom, planar", planar(64, 64), { .topBottom = true }, 64, 32, true },
        { "top-bottom flipped, planar", planar(64, 64), { .topBottom = true, .flipped = true }, 64, 32, true },
        // 96 x 64 fitted into 64 x 64: full width, two thirds of the height, black above and below.
        { "one picture for both eyes, fitted", planar(96, 64), {}, 64, 64 },
        // Each eye's half one to one, moved by whole pixels (6 right, 4 down), then by a fraction of
        // one and zoomed, where the picture is filtered.
        { "side by side moved by whole pixels", planar(128, 32), { .sideBySide = true, .translation = { 0.1875f, 0.25f } },
          64, 32 },
        { "side by side moved by a fraction", planar(128, 32), { .sideBySide = true, .translation = { 0.05f, 0.0f } },
          64, 32 },
        { "side by side zoomed", planar(128, 32), { .sideBySide = true, .zoom = 1.5f }, 64, 32 },
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        play(c.video, c.width, c.height);
        if (HasFatalFailure())
            return;
        m_renderer->sideBySide.set(c.layout.sideBySide);
        m_renderer->topBottom.set(c.layout.topBottom);
        m_renderer->imageZoom.set(c.layout.zoom);
        m_renderer->imageTranslation.set(c.layout.translation);
        const uint64_t copiedBefore = m_renderer->statistics().copiedPictures;
        renderFrame(c.layout.flipped);
        EXPECT_EQ(m_renderer->statistics().copiedPictures - copiedBefore,
                  GetParam() == Planes::Packed && c.copiedWhenPacked ? 1u : 0u);
        const std::array<Image, 2> layers = readLayers();
        for (uint32_t layer = 0; layer < 2; ++layer) {
            SCOPED_TRACE("layer " + std::to_string(layer));
            EXPECT_TRUE(matchesLayer(layers[layer], expectedLayer(c.video, 0, layer, c.layout, c.width, c.height), 3));
        }
        if (c.video.pixelFormat == AV_PIX_FMT_NV12) {
            EXPECT_EQ(m_renderer->convertsWithSampler(), GetParam() == Planes::Sampler);
        }
    }
}

// Texels are read without filtering only where each falls on one pixel's centre: elsewhere that
// would shift the picture by up to half a pixel or drop texels. The one-to-one cases are those of a
// side-by-side picture of two eyes the target's size.
TEST(VideoPictureMappingTest, OnlyAPictureWhoseTexelsFallOnPixelCentresMapsOneToOne)
{
    struct MappingCase {
        const char *name;
        VelGpu::Extent2D extent;
        glm::vec2 scale;
        glm::vec2 translation;
        glm::vec2 eyePart;
        bool oneToOne;
    };
    const MappingCase cases[] = {
        { "3840 wide side by side into 1920", { 1920, 1080 }, { 1.0f, 1.0f }, {}, { 1920, 1080 }, true },
        { "1920 wide side by side into 1920, bands left and right", { 1920, 1080 }, { 0.5f, 1.0f }, {}, { 960, 1080 }, true },
        { "moved by whole pixels", { 1920, 1080 }, { 1.0f, 1.0f }, { 4.0f / 960, -2.0f / 540 }, { 1920, 1080 }, true },
        { "moved by half a pixel", { 1920, 1080 }, { 1.0f, 1.0f }, { 0.5f / 960, 0.0f }, { 1920, 1080 }, false },
        { "one pixel narrower target", { 1918, 1080 }, { 1918.0f / 1920, 1918.0f / 1920 }, {}, { 1920, 1080 }, false },
        { "zoomed", { 1920, 1080 }, { 2.0f, 2.0f }, {}, { 1920, 1080 }, false },
        { "bands of half a pixel", { 1921, 1080 }, { 960.0f / 1921, 1.0f }, {}, { 960, 1080 }, false },
    };
    for (const MappingCase &c : cases) {
        EXPECT_EQ(tav::brisel::Private::mapsOneToOne(c.extent, c.scale, c.translation, c.eyePart), c.oneToOne) << c.name;
    }
}

// Converted on the processor, each pixel is what the shader's conversion gives, within a step of
// 8-bit rounding: every luma value under chroma across the range, in each range, matrix and texel
// order, with and without the picture controls.
TEST(VideoPictureConversionTest, EachPixelIsTheShadersColourWithinARoundingStep)
{
    using tav::brisel::Private::PictureConversion;
    struct ConversionCase {
        const char *name;
        PictureConversion conversion;
    };
    const ConversionCase cases[] = {
        { "limited range, BT.709", { .fullRange = false, .bt601 = false } },
        { "full range, BT.601, blue first", { .fullRange = true, .bt601 = true, .blueFirst = true } },
        { "limited range, BT.601, darker with more contrast",
          { .fullRange = false, .bt601 = true, .exposureScale = 0.8f, .exposureOffset = -0.42f } },
        { "full range, BT.709, blue first, brighter and flat",
          { .fullRange = true, .exposureScale = 7.4f, .exposureOffset = 0.48f, .blueFirst = true } },
    };
    constexpr int width = 256;
    AVFrame *frame = av_frame_alloc();
    frame->width = width;
    frame->height = 2;
    frame->format = AV_PIX_FMT_YUV420P;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(x);
    std::vector<uint8_t> texels(size_t(width) * 2 * 4);
    for (const ConversionCase &c : cases) {
        const PictureConversion &k = c.conversion;
        for (const int blue : { 0, 16, 90, 128, 181, 240, 255 }) {
            for (const int red : { 0, 16, 70, 128, 200, 240, 255 }) {
                // One chroma sample for the whole frame: filtering leaves it as it is.
                std::fill_n(frame->data[1], frame->linesize[1], uint8_t(blue));
                std::fill_n(frame->data[2], frame->linesize[2], uint8_t(red));
                tav::brisel::Private::packPicture(texels.data(), *frame, k);
                for (int x = 0; x < width; ++x) {
                    const double luma = k.fullRange ? x / 255.0 : (x - 16.0) / 219.0;
                    const double range = k.fullRange ? 255.0 : 224.0;
                    const double cb = (blue - 128.0) / range;
                    const double cr = (red - 128.0) / range;
                    const double rgb[3] = { luma + (k.bt601 ? 1.402 : 1.5748) * cr,
                                            luma + (k.bt601 ? -0.344136 : -0.187324) * cb
                                                    + (k.bt601 ? -0.714136 : -0.468124) * cr,
                                            luma + (k.bt601 ? 1.772 : 1.8556) * cb };
                    for (int channel = 0; channel < 3; ++channel) {
                        const double exposed =
                                std::clamp(std::clamp(rgb[channel], 0.0, 1.0) * k.exposureScale + k.exposureOffset, 0.0, 1.0);
                        const int at = x * 4 + (k.blueFirst ? 2 - channel : channel);
                        ASSERT_NEAR(texels[size_t(at)], exposed * 255.0, 1.0)
                                << c.name << ": luma " << x << ", chroma " << blue << " " << red << ", channel " << channel;
                    }
                    ASSERT_EQ(texels[size_t(x * 4 + 3)], 255);
                }
            }
        }
    }
    av_frame_free(&frame);
}

// Each pixel's chroma is what a linear filter reads at its centre from the half-resolution chroma
// planes, sited between their luma pixels and clamped at the edges: chroma that changes from one
// sample to the next, planar and NV12, in frames of one and of several chroma rows.
TEST(VideoPictureConversionTest, EachPixelsChromaIsFilteredLinearlyFromTheNearestSamples)
{
    using tav::brisel::Private::PictureConversion;
    struct FilterCase {
        const char *name;
        AVPixelFormat format;
        int width;
        int height;
    };
    const FilterCase cases[] = {
        { "planar", AV_PIX_FMT_YUV420P, 16, 12 },
        { "NV12", AV_PIX_FMT_NV12, 16, 12 },
        { "one chroma row", AV_PIX_FMT_YUV420P, 12, 2 },
    };
    const PictureConversion conversion{ .fullRange = true };
    std::mt19937 random(94);
    std::uniform_int_distribution<int> chromaValue(64, 192);
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.name);
        AVFrame *frame = av_frame_alloc();
        frame->width = c.width;
        frame->height = c.height;
        frame->format = c.format;
        ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
        const int chromaWidth = c.width / 2;
        const int chromaHeight = c.height / 2;
        // Cb and Cr of each chroma sample, and mid grey luma, so that no channel clamps.
        std::vector<std::array<int, 2>> chroma(size_t(chromaWidth) * chromaHeight);
        for (int y = 0; y < c.height; ++y)
            std::fill_n(frame->data[0] + y * frame->linesize[0], c.width, uint8_t(128));
        for (int j = 0; j < chromaHeight; ++j) {
            for (int i = 0; i < chromaWidth; ++i) {
                std::array<int, 2> &sample = chroma[size_t(j) * chromaWidth + i];
                sample = { chromaValue(random), chromaValue(random) };
                if (c.format == AV_PIX_FMT_NV12) {
                    frame->data[1][j * frame->linesize[1] + 2 * i] = uint8_t(sample[0]);
                    frame->data[1][j * frame->linesize[1] + 2 * i + 1] = uint8_t(sample[1]);
                } else {
                    frame->data[1][j * frame->linesize[1] + i] = uint8_t(sample[0]);
                    frame->data[2][j * frame->linesize[2] + i] = uint8_t(sample[1]);
                }
            }
        }
        std::vector<uint8_t> texels(size_t(c.width) * c.height * 4);
        tav::brisel::Private::packPicture(texels.data(), *frame, conversion);
        // A linear filter's read at a position in chroma samples, clamped to the edge samples.
        const auto filtered = [&](double u, double v, int component) {
            const auto weights = [](double at, int size) {
                const double clamped = std::clamp(at, 0.0, double(size - 1));
                const int first = std::min(int(clamped), size - 1);
                const int second = std::min(first + 1, size - 1);
                return std::tuple<int, int, double>(first, second, clamped - first);
            };
            const auto [i0, i1, s] = weights(u, chromaWidth);
            const auto [j0, j1, t] = weights(v, chromaHeight);
            const auto at = [&](int i, int j) { return double(chroma[size_t(j) * chromaWidth + i][size_t(component)]); };
            return (1 - t) * ((1 - s) * at(i0, j0) + s * at(i1, j0)) + t * ((1 - s) * at(i0, j1) + s * at(i1, j1));
        };
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The pixel's centre in chroma samples, whose centres lie between two luma pixels.
                const double u = (x + 0.5) / 2.0 - 0.5;
                const double v = (y + 0.5) / 2.0 - 0.5;
                const double cb = (filtered(u, v, 0) - 128.0) / 255.0;
                const double cr = (filtered(u, v, 1) - 128.0) / 255.0;
                const double luma = 128.0 / 255.0;
                const double rgb[3] = { luma + 1.5748 * cr, luma - 0.187324 * cb - 0.468124 * cr, luma + 1.8556 * cb };
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_NEAR(texels[size_t((y * c.width + x) * 4 + channel)], std::clamp(rgb[channel], 0.0, 1.0) * 255.0, 1.0)
                            << "pixel " << x << ", " << y << ", channel " << channel;
            }
        }
        av_frame_free(&frame);
    }
}

// Converted on the processor, a picture that does not fall one to one onto the layers is placed in
// them by the processor and copied: each layer, all of it, is the draw it replaces within a
// rounding step, fitted, zoomed, moved, stretched, top-bottom and one picture for both eyes, into
// targets of other shapes than the picture's.
TEST_F(VideoRendererTest, APicturePlacedByTheProcessorIsTheDrawItReplaces)
{
    struct PlacementCase {
        const char *name;
        TestVideo video;
        VideoLayout layout;
        bool stretch;
        uint32_t width;
        uint32_t height;
    };
    TestVideo sideBySide = video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, 160, 48);
    sideBySide.detailed = true;
    TestVideo topBottom = video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, 80, 96);
    topBottom.detailed = true;
    TestVideo mono = video("nut", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_NV12, 96, 54);
    mono.detailed = true;
    const PlacementCase cases[] = {
        { "side by side, fitted", sideBySide, { .sideBySide = true }, false, 62, 40 },
        { "side by side, zoomed", sideBySide, { .sideBySide = true, .zoom = 2.3f }, false, 62, 40 },
        { "side by side, moved", sideBySide, { .sideBySide = true, .zoom = 1.4f, .translation = { 0.37f, -0.21f } },
          false, 62, 40 },
        { "side by side, stretched, flipped", sideBySide, { .sideBySide = true, .flipped = true }, true, 62, 40 },
        { "top-bottom, fitted", topBottom, { .topBottom = true }, false, 70, 44 },
        { "one picture for both eyes, shrunk", mono, {}, false, 41, 37 },
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        writeTestVideo(folder.file("video"), c.video);
        makeRenderer(c.width, c.height);
        m_renderer->packPlanes = true;
        m_renderer->sideBySide.set(c.layout.sideBySide);
        m_renderer->topBottom.set(c.layout.topBottom);
        m_renderer->stretch.set(c.stretch);
        m_renderer->imageZoom.set(c.layout.zoom);
        m_renderer->imageTranslation.set(c.layout.translation);
        m_renderer->path.set(folder.file("video"));
        m_transferableTarget = false;
        ASSERT_TRUE(renderUntilPicture());
        renderFrame(c.layout.flipped);
        const std::array<Image, 2> drawn = readLayers();
        m_transferableTarget = true;
        const uint64_t placedBefore = m_renderer->statistics().placedPictures;
        renderFrame(c.layout.flipped);
        EXPECT_EQ(m_renderer->statistics().placedPictures - placedBefore, 1u);
        const std::array<Image, 2> placed = readLayers();
        for (uint32_t layer = 0; layer < 2; ++layer) {
            ExpectedLayer expected{ drawn[layer], std::vector<bool>(drawn[layer].pixels.size(), true) };
            EXPECT_TRUE(matchesLayer(placed[layer], expected, 1)) << "layer " << layer;
        }
    }
}

TEST_P(VideoRendererPathTest, BlackAndWhiteComeOutNearTheEndsOfTheRange)
{
    struct SolidCase {
        const char *name;
        TestVideo video;
        Rgba8 color;
    };
    const std::array<int, 3> black{ 16, 128, 128 };
    const std::array<int, 3> white{ 235, 128, 128 };
    SolidCase cases[] = {
        { "black, NV12", nv12(64, 32), { 0, 0, 0, 255 } },
        { "white, NV12", nv12(64, 32), { 255, 255, 255, 255 } },
        { "black, planar", planar(64, 32), { 0, 0, 0, 255 } },
        { "white, planar", planar(64, 32), { 255, 255, 255, 255 } },
    };
    cases[0].video.solidColor = cases[2].video.solidColor = black;
    cases[1].video.solidColor = cases[3].video.solidColor = white;
    for (const SolidCase &c : cases) {
        SCOPED_TRACE(c.name);
        play(c.video, 64, 32);
        if (HasFatalFailure())
            return;
        renderFrame();
        for (const Image &layer : readLayers()) {
            for (const Rgba8 &pixel : layer.pixels) {
                for (size_t channel = 0; channel < 4; ++channel)
                    ASSERT_NEAR(pixel[channel], c.color[channel], 2) << "channel " << channel;
            }
        }
    }
}

TEST_P(VideoRendererPathTest, PaddedAndOddSizedFramesDrawEveryColumn)
{
    const LayoutCase cases[] = {
        // Rows of 200 bytes padded to the copy's alignment: row lengths come from the line sizes.
        { "NV12 with padded rows", nv12(200, 64), { .sideBySide = true }, 100, 64 },
        // Chroma of 17 x 9: the shader's conversion, whatever the device offers.
        { "odd size", planar(33, 17), {}, 66, 34 },
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        play(c.video, c.width, c.height);
        if (HasFatalFailure())
            return;
        m_renderer->sideBySide.set(c.layout.sideBySide);
        renderFrame();
        const std::array<Image, 2> layers = readLayers();
        for (uint32_t layer = 0; layer < 2; ++layer)
            EXPECT_TRUE(matchesLayer(layers[layer], expectedLayer(c.video, 0, layer, c.layout, c.width, c.height), 3));
    }
    EXPECT_FALSE(m_renderer->convertsWithSampler()); // odd sizes have no multi-planar texture
}

TEST_P(VideoRendererPathTest, MultisampledTargetsResolveIntoTheirLayers)
{
    const TestVideo made = nv12(128, 32);
    play(made, 64, 32, 4);
    ASSERT_FALSE(HasFatalFailure());
    m_renderer->sideBySide.set(true);
    renderFrame();
    const std::array<Image, 2> layers = readLayers();
    for (uint32_t layer = 0; layer < 2; ++layer)
        EXPECT_TRUE(matchesLayer(layers[layer], expectedLayer(made, 0, layer, { .sideBySide = true }, 64, 32), 3));
}

// The side menu's gain and contrast act on the video's picture as they do on a model's materials,
// also on a paused picture, drawn or copied; the black bands beside the picture stay black.
TEST_P(VideoRendererPathTest, PictureControlsChangeTheFrameAsTheModelMaterialsFormulaSays)
{
    struct ControlCase {
        const char *name;
        float evGain;
        float contrast;
    };
    const ControlCase cases[] = {
        { "defaults leave the picture", 0.0f, 0.5f },
        { "darker, more contrast", -1.1f, 0.92f },
        { "brighter, nearly flat", 0.9f, 0.02f },
        { "defaults again", 0.0f, 0.5f },
    };
    struct PictureCase {
        const char *name;
        TestVideo video;
        VideoLayout layout;
        uint32_t height;
        // The rows the picture covers; bands above and below.
        uint32_t firstRow;
        uint32_t endRow;
    };
    const PictureCase pictures[] = {
        { "fitted between bands", planar(64, 32), {}, 64, 16, 48 },
        { "side by side, one to one", planar(128, 32), { .sideBySide = true }, 32, 0, 32 },
    };
    for (const PictureCase &picture : pictures) {
        SCOPED_TRACE(picture.name);
        play(picture.video, 64, picture.height);
        if (HasFatalFailure())
            return;
        m_renderer->sideBySide.set(picture.layout.sideBySide);
        m_renderer->paused.set(true);
        for (const ControlCase &c : cases) {
            SCOPED_TRACE(c.name);
            m_renderer->evGain.set(c.evGain);
            m_renderer->contrast.set(c.contrast);
            renderFrame();
            const std::array<Image, 2> layers = readLayers();
            for (uint32_t layer = 0; layer < 2; ++layer) {
                ExpectedLayer expected = expectedLayer(picture.video, 0, layer, picture.layout, 64, picture.height);
                for (size_t i = 0; i < expected.image.pixels.size(); ++i) {
                    // Inside the picture only: the bands are cleared, not drawn.
                    const uint32_t y = uint32_t(i / 64);
                    if (y >= picture.firstRow && y < picture.endRow)
                        expected.image.pixels[i] = exposedColor(expected.image.pixels[i], c.evGain, c.contrast);
                }
                EXPECT_TRUE(matchesLayer(layers[layer], expected, 4)) << "layer " << layer;
            }
        }
        // A paused picture stays the frame it paused on: no change of the controls counts as one shown.
        EXPECT_EQ(m_renderer->statistics().shownFrames, 1u);
    }
}

TEST_F(VideoRendererTest, StaysBlackBeforeTheFirstFrameAndForFilesThatDoNotPlay)
{
    TemporaryFolder folder;
    {
        std::ofstream(folder.file("empty.mp4"), std::ios::binary);
        std::ofstream random(folder.file("random.mp4"), std::ios::binary);
        std::mt19937 generator(7);
        for (int i = 0; i < 4096; ++i)
            random.put(char(generator()));
        TestVideo audioOnly;
        audioOnly.withVideo = false;
        audioOnly.withAudio = true;
        audioOnly.container = "matroska";
        writeTestVideo(folder.file("audio.mkv"), audioOnly);
    }
    struct BlackCase {
        const char *name;
        std::optional<std::filesystem::path> path;
    };
    const BlackCase cases[] = {
        { "no file yet", std::nullopt },
        { "missing", folder.file("missing.mp4") },
        { "zero bytes", folder.file("empty.mp4") },
        { "random bytes", folder.file("random.mp4") },
        { "audio only", folder.file("audio.mkv") },
    };
    for (const BlackCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeRenderer(32, 16);
        if (c.path)
            m_renderer->path.set(*c.path);
        EXPECT_FALSE(m_renderer->isDecoding.get());
        for (int frame = 0; frame < 4; ++frame)
            renderFrame();
        for (const Image &layer : readLayers())
            EXPECT_TRUE(allPixels(layer, Black));
        EXPECT_FALSE(m_renderer->hasPicture());
        EXPECT_EQ(m_renderer->duration(), 0.0);
        EXPECT_FALSE(m_renderer->hasRunningDecoder());
    }
}

TEST_F(VideoRendererTest, ShowsEachFrameInTimeAndKeepsTheLastPictureAfterTheEnd)
{
    TemporaryFolder folder;
    const TestVideo made = planar(64, 32);
    writeTestVideo(folder.file("video"), made);
    makeRenderer(64, 32);
    std::vector<float> ratios;
    m_renderer->aspectRatioChanged.connect([&](float ratio) { ratios.push_back(ratio); });
    m_renderer->path.set(folder.file("video"));
    // The first frame starts the timing when it is shown, at 0 ms here.
    ASSERT_TRUE(renderUntilPicture());
    for (int frame = 0; frame < made.frameCount; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        if (frame > 0)
            showFrame(frame, made.framesPerSecond);
        EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, frame, 0, {}, 64, 32), 3));
    }
    EXPECT_EQ(ratios, std::vector<float>{ 2.0f });
    EXPECT_EQ(m_renderer->statistics().shownFrames, uint64_t(made.frameCount));
    EXPECT_EQ(m_renderer->statistics().droppedFrames, 0u);
    EXPECT_EQ(m_renderer->statistics().lateFrames, 0u);

    m_now += 10s;
    for (int frame = 0; frame < 3; ++frame)
        renderFrame();
    EXPECT_TRUE(playToTheEnd());
    EXPECT_TRUE(m_renderer->isDecoding.get());
    for (uint32_t layer = 0; layer < 2; ++layer)
        EXPECT_TRUE(matchesLayer(readLayers()[layer], expectedLayer(made, made.frameCount - 1, layer, {}, 64, 32), 3));
}

TEST_F(VideoRendererTest, SeeksShowTheirFirstFrameOnceDecodedAlsoWhilePaused)
{
    TemporaryFolder folder;
    TestVideo made = planar(64, 32);
    made.frameCount = 50;
    writeTestVideo(folder.file("video"), made);
    makeRenderer(64, 32);
    m_renderer->path.set(folder.file("video"));
    ASSERT_TRUE(renderUntilPicture());

    m_renderer->seekAt(1.0);
    ASSERT_TRUE(renderUntilSeekShown());
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, 25, 0, {}, 64, 32), 3));

    m_renderer->paused.set(true);
    m_renderer->seekAt(0.4);
    ASSERT_TRUE(renderUntilSeekShown());
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, 10, 0, {}, 64, 32), 3));
    // Paused, nothing more is decoded: the picture stays.
    m_now += 1s;
    renderFrame();
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, 10, 0, {}, 64, 32), 3));
}

// Opened paused, a video shows its first frame at once and tells its shape, so that its layout can
// be detected before it plays; it stays on that frame.
TEST_F(VideoRendererTest, APausedVideoShowsItsFirstFrameAndItsShapeAtOnce)
{
    TemporaryFolder folder;
    const TestVideo made = planar(64, 32);
    writeTestVideo(folder.file("video"), made);
    makeRenderer(64, 32);
    std::vector<float> ratios;
    m_renderer->aspectRatioChanged.connect([&](float ratio) { ratios.push_back(ratio); });
    m_renderer->paused.set(true);
    m_renderer->path.set(folder.file("video"));
    ASSERT_TRUE(renderUntilPicture());
    EXPECT_EQ(ratios, std::vector<float>{ 2.0f });
    for (const Image &layer : readLayers())
        EXPECT_TRUE(matchesLayer(layer, expectedLayer(made, 0, 0, {}, 64, 32), 3));
    m_now += 2s;
    renderFrame();
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, 0, 0, {}, 64, 32), 3));
    EXPECT_EQ(m_renderer->shownTimestamp(), 0.0);
}

// The program's host loop: a frame is drawn when the renderer says the next one falls due, on the
// playback clock (moved to that time at once), or, while the decoder has queued none, after the
// decoder's wake. The file comes through a pipe, as from a slow disk: half of it, then nothing until
// the renderer has waited for the decoder a while, then the rest. Every frame drawn shows a new
// picture; polling for frames while the decoder was behind drew the picture on screen again and
// again, taking the processor time the decoder needed.
TEST_F(VideoRendererTest, WhileTheDecoderIsBehindNoFrameIsDrawnUntilItsWake)
{
    TemporaryFolder folder;
    TestVideo made = planar(64, 32);
    made.frameCount = 40;
    writeTestVideo(folder.file("video"), made);
    std::ifstream file(folder.file("video"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string pipe = folder.file("pipe").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A reader that went away fails the writes instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::promise<void> rest;
    std::thread writer([&bytes, &pipe, restComes = rest.get_future()] {
        const int stream = open(pipe.c_str(), O_WRONLY);
        const auto writeAll = [stream](const char *data, size_t size) {
            while (size > 0) {
                const ssize_t written = write(stream, data, size);
                if (written <= 0)
                    return;
                data += written;
                size -= size_t(written);
            }
        };
        writeAll(bytes.data(), bytes.size() / 2);
        restComes.wait();
        writeAll(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
        close(stream);
    });
    bool restSent = false;
    // However the test ends: the writer, waiting for a reader or for the rest, finishes.
    const auto finishWriter = [&] {
        if (!restSent)
            rest.set_value();
        restSent = true;
        if (!writer.joinable())
            return;
        const int unblock = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (unblock >= 0)
            close(unblock);
    };
    struct AtExit {
        std::function<void()> run;
        ~AtExit() { run(); }
    } atExit{ finishWriter };

    std::mutex mutex;
    std::condition_variable wakes;
    bool woken = false;
    makeRenderer(64, 32);
    m_renderer->frameWake = [&] {
        {
            std::lock_guard lock(mutex);
            woken = true;
        }
        wakes.notify_all();
    };
    // The renderer outlives this test's body: its decoder's wake, which uses the locals above, ends
    // with them.
    struct StopDecoding {
        tav::brisel::VideoRenderer &renderer;
        ~StopDecoding() { renderer.stopDecoding(); }
    } stopDecoding{ *m_renderer };
    m_renderer->path.set(pipe);
    ASSERT_TRUE(m_renderer->isDecoding.get());
    const auto &statistics = m_renderer->statistics();
    uint64_t drawn = 0;
    uint64_t repeated = 0;
    bool starved = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!m_renderer->hasEnded() && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex);
            woken = false;
        }
        const std::optional<double> due = m_renderer->millisecondsUntilDue();
        if (!due) {
            std::unique_lock lock(mutex);
            if (!wakes.wait_for(lock, 300ms, [&] { return woken; }) && !starved) {
                starved = true;
                rest.set_value();
                restSent = true;
            }
            continue;
        }
        m_now += std::chrono::milliseconds(int64_t(std::ceil(*due)));
        const uint64_t shown = statistics.shownFrames;
        renderFrame();
        ++drawn;
        repeated += statistics.shownFrames == shown ? 1 : 0;
    }
    finishWriter();
    EXPECT_TRUE(starved) << "the decoder never waited for the file";
    EXPECT_TRUE(m_renderer->hasEnded());
    EXPECT_EQ(statistics.shownFrames, uint64_t(made.frameCount));
    EXPECT_EQ(repeated, 0u) << "of " << drawn << " frames drawn";
    EXPECT_TRUE(matchesLayer(readLayers()[1], expectedLayer(made, made.frameCount - 1, 1, {}, 64, 32), 3));
}

// A wide frame shown as one picture (a side-by-side file below the detection threshold) keeps its
// own shape: 96 x 32 in a 64 x 64 eye covers 64 x 21 pixels, not the 64 x 43 of a 3 : 2 picture.
TEST_F(VideoRendererTest, AWideFrameWithoutLayoutKeepsItsAspect)
{
    TemporaryFolder folder;
    const TestVideo made = planar(96, 32);
    writeTestVideo(folder.file("video"), made);
    makeRenderer(64, 64);
    m_renderer->path.set(folder.file("video"));
    ASSERT_TRUE(renderUntilPicture());
    const std::array<Image, 2> layers = readLayers();
    for (const Image &layer : layers) {
        EXPECT_TRUE(matchesLayer(layer, expectedLayer(made, 0, 0, {}, 64, 64), 3));
        for (const uint32_t y : { 15u, 48u })
            EXPECT_EQ(layer.pixels[size_t(y) * 64 + 16], Black) << "row " << y << " lies outside the picture";
        EXPECT_NE(layer.pixels[size_t(32) * 64 + 16], Black);
    }
}

// Key frames four seconds apart: every seek, absolute or a step from the picture on screen, shows
// the frame at the asked time, forwards and backwards, paused and playing.
TEST_F(VideoRendererTest, SeeksShowTheFrameAtTheAskedTimeBetweenSparseKeyFrames)
{
    TemporaryFolder folder;
    TestVideo made = video("mp4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 64, 32);
    made.frameCount = 200; // eight seconds
    made.keyFrameInterval = 100;
    writeTestVideo(folder.file("video.mp4"), made);
    makeRenderer(64, 32);
    m_renderer->paused.set(true);
    m_renderer->path.set(folder.file("video.mp4"));
    ASSERT_TRUE(renderUntilPicture());

    struct Step {
        const char *name;
        std::function<void(tav::brisel::VideoRenderer &)> seek;
        double expected;
    };
    const Step steps[] = {
        { "to 3.7 s", [](auto &r) { r.seekAt(3.7); }, 3.7 },
        { "one second on", [](auto &r) { r.seekForward(1.0); }, 4.7 },
        { "one second back, across a key frame", [](auto &r) { r.seekBackward(1.0); }, 3.7 },
        { "one second back", [](auto &r) { r.seekBackward(1.0); }, 2.7 },
        { "ten seconds on stops at the last frame", [](auto &r) { r.seekForward(10.0); }, 7.96 },
        { "to 4.3 s", [](auto &r) { r.seekAt(4.3); }, 4.3 },
        { "ten seconds back stops at the start", [](auto &r) { r.seekBackward(10.0); }, 0.0 },
    };
    const double oneFrame = 1.0 / 25.0 + 1e-6;
    for (const bool paused : { true, false }) {
        m_renderer->paused.set(paused);
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(step.name) + (paused ? ", paused" : ", playing"));
            step.seek(*m_renderer);
            ASSERT_TRUE(renderUntilSeekShown());
            EXPECT_NEAR(m_renderer->shownTimestamp(), step.expected, oneFrame);
            const int frame = int(std::lround(m_renderer->shownTimestamp() * 25));
            const Image layer = readLayers()[0];
            const Rgba8 expected = expectedLayer(made, frame, 0, {}, 64, 32).image.pixels[8 * 64 + 16];
            for (size_t channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(layer.pixels[8 * 64 + 16][channel], expected[channel], 10) << "not the picture of its time";
        }
    }
}

// At the end the last picture stays and the renderer says it ended; play starts the video again
// from its first frame, and a seek after the end lands where asked.
TEST_F(VideoRendererTest, AtTheEndThePictureStaysAndPlayOrASeekStartsAgain)
{
    TemporaryFolder folder;
    const TestVideo made = planar(64, 32);
    writeTestVideo(folder.file("video"), made);
    makeRenderer(64, 32);
    m_renderer->path.set(folder.file("video"));
    ASSERT_TRUE(renderUntilPicture());
    ASSERT_TRUE(playToTheEnd());
    EXPECT_TRUE(m_renderer->isDecoding.get());
    EXPECT_TRUE(m_renderer->failure().empty()) << m_renderer->failure();
    EXPECT_NEAR(m_renderer->shownTimestamp(), 11 / 25.0, 1e-6);
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, 11, 0, {}, 64, 32), 3));

    // The shell pauses at the end; play starts from the first frame.
    m_renderer->paused.set(true);
    m_renderer->paused.set(false);
    EXPECT_FALSE(m_renderer->hasEnded());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (m_renderer->shownTimestamp() > 0.0 && std::chrono::steady_clock::now() < deadline)
        renderFrame();
    EXPECT_EQ(m_renderer->shownTimestamp(), 0.0);
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, 0, 0, {}, 64, 32), 3));

    ASSERT_TRUE(playToTheEnd());
    m_renderer->seekAt(0.2);
    ASSERT_TRUE(renderUntilSeekShown());
    EXPECT_NEAR(m_renderer->shownTimestamp(), 0.2, 1e-6);
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, 5, 0, {}, 64, 32), 3));
}

// A video short enough for the frame queue is read whole before it is shown: a seek then, with its
// frames still queued, lands where asked instead of going to a decoder that has ended.
TEST_F(VideoRendererTest, ASeekAfterTheWholeFileWasReadLandsWhereAsked)
{
    TemporaryFolder folder;
    TestVideo made = planar(64, 32);
    made.frameCount = 6;
    writeTestVideo(folder.file("video"), made);
    makeRenderer(64, 32);
    m_renderer->paused.set(true);
    m_renderer->path.set(folder.file("video"));
    ASSERT_TRUE(renderUntilPicture());
    m_renderer->paused.set(false);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (m_renderer->decodedTimestamp() < 5 / 25.0 - 1e-6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_NEAR(m_renderer->decodedTimestamp(), 5 / 25.0, 1e-6);
    ASSERT_FALSE(m_renderer->hasEnded()) << "the video's frames are still queued";

    m_renderer->seekAt(0.12);
    ASSERT_TRUE(renderUntilSeekShown());
    EXPECT_NEAR(m_renderer->shownTimestamp(), 0.12, 1e-6);
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(made, 3, 0, {}, 64, 32), 3));
}

// Key frames four seconds apart, so that each seek decodes many frames on the worker: steps asked
// for one after the other, before a seek's frame is shown, add up; until the last one's frame is
// decoded the picture on screen stays, and no frame between is shown.
TEST_F(VideoRendererTest, StepsAskedForBeforeTheSoughtFrameIsShownAddUp)
{
    TemporaryFolder folder;
    TestVideo made = video("mp4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 64, 32);
    made.frameCount = 200; // eight seconds
    made.keyFrameInterval = 100;
    writeTestVideo(folder.file("video.mp4"), made);
    makeRenderer(64, 32);
    const double oneFrame = 1.0 / 25.0 + 1e-6;
    for (const bool paused : { true, false }) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        m_renderer->paused.set(true);
        m_renderer->path.set(folder.file("video.mp4"));
        ASSERT_TRUE(renderUntilPicture());
        m_renderer->seekAt(1.0);
        ASSERT_TRUE(renderUntilSeekShown());
        m_renderer->paused.set(paused);
        const double start = m_renderer->shownTimestamp();
        for (int step = 1; step <= 5; ++step) {
            m_renderer->seekForward(1.0);
            // The first three asked for at once, as quick key presses between two frames are.
            if (step < 3)
                continue;
            renderFrame();
            const double shown = m_renderer->shownTimestamp();
            // The old picture, or the frame of one of the steps.
            const double stepsShown = std::round(shown - start);
            EXPECT_NEAR(shown, start + stepsShown, oneFrame) << "a frame between the steps was shown";
        }
        ASSERT_TRUE(renderUntilSeekShown());
        EXPECT_NEAR(m_renderer->shownTimestamp(), start + 5.0, oneFrame);
        // Back from the pending target as well.
        m_renderer->seekBackward(1.0);
        m_renderer->seekBackward(1.0);
        ASSERT_TRUE(renderUntilSeekShown());
        EXPECT_NEAR(m_renderer->shownTimestamp(), start + 3.0, oneFrame);
        EXPECT_EQ(m_renderer->currentTimestamp(), m_renderer->shownTimestamp());
    }
}

// The time reported is that of the picture on screen, also when playback is paused with decoded
// frames queued ahead of it; and the decoder reads as running up to the end and after it, while
// its last frames are still queued, so that the video's controls stay usable.
TEST_F(VideoRendererTest, TheReportedTimeIsThePicturesAndTheDecoderRunsToTheEnd)
{
    TemporaryFolder folder;
    TestVideo made = planar(64, 32);
    made.frameCount = 40;
    writeTestVideo(folder.file("video"), made);
    makeRenderer(64, 32);
    m_renderer->path.set(folder.file("video"));
    ASSERT_TRUE(renderUntilPicture());
    playThenPauseWithFramesDecodedAhead(10, 15);
    renderFrame();
    EXPECT_NEAR(m_renderer->currentTimestamp(), 10 / 25.0, 1e-6);
    EXPECT_GT(m_renderer->decodedTimestamp(), m_renderer->currentTimestamp());

    m_renderer->paused.set(false);
    bool runningThroughout = true;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!m_renderer->hasEnded() && std::chrono::steady_clock::now() < deadline) {
        m_now += 40ms;
        renderFrame();
        runningThroughout &= m_renderer->hasRunningDecoder();
    }
    ASSERT_TRUE(m_renderer->hasEnded());
    EXPECT_TRUE(runningThroughout);
    EXPECT_TRUE(m_renderer->hasRunningDecoder()) << "after the end, play and seeks use the same decoder";
    EXPECT_NEAR(m_renderer->currentTimestamp(), 39 / 25.0, 1e-6);
}

// Paused after playing, with frames decoded ahead, a redraw long after (a gain change, a resize)
// keeps the picture it paused on and finds nothing late; played again, the next frame comes in
// time, and the pause is still no lateness.
TEST_F(VideoRendererTest, APausedPictureStaysWhateverIsRedrawnAndAPauseIsNeverLateness)
{
    TemporaryFolder folder;
    TestVideo made = planar(64, 32);
    made.frameCount = 40;
    writeTestVideo(folder.file("video"), made);
    LogCapture log({ "video_renderer" });
    makeRenderer(64, 32);
    m_renderer->path.set(folder.file("video"));
    ASSERT_TRUE(renderUntilPicture());
    ASSERT_TRUE(playThenPauseWithFramesDecodedAhead(10, 15)) << "no frames decoded ahead";
    for (const auto pause : { 100ms, 3500ms, 60000ms }) {
        m_now += pause;
        m_renderer->evGain.set(m_renderer->evGain.get() + 0.5f);
        renderFrame();
        EXPECT_NEAR(m_renderer->shownTimestamp(), 10 / 25.0, 1e-6) << "after " << pause.count() << " ms";
    }
    EXPECT_EQ(m_renderer->statistics().shownFrames, 11u);
    EXPECT_EQ(m_renderer->statistics().droppedFrames, 0u);

    m_renderer->paused.set(false);
    renderFrame();
    EXPECT_NEAR(m_renderer->shownTimestamp(), 10 / 25.0, 1e-6) << "the next frame came early";
    m_now += 40ms;
    renderFrame();
    EXPECT_NEAR(m_renderer->shownTimestamp(), 11 / 25.0, 1e-6);
    EXPECT_EQ(m_renderer->statistics().droppedFrames, 0u);
    EXPECT_EQ(m_renderer->statistics().lateFrames, 0u);
    EXPECT_LE(m_renderer->statistics().largestLateness, 0.0);
    EXPECT_EQ(log.count("plays late"), 0) << log.text();
}

// The line at the end of a play tells how well this machine kept up: its frames shown and dropped
// add up to the frames the play went through, here every frame of the file while the clock runs
// more than a queue of frames ahead of the decoder at each frame drawn (in H.264 the worker then
// does not even decode the B-frames), and
// from a seek on, the frames from the one sought to the last.
TEST_F(VideoRendererTest, TheEndLinesFramesShownAndDroppedAddUpToTheFramesPlayed)
{
    TestVideo mpeg4 = video("mp4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 64, 32);
    mpeg4.frameCount = 60;
    TestVideo h264 = video("mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 64, 32);
    h264.frameCount = 60;
    h264.keyFrameInterval = 12;
    h264.bFrames = 1;
    const std::regex counts("played to its end: ([0-9]+) frames shown, ([0-9]+) dropped");
    const auto endCounts = [&](const std::string &text) {
        std::vector<int> sums;
        for (auto line = std::sregex_iterator(text.begin(), text.end(), counts); line != std::sregex_iterator(); ++line)
            sums.push_back(std::stoi((*line)[1]) + std::stoi((*line)[2]));
        return sums;
    };
    const auto outrunToTheEnd = [this] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!m_renderer->hasEnded() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            m_now += 1s;
            renderFrame();
        }
        // The end is reported by the frame drawn after the decoder reached it, which the decoder's
        // wake asks for in the program: the loop may have seen the end before any frame did.
        renderFrame();
        return m_renderer->hasEnded();
    };
    for (const TestVideo &made : { mpeg4, h264 }) {
        SCOPED_TRACE(made.codec == AV_CODEC_ID_H264 ? "H.264 with B-frames" : "MPEG-4");
        TemporaryFolder folder;
        writeTestVideo(folder.file("video.mp4"), made);
        LogCapture log({ "video_renderer" });
        makeRenderer(64, 32);
        m_renderer->path.set(folder.file("video.mp4"));
        ASSERT_TRUE(renderUntilPicture());
        ASSERT_TRUE(outrunToTheEnd());
        EXPECT_GT(m_renderer->statistics().droppedFrames, 0u) << "nothing was dropped";
        EXPECT_EQ(endCounts(log.text()), std::vector<int>{ made.frameCount }) << log.text();

        // From 1.2 s, the thirtieth frame, on: thirty frames.
        m_renderer->seekAt(1.2);
        ASSERT_TRUE(renderUntilSeekShown());
        ASSERT_TRUE(outrunToTheEnd());
        EXPECT_EQ(endCounts(log.text()), (std::vector<int>{ made.frameCount, made.frameCount - 30 })) << log.text();
    }
}

// A file cut short plays as far as it goes, keeps its last good picture and says why, once.
TEST_F(VideoRendererTest, AVideoThatStopsPartWayKeepsItsLastPictureAndSaysWhy)
{
    TemporaryFolder folder;
    TestVideo made = planar(64, 32);
    made.container = "mp4";
    made.codec = AV_CODEC_ID_MPEG4;
    made.indexFirst = true;
    made.frameCount = 50;
    writeTestVideo(folder.file("whole.mp4"), made);
    std::string bytes;
    {
        std::ifstream in(folder.file("whole.mp4"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(folder.file("cut.mp4"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    LogCapture log({ "video_decoder" });
    makeRenderer(64, 32);
    m_renderer->path.set(folder.file("cut.mp4"));
    ASSERT_TRUE(renderUntilPicture());
    ASSERT_TRUE(playToTheEnd());
    EXPECT_NE(m_renderer->failure().find("cut short or damaged"), std::string::npos) << m_renderer->failure();
    EXPECT_LT(m_renderer->shownTimestamp(), 1.5);
    EXPECT_GT(m_renderer->shownTimestamp(), 0.0);
    EXPECT_TRUE(m_renderer->hasPicture());
    for (const Image &layer : readLayers())
        EXPECT_FALSE(allPixels(layer, Black));
    for (int frame = 0; frame < 3; ++frame)
        renderFrame();
    EXPECT_EQ(log.count("stops early"), 1) << log.text();
}

// A machine that cannot keep up misses frame after frame: it is said once per video.
TEST_F(VideoRendererTest, LateFramesAreReportedOncePerVideo)
{
    TemporaryFolder folder;
    TestVideo made = planar(64, 32);
    // Frames enough to be late after the first few, which restart the timing.
    made.frameCount = 40;
    writeTestVideo(folder.file("video"), made);
    LogCapture log({ "video_renderer" });
    makeRenderer(64, 32);
    m_renderer->path.set(folder.file("video"));
    ASSERT_TRUE(renderUntilPicture());
    // Each time the decoder has queued all it can, the clock is far ahead: the latest queued frame
    // is shown late.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!m_renderer->hasEnded() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        m_now += 1s;
        renderFrame();
    }
    EXPECT_GE(m_renderer->statistics().lateFrames, 2u);
    EXPECT_EQ(log.count("cannot decode it as fast as it plays"), 1) << log.text();
}

TEST_F(VideoRendererTest, FramesOfAnotherSizeMidStreamKeepTheFirstSize)
{
    // Two raw MPEG-4 streams one after the other: 96 x 64, then 64 x 48.
    TemporaryFolder folder;
    TestVideo first = video("m4v", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 96, 64);
    TestVideo second = video("m4v", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 64, 48);
    first.frameCount = second.frameCount = 5;
    writeTestVideo(folder.file("first.m4v"), first);
    writeTestVideo(folder.file("second.m4v"), second);
    {
        std::ofstream joined(folder.file("joined.m4v"), std::ios::binary);
        for (const char *name : { "first.m4v", "second.m4v" })
            joined << std::ifstream(folder.file(name), std::ios::binary).rdbuf();
    }
    makeRenderer(96, 64);
    std::vector<float> ratios;
    m_renderer->aspectRatioChanged.connect([&](float ratio) { ratios.push_back(ratio); });
    m_renderer->path.set(folder.file("joined.m4v"));
    ASSERT_TRUE(renderUntilPicture());
    ASSERT_TRUE(playToTheEnd());
    for (int frame = 0; frame < 10; ++frame) {
        m_now += 40ms;
        renderFrame();
    }
    EXPECT_EQ(ratios, std::vector<float>{ 1.5f });
    // The last frame of either stream: the same picture, the second one scaled to the first's size.
    EXPECT_TRUE(matchesLayer(readLayers()[0], expectedLayer(first, 4, 0, {}, 96, 64), 8));
}

TEST_F(VideoRendererTest, AnotherFileOfAnotherFormatGetsATextureOfItsOwn)
{
    TemporaryFolder folder;
    const TestVideo wide = planar(96, 32);
    writeTestVideo(folder.file("first"), nv12(64, 32));
    writeTestVideo(folder.file("second"), wide);
    makeRenderer(96, 32);
    std::vector<float> ratios;
    m_renderer->aspectRatioChanged.connect([&](float ratio) { ratios.push_back(ratio); });
    m_renderer->path.set(folder.file("first"));
    ASSERT_TRUE(renderUntilPicture());
    m_renderer->path.set(folder.file("second"));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ratios.size() < 2 && std::chrono::steady_clock::now() < deadline)
        renderFrame();
    EXPECT_EQ(ratios, (std::vector<float>{ 2.0f, 3.0f }));
    for (uint32_t layer = 0; layer < 2; ++layer)
        EXPECT_TRUE(matchesLayer(readLayers()[layer], expectedLayer(wide, 0, layer, {}, 96, 32), 3));
}

} // namespace
} // namespace OkrelTest
