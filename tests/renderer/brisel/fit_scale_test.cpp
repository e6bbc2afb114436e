// Fitting content into a viewport with its aspect ratio kept.
#include <renderer/brisel/fit_scale.h>

#include <gtest/gtest.h>

#include <limits>

namespace OkrelTest {
namespace {

using tav::brisel::computeFitScale;

struct FitCase {
    const char *name;
    float viewportWidth;
    float viewportHeight;
    float contentWidth;
    float contentHeight;
    glm::vec2 expected;
    bool stretched = false;
};

TEST(FitScaleTest, ContentFillsOneAxisAndKeepsItsAspectRatio)
{
    const FitCase cases[] = {
        // A 3840 x 1080 side-by-side picture shown per eye at half width, and stretched at full width
        // (3.56 : 1, so taken as two eyes side by side).
        { "side-by-side eye in full HD", 1920.0f, 1080.0f, 1920.0f, 1080.0f, { 1.0f, 1.0f } },
        { "stretched side-by-side", 1920.0f, 1080.0f, 3840.0f, 1080.0f, { 1.0f, 1.0f }, true },
        // Not stretched, wide content keeps its own aspect: 640 x 240 (2.67 : 1) in 800 x 600 is
        // 800 x 300, not a 4 : 3 picture.
        { "wide mono picture", 800.0f, 600.0f, 640.0f, 240.0f, { 1.0f, 0.5f } },
        // Wider than the viewport: full width, 1000 / (16 / 9) = 562.5 high.
        { "full HD in a square", 1000.0f, 1000.0f, 1920.0f, 1080.0f, { 1.0f, 0.5625f } },
        // Narrower than the viewport: full height, 1080 * 0.5 = 540 of 1920 wide.
        { "portrait in full HD", 1920.0f, 1080.0f, 1000.0f, 2000.0f, { 0.28125f, 1.0f } },
        // Exactly 2.5 : 1 is still one picture; 2000 x 800 in 1000 x 1000 is 1000 x 400.
        { "at the side-by-side limit", 1000.0f, 1000.0f, 2000.0f, 800.0f, { 1.0f, 0.4f } },
        { "same shape", 800.0f, 600.0f, 400.0f, 300.0f, { 1.0f, 1.0f } },
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec2 scale =
                computeFitScale(c.viewportWidth, c.viewportHeight, c.contentWidth, c.contentHeight, c.stretched);
        EXPECT_NEAR(scale.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(scale.y, c.expected.y, 1e-5f);
    }
}

TEST(FitScaleTest, ZeroOrNonFiniteSizesGiveTheWholeViewport)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const FitCase cases[] = {
        { "minimised window", 0.0f, 0.0f, 1920.0f, 1080.0f, { 1.0f, 1.0f } },
        { "zero viewport width", 0.0f, 1080.0f, 1920.0f, 1080.0f, { 1.0f, 1.0f } },
        { "zero viewport height", 1920.0f, 0.0f, 1920.0f, 1080.0f, { 1.0f, 1.0f } },
        { "image not loaded", 1920.0f, 1080.0f, 0.0f, 0.0f, { 1.0f, 1.0f } },
        { "zero content height", 1920.0f, 1080.0f, 1920.0f, 0.0f, { 1.0f, 1.0f } },
        { "not a number", 1920.0f, 1080.0f, nan, 1080.0f, { 1.0f, 1.0f } },
        { "infinite viewport", infinity, 1080.0f, 1920.0f, 1080.0f, { 1.0f, 1.0f } },
        { "negative infinity", 1920.0f, 1080.0f, 1920.0f, -infinity, { 1.0f, 1.0f } },
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec2 scale = computeFitScale(c.viewportWidth, c.viewportHeight, c.contentWidth, c.contentHeight);
        EXPECT_EQ(scale, c.expected);
    }
}

} // namespace
} // namespace OkrelTest
