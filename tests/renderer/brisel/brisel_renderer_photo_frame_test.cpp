// A photo that the processor places in the eye layers, against the draw it replaces: both eye
// layers whole, fitted, zoomed, panned, with the picture controls, with the eyes swapped and in a
// window of another size.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <renderer/brisel/stereo_render_algorithm.h>

#include <gtest/gtest.h>
#include <image_comparison.h>
#include <stb_image_write.h>

#include <algorithm>
#include <any>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace TavTest {
namespace {

using tav::brisel::StereoRenderAlgorithm;

// A photo and how it is shown; the window is PhotoWindowWidth x PhotoWindowHeight unless resized.
struct PhotoCase {
    std::string what;
    int width = 0;
    int height = 0;
    std::vector<std::pair<std::string, std::any>> properties;
    bool flipped = false;
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    // Whether the processor places it; else it is drawn both times.
    bool placed = true;
};

void PrintTo(const PhotoCase &photo, std::ostream *out)
{
    *out << photo.what;
}

constexpr uint32_t PhotoWindowWidth = 96;
constexpr uint32_t PhotoWindowHeight = 64;

using Translation = std::array<float, 2>;

const std::vector<PhotoCase> &photoCases()
{
    static const std::vector<PhotoCase> cases{
        { "side_by_side_one_to_one", 2 * int(PhotoWindowWidth), int(PhotoWindowHeight), { { "side_by_side", true } } },
        { "side_by_side_fitted_filtered_between_bands", 122, 37, { { "side_by_side", true } } },
        { "a_wheel_step_in", 2 * int(PhotoWindowWidth), int(PhotoWindowHeight), { { "side_by_side", true }, { "image_zoom", 1.1f } } },
        { "panned_magnified",
          2 * int(PhotoWindowWidth) - 20,
          int(PhotoWindowHeight) - 10,
          { { "side_by_side", true }, { "image_zoom", 1.05f }, { "image_translation", Translation{ 0.25f, -0.125f } } } },
        { "zoomed_and_panned",
          141,
          50,
          { { "side_by_side", true }, { "image_zoom", 1.7f }, { "image_translation", Translation{ 0.31f, -0.23f } } } },
        { "zoomed_out_and_panned_the_edges_showing",
          60,
          35,
          { { "image_zoom", 0.9f }, { "image_translation", Translation{ -0.2f, 0.15f } } } },
        { "gain_and_contrast_up",
          2 * int(PhotoWindowWidth),
          int(PhotoWindowHeight),
          { { "side_by_side", true }, { "ev_gain", 0.7f }, { "contrast", 0.65f } } },
        { "gain_and_contrast_down_filtered",
          101,
          33,
          { { "side_by_side", true }, { "ev_gain", -1.0f }, { "contrast", 0.3f }, { "image_zoom", 1.2f } } },
        { "eyes_swapped_side_by_side", 160, 45, { { "side_by_side", true }, { "image_zoom", 1.1f } }, true },
        { "eyes_swapped_top_bottom", 70, 81, { { "top_bottom", true } }, true },
        { "resized_window", 2 * int(PhotoWindowWidth), int(PhotoWindowHeight), { { "side_by_side", true } }, false, 130, 75 },
        // The draw's anisotropic filter weighs more texels than four where the picture is shown
        // no larger than its texels: drawn.
        { "shown_smaller_than_its_texels", 301, 190, { { "side_by_side", true } }, false, 0, 0, false },
        { "panned_one_to_one",
          2 * int(PhotoWindowWidth),
          int(PhotoWindowHeight),
          { { "side_by_side", true }, { "image_translation", Translation{ 0.25f, -0.125f } } },
          false,
          0,
          0,
          false },
    };
    return cases;
}

class PhotoFrameTest : public BuiltBriselRendererTest, public ::testing::WithParamInterface<PhotoCase>
{
protected:
    // Texels that differ from each neighbour, so that a pixel's place shows in its colour.
    std::filesystem::path writePhoto(int width, int height)
    {
        std::vector<uint8_t> texels(size_t(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t *texel = texels.data() + (size_t(y) * width + x) * 4;
                texel[0] = uint8_t((x * 37 + y * 11) & 0xff);
                texel[1] = uint8_t(((x ^ y) * 23 + (x < width / 2 ? 0 : 128)) & 0xff);
                texel[2] = uint8_t((x + y) % 2 ? 240 : 15);
                texel[3] = 255;
            }
        }
        const std::filesystem::path path = m_folder.path() / "photo.png";
        EXPECT_TRUE(stbi_write_png(path.c_str(), width, height, 4, texels.data(), width * 4));
        return path;
    }

    // Both eye layers as the frames show them, the photo drawn, or placed where placed says so.
    OkrelTest::Image shown(bool placing, bool placed = false)
    {
        StereoRenderAlgorithm *algorithm = m_renderer->algorithm();
        algorithm->placesPhotos = placing;
        const uint64_t before = algorithm->photosPlaced();
        runFrames(2);
        OkrelTest::Image image = capture();
        if (placed)
            EXPECT_GT(algorithm->photosPlaced(), before) << "the photo was drawn, not placed";
        else
            EXPECT_EQ(algorithm->photosPlaced(), before);
        return image;
    }

    OkrelTest::ModelFolder m_folder;
};

TEST_P(PhotoFrameTest, ThePhotoPlacedByTheProcessorShowsWhatItsDrawShows)
{
    const PhotoCase &photo = GetParam();
    if (photo.windowWidth) {
        m_window->resize(photo.windowWidth, photo.windowHeight);
        runFrames(2);
    }
    for (const auto &[name, value] : photo.properties)
        m_renderer->setProperty(name, value);
    m_camera.flipped.set(photo.flipped);
    m_renderer->showImage(writePhoto(photo.width, photo.height));

    const OkrelTest::Image drawn = shown(false);
    const OkrelTest::Image placed = shown(true, photo.placed);
    ASSERT_EQ(placed.width, drawn.width);
    ASSERT_EQ(placed.height, drawn.height);
    ASSERT_FALSE(drawn.pixels.empty());
    // The draw filters with weights in 256ths and rounds once more where the picture controls
    // change the colour: a channel may differ by a rounding step, never a pixel's place.
    size_t differing = 0;
    int largest = 0;
    for (size_t pixel = 0; pixel < drawn.pixels.size(); ++pixel) {
        for (size_t channel = 0; channel < 4; ++channel) {
            const int difference = std::abs(int(drawn.pixels[pixel][channel]) - int(placed.pixels[pixel][channel]));
            largest = std::max(largest, difference);
            differing += difference > 1;
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << drawn.pixels.size() * 4 << " channels; the largest difference is " << largest;
}

INSTANTIATE_TEST_SUITE_P(Photos, PhotoFrameTest, ::testing::ValuesIn(photoCases()),
                         [](const ::testing::TestParamInfo<PhotoCase> &info) { return info.param.what; });

} // namespace
} // namespace TavTest
