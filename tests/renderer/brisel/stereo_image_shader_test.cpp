// The stereo image pair's pixels: which half of a side-by-side or top-bottom picture each eye shows,
// the eye swap, the fit into the view, zoom and pan, and black around the picture.
#include "element_geometry.h"
#include "program_shader_fixture.h"

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace TavTest {
namespace {

// Draws a small four-colour picture with the stereo image shaders and checks single pixels in each
// eye's layer. Each case pairs a uniform block with probes, points in the view and the colours
// expected there. The test copies the block's bytes into the draw, picks the texels for the case's
// picture, then turns each probe into a pixel position and compares. The block's member order and
// sizes are the layout the shaders read, so they must change together with the shaders.
struct StereoImageBlock {
    glm::vec2 fitScale{ 1.0f, 1.0f };
    uint32_t flipped = 0;
    // The two 16-bit flags share the four bytes at offset 12, so swapping them would swap the
    // layouts without changing the size of the block.
    uint16_t topBottom = 0;
    uint16_t sideBySide = 0;
    glm::vec2 translation{ 0.0f, 0.0f };
    float zoom = 1.0f;
    float evGain = 0.0f;
    float contrast = 0.5f;
    uint32_t padding[3] = {};
};
// The test copies this struct as raw bytes. The assertion catches a changed size, but not two
// members of equal size trading places.
static_assert(sizeof(StereoImageBlock) == 48);

// A point of the view (normalized device coordinates, y down) and the colour one eye shows there.
struct EyeProbe {
    float x = 0.0f;
    float y = 0.0f;
    // Layer 0 is the left eye, layer 1 the right.
    uint32_t layer = 0;
    Rgba8 color;
};

enum class Picture { LeftRedRightGreen, TopRedBottomBlue };

struct ImageCase {
    std::string what;
    Picture picture = Picture::LeftRedRightGreen;
    StereoImageBlock block;
    std::vector<EyeProbe> probes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name as the parameter's
// value.
void PrintTo(const ImageCase &image, std::ostream *out)
{
    *out << image.what;
}

constexpr Rgba8 red{ 255, 0, 0, 255 };
constexpr Rgba8 green{ 0, 255, 0, 255 };
constexpr Rgba8 blue{ 0, 0, 255, 255 };
constexpr Rgba8 black{ 0, 0, 0, 255 };

// The same colour at a point in both eyes.
std::vector<EyeProbe> both(float x, float y, Rgba8 color)
{
    return { { x, y, 0, color }, { x, y, 1, color } };
}

std::vector<EyeProbe> join(std::initializer_list<std::vector<EyeProbe>> lists)
{
    std::vector<EyeProbe> all;
    for (const std::vector<EyeProbe> &list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

const std::vector<ImageCase> &imageCases()
{
    // Designated initializers must follow the declaration order of the block, and members left out
    // keep their defaults. Probes stay away from colour edges. With a fit of 0.5 and a translation
    // of 0.5 the picture spans 0 to 1, so 0.25 is red, 0.75 green and -0.25 black.
    static const std::vector<ImageCase> cases{
        { "side_by_side_left_eye_takes_the_left_half",
          Picture::LeftRedRightGreen,
          { .sideBySide = 1 },
          { { -0.5f, 0, 0, red }, { 0.5f, 0, 0, red }, { -0.5f, 0, 1, green }, { 0.5f, 0, 1, green } } },
        { "flipped_swaps_the_eyes",
          Picture::LeftRedRightGreen,
          { .flipped = 1, .sideBySide = 1 },
          { { -0.5f, 0, 0, green }, { 0.5f, 0, 0, green }, { -0.5f, 0, 1, red }, { 0.5f, 0, 1, red } } },
        { "top_bottom_left_eye_takes_the_upper_half",
          Picture::TopRedBottomBlue,
          { .topBottom = 1 },
          { { 0, -0.5f, 0, red }, { 0, 0.5f, 0, red }, { 0, -0.5f, 1, blue }, { 0, 0.5f, 1, blue } } },
        { "without_layout_both_eyes_show_the_whole_picture",
          Picture::LeftRedRightGreen,
          {},
          join({ both(-0.5f, 0, red), both(0.5f, 0, green) }) },
        { "the_fit_scale_centres_the_picture_black_around_it",
          Picture::LeftRedRightGreen,
          { .fitScale = { 1.0f, 0.5f } },
          join({ both(-0.5f, 0, red), both(0.5f, 0.4f, green), both(0, -0.75f, black), both(0, 0.75f, black) }) },
        { "zoom_scales_about_the_view_centre",
          Picture::LeftRedRightGreen,
          { .fitScale = { 0.5f, 0.5f }, .zoom = 2.0f },
          join({ both(-0.9f, -0.9f, red), both(0.9f, 0.9f, green) }) },
        { "a_zoom_of_zero_counts_as_one",
          Picture::LeftRedRightGreen,
          { .fitScale = { 0.5f, 0.5f }, .zoom = 0.0f },
          join({ both(-0.25f, 0, red), both(0.25f, 0, green), both(-0.75f, 0, black), both(0, 0.75f, black) }) },
        { "translation_moves_the_picture_right_and_down",
          Picture::LeftRedRightGreen,
          { .fitScale = { 0.5f, 0.5f }, .translation = { 0.5f, 0.5f } },
          join({ both(0.25f, 0.5f, red), both(0.75f, 0.5f, green), both(-0.25f, 0.5f, black),
                 both(0.5f, -0.25f, black) }) },
    };
    return cases;
}

class StereoImageShaderTest : public ProgramShaderTest, public ::testing::WithParamInterface<ImageCase>
{
};

TEST_P(StereoImageShaderTest, EachEyeShowsItsPartOfThePicture)
{
    const ImageCase &image = GetParam();
    // Texels run row by row from the top, so red, green, red, green makes a red left column, and
    // red, red, blue, blue a red top row.
    const std::array<Rgba8, 4> texels = image.picture == Picture::LeftRedRightGreen
            ? std::array<Rgba8, 4>{ red, green, red, green }
            : std::array<Rgba8, 4>{ red, red, blue, blue };
    std::vector<uint8_t> block(sizeof(StereoImageBlock));
    std::memcpy(block.data(), &image.block, block.size());
    const StereoImage drawn = draw({ .pair = "stereoimage",
                                     .format = stereoImageFormat(),
                                     .vertices = stereoImageQuad(),
                                     .states = phaseStates(Phase::StereoImage, VelGpu::PrimitiveTopology::TriangleStrip),
                                     .blocks = { { { 3, 0 }, block } },
                                     .textures = { { { 2, 2 }, texture(texels) } } });
    for (const EyeProbe &probe : image.probes) {
        // Maps -1..1 to 0..Size: -0.5 lands a quarter of the way across.
        const uint32_t x = uint32_t((probe.x + 1.0f) * 0.5f * float(Size));
        const uint32_t y = uint32_t((probe.y + 1.0f) * 0.5f * float(Size));
        // A probe at exactly 1 maps to Size, one past the last pixel, hence the clamp. Probes
        // below -1 are not handled.
        const Rgba8 pixel = drawn.at(probe.layer, std::min(x, Size - 1), std::min(y, Size - 1));
        EXPECT_EQ(pixel, probe.color) << "layer " << probe.layer << " at (" << probe.x << ", " << probe.y << ")";
    }
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, StereoImageShaderTest, ::testing::ValuesIn(imageCases()),
                         [](const ::testing::TestParamInfo<ImageCase> &info) { return info.param.what; });

} // namespace
} // namespace TavTest
