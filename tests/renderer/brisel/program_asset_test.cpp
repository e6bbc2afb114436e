// The program's generated images, loaded from the run folder through the framework's textures as
// the materials and cursors load them: each decodes as 8-bit RGBA at its documented size, with the
// content its users rely on (transparent cursor surroundings, a flat normal, sky above ground).
#include "run_folder.h"

#include <Brisel/gui/texture.h>

#include <VelGpu/format.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using Rgba = std::array<uint8_t, 4>;

// One check on one pixel. The position must lie inside the image, as the test indexes with it
// unchecked; what ends the failure message after "expected".
struct Probe {
    uint32_t x = 0;
    uint32_t y = 0;
    std::function<bool(const Rgba &)> holds;
    std::string what;
};

// The name is a path below assets/ and also gives the test its name, so two entries must still
// differ once punctuation becomes underscores.
struct ExpectedImage {
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Probe> probes;
};

Probe alpha(uint32_t x, uint32_t y, uint8_t value)
{
    return { x, y, [value](const Rgba &p) { return p[3] == value; }, "alpha " + std::to_string(value) };
}

// Allows a difference of 2 in each channel, alpha included: 128 accepts 126 to 130.
Probe near(uint32_t x, uint32_t y, Rgba value)
{
    return { x, y,
             [value](const Rgba &p) {
                 for (size_t i = 0; i < 4; ++i) {
                     if (std::abs(int(p[i]) - int(value[i])) > 2)
                         return false;
                 }
                 return true;
             },
             "near " + std::to_string(value[0]) + "," + std::to_string(value[1]) + "," + std::to_string(value[2]) +
                     "," + std::to_string(value[3]) };
}

// Sky needs blue more than 40 above red and ground needs red at least equal to blue, so no pixel
// passes both and an image upside down fails.
Probe sky(uint32_t x, uint32_t y)
{
    return { x, y, [](const Rgba &p) { return p[2] > p[0] + 40 && p[3] == 255; }, "blue sky" };
}

Probe ground(uint32_t x, uint32_t y)
{
    return { x, y, [](const Rgba &p) { return p[0] >= p[2] && p[0] < 140 && p[3] == 255; }, "darker ground" };
}

// Tests red alone as the measure of darkness, and requires full opacity.
Probe darkerThan(uint32_t x, uint32_t y, uint8_t limit)
{
    return { x, y, [limit](const Rgba &p) { return p[0] < limit && p[3] == 255; }, "darker than " + std::to_string(limit) };
}

// GoogleTest finds this by the argument's namespace and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const ExpectedImage &image, std::ostream *out)
{
    *out << image.name;
}

const std::vector<ExpectedImage> &programImages()
{
    // The direction (0, 0, 1) with each component c stored as (c + 1) / 2 * 255: 0 rounds to 128
    // and 1 gives 255.
    const Rgba flatNormal{ 128, 128, 255, 255 };
    const Rgba white{ 255, 255, 255, 255 };
    // A local static is built on first call, which here happens while the suite is registered,
    // before main runs the tests.
    static const std::vector<ExpectedImage> images{
        { "gltf/venice1-env-2k.png", 2048, 1024, { sky(1024, 100), ground(1024, 900), ground(10, 1000) } },
        { "gltf/venice1-env-spec0_05-512.png", 512, 256, { sky(256, 25), ground(256, 225) } },
        { "white.png", 4, 4, { near(0, 0, white), near(3, 3, white) } },
        { "normal.png", 4, 4, { near(0, 0, flatNormal), near(3, 3, flatNormal) } },
        // The blue band, the dark border and a digit's bar on the light field.
        { "gltf/plate-varnholt.png", 512, 128,
          { near(30, 64, { 0, 51, 153, 255 }), darkerThan(256, 3, 40), near(500, 64, { 237, 237, 230, 255 }) } },
        // Flat where the field is, tilted at the border.
        { "gltf/plate-varnholt-normal.png", 512, 128,
          { near(40, 64, flatNormal), { 8, 64, [](const Rgba &p) { return p[0] < 100 || p[0] > 156; }, "tilted" } } },
        { "gltf/tire-normal.png", 256, 256, { alpha(0, 0, 255), alpha(128, 128, 255) } },
        // Dark under the car, the white ground around it, opaque everywhere.
        { "gltf/shadow-car-2-opaque.png", 256, 256, { darkerThan(128, 128, 100), near(0, 0, white), near(255, 255, white) } },
        // White shapes on transparent surroundings.
        { "cursor_billboard.png", 64, 64, { alpha(0, 0, 0), alpha(32, 32, 0), near(55, 32, white) } },
        { "cursor_billboard_crosshair.png", 64, 64, { alpha(0, 0, 0), alpha(32, 32, 0), near(32, 10, white) } },
        { "cursor_billboard_dot.png", 64, 64, { alpha(0, 0, 0), near(32, 32, white) } },
    };
    return images;
}

class ProgramAssetTest : public ::testing::TestWithParam<ExpectedImage>
{
protected:
    // The test opens its images by relative path, so the run folder is entered before the body
    // runs.
    void SetUp() override { enterRunFolder(); }
};

TEST_P(ProgramAssetTest, TheImageLoadsAsRgbaAtItsDocumentedSize)
{
    const ExpectedImage &expected = GetParam();
    Brisel::Texture2D texture;
    texture.setSourcePath("assets/" + expected.name);
    // Read straight after the path is set, so the test relies on the load finishing within that
    // call. Without a loaded image the checks below have nothing to read, hence the assertion that
    // stops.
    ASSERT_EQ(texture.status.get(), Brisel::Texture::Loaded) << "assets/" << expected.name;
    EXPECT_EQ(texture.width.get(), expected.width);
    EXPECT_EQ(texture.height.get(), expected.height);
    EXPECT_EQ(texture.format.get(), VelGpu::Format::R8G8B8A8_UNORM);
    // Exactly four bytes a pixel, with no row padding: 2048 x 1024 takes 8388608. The probe
    // offsets below depend on this, so a mismatch ends the test.
    ASSERT_EQ(texture.dataSize.get(), uint64_t(expected.width) * expected.height * 4);
    const uint8_t *pixels = texture.data.get();
    ASSERT_NE(pixels, nullptr);
    for (const Probe &probe : expected.probes) {
        // Rows follow one another from y = 0: probe (55, 32) in a 64-wide image starts at (32 * 64
        // + 55) * 4 = 8412.
        const uint8_t *p = pixels + (size_t(probe.y) * expected.width + probe.x) * 4;
        const Rgba pixel{ p[0], p[1], p[2], p[3] };
        EXPECT_TRUE(probe.holds(pixel)) << "(" << probe.x << ", " << probe.y << ") is " << int(pixel[0]) << ","
                                        << int(pixel[1]) << "," << int(pixel[2]) << "," << int(pixel[3])
                                        << ", expected " << probe.what;
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramImages, ProgramAssetTest, ::testing::ValuesIn(programImages()),
                         [](const ::testing::TestParamInfo<ExpectedImage> &info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter's
                             // name: "gltf/tire-normal.png" becomes "gltf_tire_normal_png".
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
} // namespace TavTest
