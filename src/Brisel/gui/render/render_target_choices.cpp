/*
 * Turns what a surface and an adapter report into the settings for a swapchain and the format for
 * a depth attachment, with no driver call of its own. chooseSwapchain first rejects impossible
 * requests through the refusal text, then fills one SwapchainChoice field by field with the
 * helpers above it. The order matters in two places: the formats must be known to be non-empty
 * before one is picked, and the extent must be set before the rotation is worked out from it.
 */
#include <Brisel/gui/render/render_target_choices.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Brisel::Private {

namespace {

using VelGpu::Extent2D;
using VelGpu::Format;
using VelGpu::PresentMode;
using VelGpu::SurfaceCapabilities;
using VelGpu::SurfaceFormat;

constexpr uint32_t SrgbNonLinear = 0;
// A current extent of this width means the surface takes the size of its swapchain.
constexpr uint32_t ExtentFromSwapchain = 0xFFFFFFFF;
constexpr uint32_t GraphicsQueueBit = 0x1;
constexpr uint32_t Rotate90 = 0x2;
constexpr uint32_t Rotate180 = 0x4;
constexpr uint32_t Rotate270 = 0x8;

// The list must not be empty, as the fallback reads its first entry.
SurfaceFormat chooseSurfaceFormat(const std::vector<SurfaceFormat> &formats)
{
    // A lone UNDEFINED entry means that the surface has no preference, so a format can be named
    // freely.
    if (formats.size() == 1 && formats.front().format == Format::UNDEFINED)
        return { Format::B8G8R8A8_UNORM, SrgbNonLinear };
    // The ten-bit format wins over the eight-bit one wherever it stands in the list. The search
    // runs backwards, so among equal matches the last one reported is taken; with neither present
    // in the right colour space, the surface's first format is used.
    for (const Format preferred : { Format::A2B10G10R10_UNORM_PACK32, Format::B8G8R8A8_UNORM }) {
        const auto found = std::find_if(formats.rbegin(), formats.rend(), [preferred](const SurfaceFormat &format) {
            return format.format == preferred && format.colorSpace == SrgbNonLinear;
        });
        if (found != formats.rend())
            return *found;
    }
    return formats.front();
}

Extent2D chooseExtent(const SurfaceCapabilities &capabilities, uint32_t width, uint32_t height)
{
    if (capabilities.currentExtent.width != ExtentFromSwapchain)
        return capabilities.currentExtent;
    // With limits of 1 to 4096, a request for 5000 x 0 becomes 4096 x 1.
    return { std::clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
             std::clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height) };
}

uint32_t chooseImageCount(const SurfaceCapabilities &capabilities)
{
    // One image more than the minimum, within the maximum, where a maximum of 0 means no limit: a
    // minimum of 2 gives 3 when the maximum is 0 or 3, but 2 when it is 2.
    const uint32_t count = capabilities.minImageCount + 1;
    return capabilities.maxImageCount != 0 ? std::min(count, capabilities.maxImageCount) : count;
}

uint32_t chooseImageUsage(uint32_t flags)
{
    // The target's flag bits differ from the usage bits and must be translated: flags 0x5 give
    // 0x10 | 0x1 | 0x4 = 0x15, while flags 0x2 give 0x18.
    uint32_t usage = 0x10; // colour attachment
    if (flags & 0x1)
        usage |= 0x1; // transfer source
    if (flags & 0x2)
        usage |= 0x8; // storage
    if (flags & 0x4)
        usage |= 0x4; // sampled
    return usage;
}

// Walks the queues in order; a later graphics or presenting queue replaces an earlier one until
// both are known, which prefers one queue type that can do both.
void chooseQueues(std::span<const QueueCandidate> queues, SwapchainChoice &choice)
{
    // With a graphics-only queue of type 0 followed by a queue of type 1 that does both, the
    // second replaces the first and the images are exclusive to type 1. If type 1 could only
    // present, both types would share the images concurrently.
    std::optional<uint32_t> graphicsIndex;
    std::optional<uint32_t> presentIndex;
    for (size_t position = 0; position < queues.size(); ++position) {
        const QueueCandidate &queue = queues[position];
        if (queue.flags & GraphicsQueueBit)
            graphicsIndex = queue.queueTypeIndex;
        if (queue.canPresent) {
            presentIndex = queue.queueTypeIndex;
            choice.presentingQueue = position;
        }
        if (graphicsIndex && presentIndex)
            break;
    }
    if (!presentIndex) {
        choice.refusal = "no queue of the device can present to the surface";
        return;
    }
    // Without a graphics queue only the presenting queue type touches the images.
    if (!graphicsIndex || *graphicsIndex == *presentIndex) {
        choice.sharingMode = 0;
        choice.queueTypeIndices = { *presentIndex };
    } else {
        choice.sharingMode = 1;
        choice.queueTypeIndices = { *graphicsIndex, *presentIndex };
    }
}

void chooseRotation(const SurfaceCapabilities &capabilities, SwapchainChoice &choice)
{
    // A surface of 1080 x 1920 turned by 90 or 270 degrees is shown as 1920 x 1080; a half turn
    // keeps the sides.
    const Extent2D swapped{ choice.extent.height, choice.extent.width };
    switch (capabilities.currentTransform) {
    case Rotate90:
        choice.rotation = 1;
        choice.rotatedExtent = swapped;
        break;
    case Rotate180:
        choice.rotation = 2;
        choice.rotatedExtent = choice.extent;
        break;
    case Rotate270:
        choice.rotation = 3;
        choice.rotatedExtent = swapped;
        break;
    default:
        choice.rotation = 0;
        choice.rotatedExtent = choice.extent;
        break;
    }
    // Swapping can push a side past the limit meant for the other axis, so the result is clamped
    // again.
    choice.rotatedExtent.width = std::clamp(choice.rotatedExtent.width, capabilities.minImageExtent.width,
                                            capabilities.maxImageExtent.width);
    choice.rotatedExtent.height = std::clamp(choice.rotatedExtent.height, capabilities.minImageExtent.height,
                                             capabilities.maxImageExtent.height);
}

} // namespace

SwapchainChoice chooseSwapchain(const VelGpu::SwapchainProperties &properties, uint32_t width, uint32_t height,
                                uint32_t layers, uint32_t flags, std::span<const QueueCandidate> queues,
                                const PresentModeSelector &selector)
{
    SwapchainChoice choice;
    const SurfaceCapabilities &capabilities = properties.capabilities;
    if (layers == 0 || layers > capabilities.maxImageArrayLayers) {
        choice.refusal = "the surface allows 1 to " + std::to_string(capabilities.maxImageArrayLayers)
                + " image array layers, " + std::to_string(layers) + " asked for";
        return choice;
    }
    if (properties.formats.empty()) {
        choice.refusal = "the surface reports no format";
        return choice;
    }
    // The queues are settled before the selector is called, so a refused surface never reaches it.
    chooseQueues(queues, choice);
    if (!choice.refusal.empty())
        return choice;

    choice.surfaceFormat = chooseSurfaceFormat(properties.formats);
    choice.presentMode = selector(properties.presentModes);
    // Stereo presentation on a layered swapchain is paced by the display's refresh, so Mailbox
    // becomes Fifo there.
    if (layers > 1 && choice.presentMode == PresentMode::Mailbox)
        choice.presentMode = PresentMode::Fifo;
    choice.extent = chooseExtent(capabilities, width, height);
    choice.imageCount = chooseImageCount(capabilities);
    choice.imageUsage = chooseImageUsage(flags);
    chooseRotation(capabilities, choice);
    return choice;
}

VelGpu::Format chooseDepthFormat(std::span<const VelGpu::Format> candidates,
                                 const std::function<bool(VelGpu::Format)> &supportsDepthStencilAttachment)
{
    // The order of the candidates is the order of preference: the search stops at the first
    // supported one.
    for (const Format format : candidates)
        if (supportsDepthStencilAttachment(format))
            return format;
    throw std::runtime_error("Failed to find supported format!");
}

} // namespace Brisel::Private
