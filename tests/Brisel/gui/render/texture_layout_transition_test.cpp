// The table of image layout transitions: stages, accesses and aspects of each supported pair, and
// the refusal of every other pair.
#include <Brisel/gui/render/texture_layout_transition.h>
#include <Brisel/gui/render/texture_upload.h>

#include <VelGpu/device.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/queue.h>
#include <VelGpu/texture_options.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Brisel::Render::textureLayoutTransitionBarrier;
using VelGpu::Format;
using VelGpu::TextureLayout;

// One row of the expected table. Layouts and flags are plain numbers, so the test pins the numeric
// values themselves and would notice a renumbered enumerator that a named constant would hide.
struct TransitionCase {
    uint32_t oldLayout;
    uint32_t newLayout;
    uint64_t srcStages;
    uint64_t srcAccess;
    uint64_t dstStages;
    uint64_t dstAccess;
};

TEST(TextureLayoutTransitionTest, SupportedPairsGetTheirStagesAndAccesses)
{
    // Rows with a source stage but zero source access only order the work: there is no earlier
    // write to make visible. A pair added to the supported transitions needs a row here to be
    // covered.
    const TransitionCase cases[] = {
        { 0, 7, 0x1, 0x0, 0x1000, 0x1000 },
        { 0, 6, 0x1, 0x0, 0x1000, 0x800 },
        { 0, 3, 0x1, 0x0, 0x100, 0x600 },
        { 0, 2, 0x1, 0x0, 0x400, 0x180 },
        { 6, 2, 0x1000, 0x0, 0x400, 0x180 }, // waits for the copies that read the image
        { 0, 5, 0x1, 0x0, 0x80, 0x20 },
        { 7, 5, 0x1000, 0x1000, 0x80, 0x20 },
        { 7, 1, 0x1000, 0x1000, 0x1000, 0x8000 },
        { 2, 5, 0x400, 0x100, 0x80, 0x20 },
        { 5, 7, 0x80, 0x20, 0x1000, 0x1000 },
        { 8, 5, 0x4000, 0x4000, 0x80, 0x20 }, // texels the host wrote into a linear image
    };
    // An arbitrary handle that differs from the default one, so the check below proves it was
    // passed through. No device is needed, because only the barrier's description is examined.
    const VelGpu::Handle<VelGpu::Texture_t> texture{ 3, 7 };
    for (const TransitionCase &c : cases) {
        // Names the pair, since the expectations below would otherwise print bare flag values
        // without telling which row failed.
        SCOPED_TRACE(std::to_string(c.oldLayout) + " -> " + std::to_string(c.newLayout));
        const auto barrier = textureLayoutTransitionBarrier(texture, Format::R8G8B8A8_UNORM,
                                                            static_cast<TextureLayout>(c.oldLayout),
                                                            static_cast<TextureLayout>(c.newLayout));
        EXPECT_EQ(barrier.srcStages, c.srcStages);
        EXPECT_EQ(barrier.srcMask, c.srcAccess);
        EXPECT_EQ(barrier.dstStages, c.dstStages);
        EXPECT_EQ(barrier.dstMask, c.dstAccess);
        EXPECT_EQ(static_cast<uint32_t>(barrier.oldLayout), c.oldLayout);
        EXPECT_EQ(static_cast<uint32_t>(barrier.newLayout), c.newLayout);
        EXPECT_EQ(barrier.texture, texture);
        // Both indices are ignored, so the barrier changes the layout without handing the texture
        // from one queue type to another.
        EXPECT_EQ(barrier.srcQueueTypeIndex, VelGpu::IgnoredQueueTypeIndex);
        EXPECT_EQ(barrier.dstQueueTypeIndex, VelGpu::IgnoredQueueTypeIndex);
        // The range starts at level 0 and layer 0 and takes whatever remains, so mipmapped and
        // layered textures change as a whole.
        EXPECT_EQ(barrier.range.baseMipLevel, 0u);
        EXPECT_EQ(barrier.range.levelCount, VelGpu::RemainingMipLevels);
        EXPECT_EQ(barrier.range.baseArrayLayer, 0u);
        EXPECT_EQ(barrier.range.layerCount, VelGpu::RemainingArrayLayers);
    }
}

// The aspect has to come from the format, not from the target layout: D24_UNORM_S8_UINT expects
// 0x6 both as an attachment and for sampling. That value is the depth bit 0x2 joined with the
// stencil bit 0x4; the colour format expects 0x1.
TEST(TextureLayoutTransitionTest, AspectFollowsTheDepthFormatInEveryLayout)
{
    const struct {
        Format format;
        TextureLayout newLayout;
        uint32_t aspect;
    } cases[] = {
        { Format::D32_SFLOAT, TextureLayout::DepthStencilAttachmentOptimal, 0x2 },
        { Format::D16_UNORM, TextureLayout::DepthStencilAttachmentOptimal, 0x2 },
        { Format::D16_UNORM_S8_UINT, TextureLayout::DepthStencilAttachmentOptimal, 0x6 },
        { Format::D24_UNORM_S8_UINT, TextureLayout::DepthStencilAttachmentOptimal, 0x6 },
        { Format::D32_SFLOAT_S8_UINT, TextureLayout::DepthStencilAttachmentOptimal, 0x6 },
        { Format::S8_UINT, TextureLayout::DepthStencilAttachmentOptimal, 0x4 }, // no depth to name
        // A depth texture moved for sampling still names its depth (and stencil) aspects.
        { Format::D24_UNORM_S8_UINT, TextureLayout::ShaderReadOnlyOptimal, 0x6 },
        { Format::D32_SFLOAT, TextureLayout::ShaderReadOnlyOptimal, 0x2 },
        { Format::S8_UINT, TextureLayout::ShaderReadOnlyOptimal, 0x4 },
        { Format::R8G8B8A8_UNORM, TextureLayout::ShaderReadOnlyOptimal, 0x1 },
        { Format::R8G8B8A8_UNORM, TextureLayout::ColorAttachmentOptimal, 0x1 },
    };
    for (const auto &c : cases) {
        // The texture handle is left empty because only the aspect mask is examined. Starting from
        // Undefined keeps the old layout the same for each row.
        const auto barrier = textureLayoutTransitionBarrier({}, c.format, TextureLayout::Undefined, c.newLayout);
        EXPECT_EQ(barrier.range.aspectMask, c.aspect) << static_cast<uint32_t>(c.format);
    }
}

// Turns a refusal into its message so that it can be compared as text. A call that returns
// normally gives a string that cannot match, which makes the failure readable. Exceptions of other
// types are not caught and fail the test.
std::string refusal(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::invalid_argument &error) {
        return error.what();
    }
    return "nothing thrown";
}

TEST(TextureLayoutTransitionTest, OtherPairsAreRefusedBeforeAnythingIsRecorded)
{
    // It is the pair that is refused, not the single layout: ShaderReadOnlyOptimal and
    // ColorAttachmentOptimal are both accepted as targets from Undefined in the test above, yet
    // moving from the first to the second is not.
    const std::pair<TextureLayout, TextureLayout> refused[] = {
        { TextureLayout::Undefined, TextureLayout::General },
        { TextureLayout::ShaderReadOnlyOptimal, TextureLayout::ColorAttachmentOptimal },
        { TextureLayout::TransferDstOptimal, TextureLayout::TransferSrcOptimal },
        { TextureLayout::ColorAttachmentOptimal, TextureLayout::PresentSrc },
        { TextureLayout::TransferSrcOptimal, TextureLayout::ShaderReadOnlyOptimal },
    };
    for (const auto &[oldLayout, newLayout] : refused) {
        // The text is compared exactly, so rewording the exception breaks this test.
        EXPECT_EQ(refusal([&] { textureLayoutTransitionBarrier({}, Format::R8G8B8A8_UNORM, oldLayout, newLayout); }),
                  "unsupported layout transition!");
    }

    // The one-shot functions refuse too, before they touch the device: these have none.
    VelGpu::Device device;
    VelGpu::Queue queue;
    const uint8_t texel[4] = {};
    // A complete 1 x 1 RGBA8 image of 4 bytes, so the texels themselves give no reason for a
    // refusal and only the layouts can cause it.
    const Brisel::Render::TextureData data{ .bytes = texel, .format = Format::R8G8B8A8_UNORM, .extent = { 1, 1, 1 } };
    EXPECT_EQ(refusal([&] {
                  Brisel::Render::uploadTextureData(device, queue, data, {}, TextureLayout::ColorAttachmentOptimal,
                                                    TextureLayout::ShaderReadOnlyOptimal);
              }),
              "unsupported layout transition!");
    // A second unsuitable combination, this time starting from Undefined and ending in
    // TransferSrcOptimal, so the check is not tied to one starting layout.
    EXPECT_EQ(refusal([&] {
                  Brisel::Render::uploadTextureData(device, queue, data, {}, TextureLayout::Undefined,
                                                    TextureLayout::TransferSrcOptimal);
              }),
              "unsupported layout transition!");
    // The transition without texels has to refuse in the same way, here with General as the
    // starting layout.
    EXPECT_EQ(refusal([&] {
                  Brisel::Render::transitionTextureLayout(device, queue, {}, Format::R8G8B8A8_UNORM,
                                                          TextureLayout::General, TextureLayout::ShaderReadOnlyOptimal);
              }),
              "unsupported layout transition!");
}

} // namespace
