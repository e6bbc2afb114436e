/*
 * Runs textures, their views and samplers through the fixture's device and checks the results from
 * two sides: what the wrapper objects return, and the records the resource manager holds for their
 * handles. The record side is needed for facts a wrapper does not show, such as map counts or
 * whether a view outlives its texture. A table test pins the usage-to-aspect rule first, because
 * the view tests after it rely on that rule when they give no aspect. Later tests cover texel
 * copies, mapping and ownership, empty objects and creation that must fail.
 */
#include "gpu_resource_fixture.h"

#include <VelGpu/buffer.h>
#include <VelGpu/device.h>
#include <VelGpu/sampler.h>
#include <VelGpu/texture.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sampler.h>
#include <VelGpu/vulkan/vulkan_texture.h>
#include <VelGpu/vulkan/vulkan_texture_aspect.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace VelGpu;
using VelGpuTest::GpuResourceTest;
using VelGpuTest::LogCapture;

constexpr uint32_t Color = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr uint32_t Depth = VK_IMAGE_ASPECT_DEPTH_BIT;

struct AspectCase {
    uint32_t usage;
    uint32_t aspect;
};

TEST(TextureViewAspect, IsDerivedFromTheTextureUsage)
{
    // Depth takes precedence: sampled usage alone implies colour, but together with depth-stencil
    // attachment usage it gives depth. Transfer-destination or storage usage alone says nothing
    // about the aspect and gives 0.
    const AspectCase cases[] = {
        { VK_IMAGE_USAGE_SAMPLED_BIT, Color },
        { VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, Color },
        { VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, Color },
        { VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, Depth },
        { VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, Depth },
        { VK_IMAGE_USAGE_TRANSFER_DST_BIT, 0 },
        { VK_IMAGE_USAGE_STORAGE_BIT, 0 },
    };
    // EXPECT lets the loop go on after a mismatch, so the usage value is printed to tell which row
    // failed.
    for (const AspectCase &c : cases)
        EXPECT_EQ(Private::aspectMaskForUsage(c.usage), c.aspect) << "usage " << c.usage;
}

// One row of the creation test. The view type has to suit the layer count: a plain 2D view covers
// a single layer, so the two-layer rows ask for a 2D array view. The name becomes the texture's
// label.
struct TextureCase {
    const char *name;
    Format format;
    uint32_t arrayLayers;
    TextureUsageFlags usage;
    ViewType viewType;
};

class TextureKindTest : public GpuResourceTest, public ::testing::WithParamInterface<TextureCase>
{
};

// Views made without an aspect take the one their texture's usage implies; a wrong aspect for the
// format is a validation error, which fails the test.
TEST_P(TextureKindTest, IsCreatedWithAViewOfEveryLayer)
{
    const TextureCase c = GetParam();
    TextureOptions options;
    options.label = c.name;
    options.format = c.format;
    options.extent = { 16, 8, 1 };
    options.arrayLayers = c.arrayLayers;
    options.usage = c.usage;
    Texture texture = m_device.createTexture(options);
    ASSERT_TRUE(texture.isValid());

    TextureView whole = texture.createView({ "whole", c.viewType });
    EXPECT_TRUE(whole.isValid());
    // The lookup goes from the view back to its texture's format and returns it as a plain number,
    // hence the cast on the expected side.
    EXPECT_EQ(resourceManager()->formatFromTextureView(whole), static_cast<uint32_t>(c.format));
    // Also views the layers one at a time. A two-layer texture gets views with base layer 0 and
    // then 1, and the count is set to 1 because Vulkan allows a 2D view just one layer.
    for (uint32_t layer = 0; layer < c.arrayLayers; ++layer) {
        TextureViewOptions layerOptions{ "layer", ViewType::ViewType2D };
        layerOptions.range.baseArrayLayer = layer;
        layerOptions.range.layerCount = 1;
        EXPECT_TRUE(texture.createView(layerOptions).isValid());
    }
}

// Cases are named by index because GoogleTest accepts only alphanumeric characters and underscores
// in parameter names, and labels such as "2D colour" contain spaces.
INSTANTIATE_TEST_SUITE_P(
        Kinds, TextureKindTest,
        ::testing::Values(
                TextureCase{ "2D colour", Format::R8G8B8A8_UNORM, 1,
                             TextureUsageFlagBits::SampledBit | TextureUsageFlagBits::ColorAttachmentBit, ViewType::ViewType2D },
                TextureCase{ "2D array colour", Format::R8G8B8A8_SRGB, 2,
                             TextureUsageFlagBits::ColorAttachmentBit | TextureUsageFlagBits::TransferSrcBit,
                             ViewType::ViewType2DArray },
                TextureCase{ "depth", Format::D32_SFLOAT, 1,
                             TextureUsageFlagBits::DepthStencilAttachmentBit | TextureUsageFlagBits::SampledBit,
                             ViewType::ViewType2D },
                TextureCase{ "2D array depth stencil", Format::D24_UNORM_S8_UINT, 2,
                             TextureUsageFlags(TextureUsageFlagBits::DepthStencilAttachmentBit), ViewType::ViewType2DArray }),
        [](const ::testing::TestParamInfo<TextureCase> &info) { return std::to_string(info.index); });

class TextureTest : public GpuResourceTest
{
protected:
    // A 4 by 4 texture the host can map. Linear tiling gives its texels a row layout the host can
    // address, and CpuOnly asks for memory on the host side. Preinitialized is the one initial
    // layout besides undefined that Vulkan accepts for a plain image.
    Texture linearTexture()
    {
        TextureOptions options;
        options.label = "linear";
        options.format = Format::R8G8B8A8_UNORM;
        options.extent = { 4, 4, 1 };
        options.tiling = TextureTiling::Linear;
        options.usage = TextureUsageFlagBits::TransferSrcBit;
        options.memoryUsage = MemoryUsage::CpuOnly;
        options.initialLayout = TextureLayout::Preinitialized;
        return m_device.createTexture(options);
    }
};

// Both layers of a two-layer texture keep their own texels.
TEST_F(TextureTest, KeepsEachLayerOfAnArrayTexture)
{
    TextureOptions options;
    options.format = Format::R8G8B8A8_UNORM;
    options.extent = { 2, 2, 1 };
    options.arrayLayers = 2;
    options.usage = TextureUsageFlagBits::TransferSrcBit | TextureUsageFlagBits::TransferDstBit;
    Texture texture = m_device.createTexture(options);
    // Two by two texels of 4 bytes in 2 layers make 32 bytes. The first 16 are 0x11 and the last
    // 16 are 0xEE, so swapped or duplicated layers would show in the comparison at the end.
    std::vector<uint8_t> texels(2 * 2 * 4 * 2);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<uint8_t>(i < texels.size() / 2 ? 0x11 : 0xEE);
    Buffer upload = m_device.createBuffer({ "upload", texels.size(), BufferUsageFlagBits::TransferSrcBit, MemoryUsage::CpuToGpu },
                                          texels.data());
    Buffer download = m_device.createBuffer(
            { "download", texels.size(), BufferUsageFlagBits::TransferDstBit, MemoryUsage::GpuToCpu }, nullptr);

    // The copies are recorded with Vulkan calls directly, so the raw handles are taken from the
    // records behind the wrappers. The wrappers must stay alive until the commands have run.
    const VkImage image = resourceManager()->getTexture(texture)->image;
    const VkBuffer source = resourceManager()->getBuffer(upload)->buffer;
    const VkBuffer destination = resourceManager()->getBuffer(download)->buffer;
    // The texels go from the upload buffer to the image and on to the download buffer. The
    // download is mapped right after this call, so the test relies on the commands having finished
    // when runCommands returns.
    runCommands([&](VkCommandBuffer commands) {
        VkImageMemoryBarrier toDestination{ VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER };
        toDestination.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // An undefined old layout lets the driver discard the image's contents, which is harmless
        // because the copy that follows writes all texels of both layers.
        toDestination.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        toDestination.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        toDestination.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toDestination.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toDestination.image = image;
        toDestination.subresourceRange = { Color, 0, 1, 0, 2 };
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                             0, nullptr, 1, &toDestination);
        // Zero row length and image height mean tightly packed data, so layer 1 starts at byte 16
        // of the buffer. Both copies use this same region, which is why the bytes must come back
        // at the offsets they left from.
        const VkBufferImageCopy region{ 0, 0, 0, { Color, 0, 0, 2 }, { 0, 0, 0 }, { 2, 2, 1 } };
        vkCmdCopyBufferToImage(commands, source, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);

        // Starts from the first barrier to keep the image, both layers and the ignored queue
        // families. The access masks make the upload's writes visible to the read; without this
        // barrier the second copy could run before the first has finished.
        VkImageMemoryBarrier toSource = toDestination;
        toSource.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toSource.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        toSource.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        toSource.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &toSource);
        vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination, 1, &region);
    });
    const auto *read = static_cast<const uint8_t *>(download.map());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(read, read + texels.size()), texels);
}

TEST_F(TextureTest, CubeTexturesAreCubeCompatible)
{
    TextureOptions options;
    options.type = TextureType::TextureTypeCube;
    options.format = Format::R8G8B8A8_UNORM;
    // Vulkan wants cube-compatible images to be square and to have at least six layers, one for
    // each face.
    options.extent = { 8, 8, 1 };
    options.arrayLayers = 6;
    options.usage = TextureUsageFlagBits::SampledBit;
    Texture texture = m_device.createTexture(options);
    ASSERT_TRUE(texture.isValid());
    // A cube view of an image made without the cube-compatible flag is a validation error.
    EXPECT_TRUE(texture.createView({ "cube", ViewType::ViewTypeCube }).isValid());
}

TEST_F(TextureTest, MapsLinearTexturesAndReportsTheirLayout)
{
    Texture texture = linearTexture();
    ASSERT_TRUE(texture.isValid());
    const SubresourceLayout layout = texture.getSubresourceLayout({ Color, 0, 0 });
    // Four texels of 4 bytes need at least 16 bytes a row, and there are four rows. These are
    // lower bounds because an implementation may pad its rows.
    EXPECT_GE(layout.rowPitch, 16u);
    EXPECT_GE(layout.size, layout.rowPitch * 4);

    void *mapped = texture.map();
    ASSERT_NE(mapped, nullptr);
    // Mapping again hands back the same pointer instead of adding a mapping.
    EXPECT_EQ(texture.map(), mapped);
    // The mapping belongs to the texture's record and not to the wrapper, so it follows the
    // handle: the moved-from object has nothing left to map, while the new owner gets the old
    // pointer.
    Texture moved(std::move(texture));
    EXPECT_EQ(texture.map(), nullptr);
    EXPECT_EQ(moved.map(), mapped);
    // Three successful map calls, two before the move and one after it, still leave a count of 1,
    // so a single unmap is enough to balance them.
    EXPECT_EQ(Private::mapCount(resourceManager()->getTexture(moved)->allocation), 1u);
}

// The texture's memory must not be left mapped behind the wrapper's back; a record the layer keeps
// (deletion skipped) shows what the destructor did to it.
TEST_F(TextureTest, DestroyingAMappedTextureReleasesItsMapping)
{
    // Kept outside the inner scope so that the record can be found again once the wrapper is gone.
    Handle<Texture_t> handle;
    {
        Texture texture = linearTexture();
        handle = texture.handle();
        ASSERT_NE(texture.map(), nullptr);
        resourceManager()->getTexture(handle)->skipDeletion = true;
    }
    VulkanTexture *record = resourceManager()->getTexture(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mapped, nullptr);
    EXPECT_EQ(Private::mapCount(record->allocation), 0u);
    // The flag has to be cleared first, or this deletion would be skipped like the destructor's
    // and the texture would stay behind.
    record->skipDeletion = false;
    resourceManager()->deleteTexture(handle);
}

TEST_F(TextureTest, AnEmptyTextureHasNothingToMapOrView)
{
    // A default-constructed texture refers to no device object. Its calls answer with neutral
    // values instead of failing: a null pointer, an invalid view, a zero size and an empty
    // variant.
    Texture texture;
    EXPECT_EQ(texture.map(), nullptr);
    EXPECT_FALSE(texture.createView().isValid());
    EXPECT_EQ(texture.getSubresourceLayout().size, 0u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(texture.externalMemoryHandle().handle));
}

TEST_F(TextureTest, DeletingATextureLeavesItsViewsAlone)
{
    TextureOptions options;
    options.usage = TextureUsageFlagBits::SampledBit;
    Texture texture = m_device.createTexture(options);
    TextureView view = texture.createView();
    const Handle<TextureView_t> viewHandle = view.handle();
    // Assigning an empty texture deletes the old one while the view wrapper still holds its
    // handle. The view's record stays, but its format is looked up through the texture and
    // therefore becomes 0.
    texture = Texture();
    EXPECT_NE(resourceManager()->getTextureView(viewHandle), nullptr);
    EXPECT_EQ(resourceManager()->formatFromTextureView(viewHandle), 0u) << "the texture behind it is gone";
}

TEST_F(TextureTest, SamplersAreMadeForEveryAddressingAndComparison)
{
    SamplerOptions linear;
    linear.label = "linear repeat";
    linear.magFilter = FilterMode::Linear;
    linear.minFilter = FilterMode::Linear;
    linear.mipmapFilter = MipmapFilterMode::Linear;
    linear.lodMaxClamp = 0.25f;
    Sampler repeat = m_device.createSampler(linear);
    EXPECT_TRUE(repeat.isValid());

    SamplerOptions shadow;
    shadow.u = shadow.v = shadow.w = AddressMode::ClampToEdge;
    shadow.compareEnabled = true;
    // Passes Vulkan's value straight through the library's enum, which works as long as the two
    // number their comparisons alike.
    shadow.compare = static_cast<CompareOperation>(VK_COMPARE_OP_LESS_OR_EQUAL);
    Sampler comparing = m_device.createSampler(shadow);
    EXPECT_TRUE(comparing.isValid());
}

TEST_F(TextureTest, CreationWithAStaleHandleLogsAndMakesNothing)
{
    LogCapture log;
    // Same slot index as the live device but a generation one higher. An index check alone would
    // accept this handle, so the lookup must compare generations to reject it.
    const Handle<Device_t> stale{ m_device.handle().index, m_device.handle().generation + 1 };
    EXPECT_FALSE(Texture(m_api.get(), stale, TextureOptions{}).isValid());
    EXPECT_FALSE(Sampler(m_api.get(), stale, SamplerOptions{}).isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating image: INITIALIZATION FAILED"), 1);
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating sampler: INITIALIZATION FAILED"), 1);

    TextureViewOptions options;
    options.yCbCrConversion = { 0, 5 }; // resolves to nothing
    TextureOptions sampled;
    sampled.usage = TextureUsageFlagBits::SampledBit;
    // Made on the live device, so that the conversion handle is what makes the view's creation
    // fail.
    Texture texture = m_device.createTexture(sampled);
    EXPECT_FALSE(texture.createView(options).isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating image view: INITIALIZATION FAILED"), 1);
}

} // namespace
