// The rules a swapchain target is made by, and the depth formats both targets name, on made-up
// surfaces and adapters.
#include <Brisel/gui/render/render_target_choices.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace VelGpu;
using Brisel::PresentModeSelector;
using Brisel::Private::chooseDepthFormat;
using Brisel::Private::chooseSwapchain;
using Brisel::Private::QueueCandidate;
using Brisel::Private::SwapchainChoice;

// Colour spaces are compared as plain numbers next to the format, so an expectation that replaces
// surfaceFormat has to name both.
constexpr uint32_t SrgbNonLinear = 0;
constexpr uint32_t ExtendedSrgbLinear = 1000104002;
// As both sides of currentExtent this means the surface has no size of its own. The requested size
// is then expected, clamped to the image extent limits: 9000 x 0 becomes 4096 x 1.
constexpr uint32_t FromSwapchain = 0xFFFFFFFF;
constexpr uint32_t Graphics = 0x1;
constexpr uint32_t Identity = 0x1;

// A desktop window: 1280 x 720, two to eight images, two layers, every present mode.
SwapchainProperties usualSurface()
{
    // Built anew for each case, so what one case changes here cannot leak into the next.
    SwapchainProperties properties;
    SurfaceCapabilities &capabilities = properties.capabilities;
    // The expected count is one more than this, 2 + 1 = 3, as long as the maximum permits it.
    capabilities.minImageCount = 2;
    // A maximum of 0 stands for no limit: the case that sets it still expects 3 images, whereas a
    // maximum of 2 caps the count at 2.
    capabilities.maxImageCount = 8;
    // A fixed size wins over the requested one: the default request asks for 640 x 480 and the
    // usual choice still has 1280 x 720.
    capabilities.currentExtent = { 1280, 720 };
    capabilities.minImageExtent = { 1, 1 };
    capabilities.maxImageExtent = { 4096, 4096 };
    capabilities.maxImageArrayLayers = 2;
    capabilities.supportedTransforms = 0xF;
    capabilities.currentTransform = Identity;
    // The SRGB format comes first, yet the usual choice is the UNORM one, so a preferred pair must
    // be found wherever it stands in the report.
    properties.formats = { { Format::B8G8R8A8_SRGB, SrgbNonLinear }, { Format::B8G8R8A8_UNORM, SrgbNonLinear } };
    // Fifo comes first although Mailbox is expected, which shows that the selector does not simply
    // take the first mode.
    properties.presentModes = { PresentMode::Fifo, PresentMode::Mailbox, PresentMode::Immediate };
    return properties;
}

// The result expected for usualSurface with the default request and a single queue that both draws
// and presents. Cases edit only the fields that should differ, so a case without an expected
// function asserts that its change to the input leaves the choice as it is.
SwapchainChoice usualChoice()
{
    SwapchainChoice choice;
    choice.surfaceFormat = { Format::B8G8R8A8_UNORM, SrgbNonLinear };
    choice.presentMode = PresentMode::Mailbox;
    choice.extent = { 1280, 720 };
    choice.imageCount = 3;
    // The usage expected when no flags are requested. Flags add bits to it and never replace it:
    // storage alone gives 0x10 | 0x8 = 0x18.
    choice.imageUsage = 0x10;
    // Stays 0 while one queue type owns the images and becomes 1 when two types share them.
    choice.sharingMode = 0;
    choice.queueTypeIndices = { 0 };
    // A position in the list of candidates, not a queue type index: with the single candidate {
    // 0x2, 3, true } this stays 0 while queueTypeIndices becomes { 3 }.
    choice.presentingQueue = 0;
    // Counted in quarter turns: the transforms 0x2, 0x4 and 0x8 give 1, 2 and 3. Odd values swap
    // the sides of rotatedExtent, while extent keeps the surface's own orientation.
    choice.rotation = 0;
    choice.rotatedExtent = { 1280, 720 };
    return choice;
}

// The selector ignores the modes it is offered, so a case can tell an obeyed answer from one the
// chooser picked itself. The mode is captured by value because the selector outlives this call.
PresentModeSelector always(PresentMode mode)
{
    return [mode](const std::vector<PresentMode> &) { return mode; };
}

// The default size differs on purpose from the surface's 1280 x 720, so taking the wrong one of
// the two shows up in the extent.
struct Request {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t layers = 1;
    uint32_t flags = 0;
};

// One row of the table. Rows use designated initializers, which must follow the order of
// declaration here; a member that is left out keeps its default.
struct Case {
    const char *name;
    // A function that does nothing rather than an empty one, since the loop calls it unchecked and
    // an empty std::function would throw.
    std::function<void(SwapchainProperties &)> surface = [](SwapchainProperties &) {};
    Request request;
    // Each candidate gives its capability flags, its queue type index and whether it can present
    // to the surface.
    std::vector<QueueCandidate> queues = { { Graphics, 0, true } };
    PresentModeSelector selector = Brisel::swapchainPresentModeSelector;
    // Changes to the usual choice; a refusal names a text the reason must contain.
    std::function<void(SwapchainChoice &)> expected = [](SwapchainChoice &) {};
    // When set, the loop checks only for the exception and never looks at expected.
    bool throwsBadFunctionCall = false;
};

// A refusal is matched by part of its text and ends the comparison, as the other fields mean
// nothing without a swapchain. Otherwise the refusal must be empty and every field is compared.
void expectSameChoice(const SwapchainChoice &actual, const SwapchainChoice &expected)
{
    if (!expected.refusal.empty()) {
        EXPECT_NE(actual.refusal.find(expected.refusal), std::string::npos) << actual.refusal;
        return;
    }
    EXPECT_EQ(actual.refusal, "");
    EXPECT_EQ(actual.surfaceFormat.format, expected.surfaceFormat.format);
    EXPECT_EQ(actual.surfaceFormat.colorSpace, expected.surfaceFormat.colorSpace);
    EXPECT_EQ(actual.presentMode, expected.presentMode);
    EXPECT_EQ(actual.extent, expected.extent);
    EXPECT_EQ(actual.imageCount, expected.imageCount);
    EXPECT_EQ(actual.imageUsage, expected.imageUsage);
    EXPECT_EQ(actual.sharingMode, expected.sharingMode);
    EXPECT_EQ(actual.queueTypeIndices, expected.queueTypeIndices);
    EXPECT_EQ(actual.presentingQueue, expected.presentingQueue);
    EXPECT_EQ(actual.rotation, expected.rotation);
    EXPECT_EQ(actual.rotatedExtent, expected.rotatedExtent);
}

TEST(SwapchainChoiceTest, SurfacesGetTheFormatModeSizeImagesSharingUsageAndRotationTheRulesGive)
{
    const Case cases[] = {
        { .name = "the usual window" },
        // Format and colour space.
        { .name = "a single undefined format means any: B8G8R8A8 in sRGB",
          .surface = [](SwapchainProperties &p) { p.formats = { { Format::UNDEFINED, ExtendedSrgbLinear } }; } },
        { .name = "10-bit sRGB is preferred to B8G8R8A8",
          .surface = [](SwapchainProperties &p) {
              // The preferred format stands second, so its place in the list cannot explain why it
              // is chosen.
              p.formats = { { Format::B8G8R8A8_UNORM, SrgbNonLinear },
                            { Format::A2B10G10R10_UNORM_PACK32, SrgbNonLinear } };
          },
          .expected = [](SwapchainChoice &c) { c.surfaceFormat = { Format::A2B10G10R10_UNORM_PACK32, SrgbNonLinear }; } },
        { .name = "10-bit in another colour space is not",
          .surface = [](SwapchainProperties &p) {
              // The 10-bit format is first and still loses: the preference holds for a format
              // together with its colour space, not for the format alone.
              p.formats = { { Format::A2B10G10R10_UNORM_PACK32, ExtendedSrgbLinear },
                            { Format::B8G8R8A8_UNORM, SrgbNonLinear } };
          } },
        { .name = "without a preferred format the first is taken as reported",
          .surface = [](SwapchainProperties &p) {
              // Neither pair is a preferred one. The first is taken whole, extended colour space
              // included, even though the second has the usual colour space.
              p.formats = { { Format::R8G8B8A8_UNORM, ExtendedSrgbLinear }, { Format::R8G8B8A8_SRGB, SrgbNonLinear } };
          },
          .expected = [](SwapchainChoice &c) { c.surfaceFormat = { Format::R8G8B8A8_UNORM, ExtendedSrgbLinear }; } },
        // Present mode.
        { .name = "two layers turn Mailbox into Fifo",
          .request = { .layers = 2 },
          .expected = [](SwapchainChoice &c) { c.presentMode = PresentMode::Fifo; } },
        { .name = "two layers keep any other mode",
          .request = { .layers = 2 },
          .selector = always(PresentMode::Immediate),
          .expected = [](SwapchainChoice &c) { c.presentMode = PresentMode::Immediate; } },
        { .name = "the initial selector takes Immediate without Mailbox",
          .surface = [](SwapchainProperties &p) { p.presentModes = { PresentMode::Immediate, PresentMode::Fifo }; },
          .expected = [](SwapchainChoice &c) { c.presentMode = PresentMode::Immediate; } },
        { .name = "the initial selector falls back to Fifo",
          .surface = [](SwapchainProperties &p) { p.presentModes = { PresentMode::FifoRelaxed, PresentMode::Fifo }; },
          .expected = [](SwapchainChoice &c) { c.presentMode = PresentMode::Fifo; } },
        { .name = "an application's selector is obeyed",
          .selector = always(PresentMode::Fifo),
          .expected = [](SwapchainChoice &c) { c.presentMode = PresentMode::Fifo; } },
        { .name = "an empty selector throws", .selector = PresentModeSelector{}, .throwsBadFunctionCall = true },
        // Extent.
        { .name = "a surface that takes the swapchain's size gets the requested one",
          .surface = [](SwapchainProperties &p) { p.capabilities.currentExtent = { FromSwapchain, FromSwapchain }; },
          .expected = [](SwapchainChoice &c) { c.extent = c.rotatedExtent = { 640, 480 }; } },
        { .name = "the requested size is clamped to the surface's limits",
          .surface = [](SwapchainProperties &p) { p.capabilities.currentExtent = { FromSwapchain, FromSwapchain }; },
          .request = { .width = 9000, .height = 0 },
          .expected = [](SwapchainChoice &c) { c.extent = c.rotatedExtent = { 4096, 1 }; } },
        // Image count.
        { .name = "one image more than the minimum when there is no maximum",
          .surface = [](SwapchainProperties &p) { p.capabilities.maxImageCount = 0; } },
        { .name = "the maximum caps the image count",
          .surface = [](SwapchainProperties &p) { p.capabilities.maxImageCount = 2; },
          .expected = [](SwapchainChoice &c) { c.imageCount = 2; } },
        // Rotation.
        { .name = "a quarter turn swaps the rotated extent",
          .surface = [](SwapchainProperties &p) { p.capabilities.currentTransform = 0x2; },
          .expected = [](SwapchainChoice &c) {
              c.rotation = 1;
              c.rotatedExtent = { 720, 1280 };
          } },
        { .name = "a half turn keeps it",
          .surface = [](SwapchainProperties &p) { p.capabilities.currentTransform = 0x4; },
          .expected = [](SwapchainChoice &c) { c.rotation = 2; } },
        { .name = "three quarters swap it, clamped to the surface's limits",
          .surface = [](SwapchainProperties &p) {
              // Swapping 1280 x 720 gives 720 x 1280, and the height limit of 1024 then cuts that
              // to 720 x 1024. The clamp has to follow the swap; the unrotated extent already fits
              // and stays.
              p.capabilities.currentTransform = 0x8;
              p.capabilities.maxImageExtent = { 1280, 1024 };
          },
          .expected = [](SwapchainChoice &c) {
              c.rotation = 3;
              c.rotatedExtent = { 720, 1024 };
          } },
        { .name = "a mirrored surface is not rotated",
          .surface = [](SwapchainProperties &p) { p.capabilities.currentTransform = 0x10; } },
        // Usage.
        { .name = "the flags add transfer source, storage and sampled use",
          .request = { .flags = 0x7 },
          .expected = [](SwapchainChoice &c) { c.imageUsage = 0x10 | 0x1 | 0x8 | 0x4; } },
        { .name = "storage alone", .request = { .flags = 0x2 }, .expected = [](SwapchainChoice &c) { c.imageUsage = 0x18; } },
        // Queues and sharing.
        { .name = "separate graphics and present queue types share the images",
          .queues = { { Graphics, 0, false }, { 0, 1, true } },
          .expected = [](SwapchainChoice &c) {
              // No single candidate does both jobs, so both queue types are listed as owners and
              // presentingQueue points at the second.
              c.sharingMode = 1;
              c.queueTypeIndices = { 0, 1 };
              c.presentingQueue = 1;
          } },
        { .name = "a later queue type that does both is preferred",
          .queues = { { Graphics, 0, false }, { Graphics, 1, true } },
          .expected = [](SwapchainChoice &c) {
              // The first candidate can draw but not present. The second does both, so it alone
              // owns the images and the sharing mode stays 0.
              c.queueTypeIndices = { 1 };
              c.presentingQueue = 1;
          } },
        { .name = "the walk stops at the first queue that completes the pair",
          .queues = { { Graphics, 0, true }, { Graphics, 1, true } } },
        { .name = "without a graphics queue the presenting one owns the images",
          .queues = { { 0x2, 3, true } },
          .expected = [](SwapchainChoice &c) { c.queueTypeIndices = { 3 }; } },
        // Refusals, before any driver call.
        { .name = "more layers than the surface allows",
          .surface = [](SwapchainProperties &p) { p.capabilities.maxImageArrayLayers = 1; },
          .request = { .layers = 2 },
          .expected = [](SwapchainChoice &c) { c.refusal = "the surface allows 1 to 1 image array layers, 2 asked for"; } },
        { .name = "no layers at all",
          .request = { .layers = 0 },
          .expected = [](SwapchainChoice &c) { c.refusal = "0 asked for"; } },
        { .name = "no queue can present",
          .queues = { { Graphics, 0, false } },
          .expected = [](SwapchainChoice &c) { c.refusal = "no queue of the device can present to the surface"; } },
        { .name = "a surface without formats (lost)",
          .surface = [](SwapchainProperties &p) { p.formats.clear(); },
          .expected = [](SwapchainChoice &c) { c.refusal = "the surface reports no format"; } },
    };
    for (const Case &test : cases) {
        // The cases share the same assertions, so without the name a failure would not say which
        // row it belongs to.
        SCOPED_TRACE(test.name);
        SwapchainProperties properties = usualSurface();
        test.surface(properties);
        const Request &request = test.request;
        // Handled before any comparison, because a call that throws returns no choice to compare.
        if (test.throwsBadFunctionCall) {
            EXPECT_THROW(chooseSwapchain(properties, request.width, request.height, request.layers, request.flags,
                                         test.queues, test.selector),
                         std::bad_function_call);
            continue;
        }
        // Starts from the usual choice again for each row, then applies only that row's
        // differences.
        SwapchainChoice expected = usualChoice();
        test.expected(expected);
        expectSameChoice(chooseSwapchain(properties, request.width, request.height, request.layers, request.flags,
                                         test.queues, test.selector),
                         expected);
    }
}

// Checks that the order of the candidate list decides among the supported formats, and that
// finding none throws.
TEST(DepthFormatChoiceTest, OffscreenTargetsPreferD24S8AndFallBackToTheSwapchainOrder)
{
    using Brisel::Private::OffscreenDepthFormats;
    using Brisel::Private::SwapchainDepthFormats;
    const auto supporting = [](std::vector<Format> formats) {
        // Formats are captured by value, as the returned predicate outlives the parameter.
        return [formats](Format format) { return std::find(formats.begin(), formats.end(), format) != formats.end(); };
    };
    const auto all = supporting({ Format::D24_UNORM_S8_UINT, Format::D32_SFLOAT, Format::D32_SFLOAT_S8_UINT });
    EXPECT_EQ(chooseDepthFormat(OffscreenDepthFormats, all), Format::D24_UNORM_S8_UINT);
    EXPECT_EQ(chooseDepthFormat(SwapchainDepthFormats, all), Format::D32_SFLOAT);

    // D32_SFLOAT_S8_UINT is named first here and D32_SFLOAT is still chosen: the order in which
    // support is listed has no influence.
    const auto withoutD24S8 = supporting({ Format::D32_SFLOAT_S8_UINT, Format::D32_SFLOAT });
    EXPECT_EQ(chooseDepthFormat(OffscreenDepthFormats, withoutD24S8), Format::D32_SFLOAT);
    const auto onlyD32S8 = supporting({ Format::D32_SFLOAT_S8_UINT });
    EXPECT_EQ(chooseDepthFormat(OffscreenDepthFormats, onlyD32S8), Format::D32_SFLOAT_S8_UINT);
    EXPECT_EQ(chooseDepthFormat(SwapchainDepthFormats, onlyD32S8), Format::D32_SFLOAT_S8_UINT);

    // Both lists are wrapped as spans to give the braced list one element type.
    for (const auto &candidates : { std::span<const Format>(OffscreenDepthFormats),
                                    std::span<const Format>(SwapchainDepthFormats) }) {
        // Caught by hand so that the message can be checked too; EXPECT_THROW would only check the
        // type.
        try {
            chooseDepthFormat(candidates, supporting({ Format::X8_D24_UNORM_PACK32 }));
            ADD_FAILURE() << "no supported format must throw";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "Failed to find supported format!");
        }
    }
}

} // namespace
