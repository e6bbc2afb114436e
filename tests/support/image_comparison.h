#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Whole-image expectations for rendering tests.
//
//     const OkrelTest::Image image{ width, height, readLayer(target, 0, width, height) };
//     EXPECT_TRUE(OkrelTest::matchesExpectedImage(image, "VelGpu/expected/multiview_left.png"));
//
// The expected image is a PNG under the tests' source folder (tests/), named relative to it. When
// the images differ beyond the tolerance, or the expected one is missing, the comparison fails and
// writes "<name>.actual.png" and "<name>.difference.png" under "test-images/" of the build folder,
// at the same relative path. Differing pixels show red in the difference image, over a dimmed copy
// of the actual one. scripts/promote-test-images <build folder> copies the actual images over the
// expected ones once they are checked by eye.
namespace OkrelTest {

using Rgba8 = std::array<uint8_t, 4>;

// Eight bits per channel, rows from the top.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba8> pixels; // width * height
};

struct ImageTolerance {
    int channel = 0; // largest difference of a channel that still counts as equal
    size_t differingPixels = 0; // how many pixels may differ by more than that
};

testing::AssertionResult matchesExpectedImage(const Image &actual, const std::string &expectedName,
                                              const ImageTolerance &tolerance = {});

// A colour as the program's picture controls change it, by the model materials' formula: each
// channel times 2^evGain, then its distance from mid-grey times 2 x contrast, clamped to 0..1.
Rgba8 exposedColor(Rgba8 color, float evGain, float contrast);

} // namespace OkrelTest
