/*
 * Compares a rendered image with a stored PNG, pixel by pixel, and explains a mismatch through
 * files written to the output folder. matchesExpectedImage first checks the sizes, then counts the
 * pixels beyond the tolerance and builds the difference image in the same pass. Image files are
 * written only on failure, so a passing run leaves none behind, not even those of an earlier run.
 * exposedColor stands apart and computes the colour a test should expect after exposure and
 * contrast.
 */
#include "image_comparison.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace OkrelTest {

namespace {

namespace fs = std::filesystem;

// Pixels from stbi_load must be released by stb's own function, also on an early return.
struct StbFree {
    void operator()(unsigned char *pixels) const { stbi_image_free(pixels); }
};

bool loadPng(const fs::path &path, Image &image)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument forces four channels whatever the file holds, so an RGB file gets an alpha
    // of 255; channels receives the file's own number and is not used.
    const std::unique_ptr<unsigned char, StbFree> data(stbi_load(path.c_str(), &width, &height, &channels, 4));
    if (!data)
        return false;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.pixels.resize(image.width * image.height);
    // Rgba8 is four adjacent bytes, so the pixels can be filled as one run: a 2 x 2 image takes 16
    // bytes.
    std::copy_n(data.get(), image.pixels.size() * 4, image.pixels.front().data());
    return true;
}

bool writePng(const fs::path &path, const Image &image)
{
    std::error_code error;
    // The error is not looked at, because a folder that could not be made shows up as a failed
    // write below.
    fs::create_directories(path.parent_path(), error);
    const int stride = static_cast<int>(image.width * 4);
    return stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                          image.pixels.data(), stride) != 0;
}

// Alpha counts like the colours: {10, 20, 30, 255} against {10, 25, 28, 255} gives 5.
int largestChannelDifference(const Rgba8 &a, const Rgba8 &b)
{
    int largest = 0;
    for (size_t c = 0; c < 4; ++c)
        largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
    return largest;
}

} // namespace

testing::AssertionResult matchesExpectedImage(const Image &actual, const std::string &expectedName,
                                              const ImageTolerance &tolerance)
{
    // The loop below indexes by the pixel count, so it must agree with the stated size. The
    // product is widened to size_t first, as it could overflow 32 bits.
    if (actual.pixels.size() != size_t(actual.width) * actual.height)
        return testing::AssertionFailure() << "the actual image holds " << actual.pixels.size() << " pixels, not "
                                           << actual.width << " x " << actual.height;

    const fs::path expectedPath = fs::path(OKREL_TEST_SOURCE_DIR) / expectedName;
    // With the extension removed, "a/b.png" leads to "a/b.actual.png" and "a/b.difference.png".
    const fs::path outputStem = (fs::path(OKREL_TEST_IMAGE_OUTPUT_DIR) / expectedName).replace_extension();
    const fs::path actualPath = outputStem.string() + ".actual.png";
    const fs::path differencePath = outputStem.string() + ".difference.png";
    // Images of an earlier failing run would be promoted along with this run's.
    std::error_code error;
    fs::remove(actualPath, error);
    fs::remove(differencePath, error);

    // Run only on a failing path, since calling it writes the actual image. Each caller appends
    // its own reason to the result.
    const auto failure = [&] {
        testing::AssertionResult result = testing::AssertionFailure();
        if (writePng(actualPath, actual))
            result << "\n  actual image: " << actualPath.string();
        else
            result << "\n  could not write the actual image to " << actualPath.string();
        return result;
    };

    Image expected;
    if (!loadPng(expectedPath, expected))
        return failure() << "\n  no readable expected image at " << expectedPath.string();
    // No difference image is made here, as pixels of different sizes have no counterparts.
    if (expected.width != actual.width || expected.height != actual.height)
        return failure() << "\n  the image is " << actual.width << " x " << actual.height << ", the expected one "
                         << expected.width << " x " << expected.height;

    Image difference{ actual.width, actual.height, std::vector<Rgba8>(actual.pixels.size()) };
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        const int channelDifference = largestChannelDifference(actual.pixels[i], expected.pixels[i]);
        largest = std::max(largest, channelDifference);
        const Rgba8 &pixel = actual.pixels[i];
        // The limit itself still passes: with a channel tolerance of 2, a difference of 2 is
        // dimmed and one of 3 turns red. largest also includes differences within the tolerance.
        if (channelDifference > tolerance.channel) {
            ++differing;
            difference.pixels[i] = { 255, 0, 0, 255 };
        } else {
            difference.pixels[i] = { uint8_t(pixel[0] / 4), uint8_t(pixel[1] / 4), uint8_t(pixel[2] / 4), 255 };
        }
    }
    if (differing <= tolerance.differingPixels)
        return testing::AssertionSuccess();

    testing::AssertionResult result = failure();
    if (writePng(differencePath, difference))
        result << "\n  difference image: " << differencePath.string();
    return result << "\n  " << differing << " pixels differ from " << expectedPath.string() << " by more than "
                  << tolerance.channel << " in a channel (largest difference " << largest << "; "
                  << tolerance.differingPixels << " pixels allowed)";
}

Rgba8 exposedColor(Rgba8 color, float evGain, float contrast)
{
    for (size_t channel = 0; channel < 3; ++channel) {
        // A contrast of 0.5 leaves the exposed value as it is. For a channel of 100 and an evGain
        // of 1, value is 0.784, giving 200 at contrast 0.5; at contrast 1 it becomes 1.069, is
        // clamped and gives 255. Alpha is outside the loop and stays unchanged.
        const float value = float(color[channel]) / 255.0f * std::exp2(evGain);
        const float contrasted = std::clamp((value - 0.5f) * 2.0f * contrast + 0.5f, 0.0f, 1.0f);
        color[channel] = static_cast<uint8_t>(std::lround(contrasted * 255.0f));
    }
    return color;
}

} // namespace OkrelTest
