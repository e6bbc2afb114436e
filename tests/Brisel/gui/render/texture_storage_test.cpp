// The texture storage on a lavapipe renderer: what its images hold level by level (DDS and BC1
// included), the options of image, view and sampler, when objects are made again and when only the
// texels are copied or a sampler replaced, deferred destruction of replaced objects, texels shorter
// than the image needs, and textures it does not know.
#include "../dds_writer.h"
#include "texture_storage_fixture.h"

#include <log_capture.h>

#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/texture_storage.h>
#include <Brisel/gui/render/texture_upload.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/texture_options.h>
#include <VelGpuUtils/resource_deleter.h>

#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

// The basic path: 256 x 256 texels of 4 bytes are uploaded by add() and read back. The null check
// has to be an ASSERT, because the lines after it go through the record. The renderer must hand
// out the very record the storage holds, so the two pointers are compared rather than their
// contents.
TEST_F(TextureStorageTest, A2DRgbaTextureHoldsItsTexelsAndGetsAViewAndAnAnisotropicSampler)
{
    TestTexture test(256, 256, Format::R8G8B8A8_UNORM, pattern(256 * 256 * 4, 1));
    storage().add(&test.texture);
    const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->texture.isValid());
    EXPECT_TRUE(record->view.isValid());
    EXPECT_TRUE(record->sampler.isValid());
    EXPECT_EQ(m_renderer->textureResource(&test.texture), record);
    EXPECT_EQ(record->options.type, VelGpu::TextureType::TextureType2D);
    EXPECT_EQ(record->options.format, Format::R8G8B8A8_UNORM);
    EXPECT_EQ(record->options.extent.width, 256u);
    EXPECT_EQ(record->options.extent.depth, 1u);
    EXPECT_EQ(record->options.usage, test.texture.usage.get());
    expectRgbaLevels(test.texture, test.texels.data());

    // Linear, repeating and, with the device's feature, 16x anisotropic.
    EXPECT_EQ(record->samplerOptions.magFilter, VelGpu::FilterMode::Linear);
    EXPECT_EQ(record->samplerOptions.minFilter, VelGpu::FilterMode::Linear);
    EXPECT_EQ(record->samplerOptions.mipmapFilter, VelGpu::MipmapFilterMode::Linear);
    EXPECT_EQ(record->samplerOptions.u, VelGpu::AddressMode::Repeat);
    // Anisotropy is an optional device feature, so the expectation follows what the device was
    // created with; a device without it is a valid setup and not a failure.
    const bool anisotropic = m_renderer->device()->enabledFeatures().samplerAnisotropy;
    EXPECT_EQ(record->samplerOptions.anisotropyEnabled, anisotropic);
    if (anisotropic) {
        EXPECT_EQ(record->samplerOptions.maxAnisotropy, 16.0f);
    }
}

// Rows of textures and the view and sampler options the storage makes for them.
struct OptionsCase {
    // Names the row in SCOPED_TRACE, so a failed comparison tells which row it belongs to.
    std::string name;
    // Applied to a fresh 64 x 32 RGBA texture, so a row states just the properties in which it
    // differs from that one.
    std::function<void(Texture &)> configure;
    // Applied to expected options already filled for the plain texture. An empty function
    // therefore still checks something: that the row's change leaves the options as they are for
    // the defaults.
    std::function<void(VelGpu::TextureOptions &, VelGpu::TextureViewOptions &, VelGpu::SamplerOptions &)> expect;
};

// A plain TEST without the fixture: the three option functions work from the texture's properties
// alone, and the anisotropy comes in as a number, so no device is needed. This also allows values
// that a device might refuse.
TEST(TextureOptionsTest, ImageViewAndSamplerFollowTheTexturesProperties)
{
    using VelGpu::AddressMode;
    using VelGpu::FilterMode;
    using VelGpu::MipmapFilterMode;
    using VelGpu::ViewType;
    const std::vector<OptionsCase> cases = {
        { "defaults", [](Texture &) {}, [](auto &, auto &, auto &) {} },
        { "cube with levels and sizes of 0",
          [](Texture &t) {
              // Zero sizes become an extent of 1 x 1 x 1, and zero levels leave the expected level
              // count of the view at 1. The six faces are array layers and have to appear both in
              // the image and in the range of its view.
              t.type = Texture::TextureType::TextureTypeCube;
              t.width = 0;
              t.height = 0;
              t.depth = 0;
              t.mipLevels = 0;
              t.arrayLayers = 6;
          },
          [](auto &image, auto &view, auto &) {
              image.type = VelGpu::TextureType::TextureTypeCube;
              image.extent = { 1, 1, 1 };
              image.arrayLayers = 6;
              view.viewType = ViewType::ViewTypeCube;
              view.range.layerCount = 6;
          } },
        { "3D with levels",
          [](Texture &t) {
              t.type = Texture::TextureType::TextureType3D;
              t.depth = 8;
              t.mipLevels = 3;
              // Zero layers count as one: the row sets no layer count in its expectations, so the
              // view must still cover one layer. The depth of 8 goes into the extent and not into
              // the layers.
              t.arrayLayers = 0;
          },
          [](auto &image, auto &view, auto &) {
              image.type = VelGpu::TextureType::TextureType3D;
              image.extent.depth = 8;
              image.mipLevels = 3;
              view.viewType = ViewType::ViewType3D;
              view.range.levelCount = 3;
          } },
        { "1D",
          [](Texture &t) { t.type = Texture::TextureType::TextureType1D; },
          [](auto &image, auto &view, auto &) {
              image.type = VelGpu::TextureType::TextureType1D;
              view.viewType = ViewType::ViewType1D;
          } },
        { "a type outside the list is 2D", [](Texture &t) { t.type = Texture::TextureType{ 9 }; },
          [](auto &, auto &, auto &) {} },
        { "depth D32", [](Texture &t) { t.format = Format::D32_SFLOAT; },
          [](auto &image, auto &view, auto &) {
              image.format = view.format = Format::D32_SFLOAT;
              view.range.aspectMask = 2;
          } },
        { "depth D24 with stencil", [](Texture &t) { t.format = Format::D24_UNORM_S8_UINT; },
          [](auto &image, auto &view, auto &) {
              image.format = view.format = Format::D24_UNORM_S8_UINT;
              // The stencil aspect is left out for the combined formats too: the mask is the same
              // 2 as for D32 alone, so shaders see the depth values.
              view.range.aspectMask = 2;
          } },
        { "depth D32 with stencil", [](Texture &t) { t.format = Format::D32_SFLOAT_S8_UINT; },
          [](auto &image, auto &view, auto &) {
              image.format = view.format = Format::D32_SFLOAT_S8_UINT;
              view.range.aspectMask = 2;
          } },
        { "exportable", [](Texture &t) { t.exportable = true; },
          [](auto &image, auto &, auto &) { image.externalMemoryHandleType = 0x1; } },
        { "nearest filters and every address mode",
          [](Texture &t) {
              t.magFilter = Texture::Nearest;
              // A filter value outside the list. For minification it ends up as nearest, whereas
              // the same 2 as a mipmap filter is linear, as a later row checks; the two
              // conversions must not be merged into one.
              t.minFilter = Texture::Filter(2);
              t.mipmapFilter = Texture::Nearest;
              t.addressModeU = Texture::AddressMode::MirrorClampToEdge;
              t.addressModeV = Texture::AddressMode::ClampToBorder;
              // An address mode outside the list falls back to repeat instead of being passed on
              // as a number.
              t.addressModeW = Texture::AddressMode{ 7 };
          },
          [](auto &, auto &, auto &sampler) {
              sampler.magFilter = FilterMode::Nearest;
              sampler.minFilter = FilterMode::Nearest;
              sampler.mipmapFilter = MipmapFilterMode::Nearest;
              sampler.u = AddressMode::MirrorClampToEdge;
              sampler.v = AddressMode::ClampToBorder;
              sampler.w = AddressMode::Repeat;
          } },
        { "a mipmap filter of 2 is linear, clamps and mirrors pass",
          [](Texture &t) {
              // The counterpart of the minification filter of 2 above: here the unlisted value
              // falls on the linear side. The row leaves the linear mipmap filter of the baseline
              // in place, which is what checks it.
              t.mipmapFilter = Texture::Filter(2);
              t.addressModeU = Texture::AddressMode::ClampToEdge;
              t.addressModeV = Texture::AddressMode::MirroredRepeat;
          },
          [](auto &, auto &, auto &sampler) {
              sampler.u = AddressMode::ClampToEdge;
              sampler.v = AddressMode::MirroredRepeat;
          } },
    };
    for (const OptionsCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Made anew for each row, so that a change of one row cannot leak into the next.
        Brisel::Texture2D texture;
        texture.width = 64;
        texture.height = 32;
        texture.format = Format::R8G8B8A8_UNORM;
        entry.configure(texture);

        // The baseline is what the unchanged texture should give. It is written out by hand
        // instead of being taken from the functions under test, since otherwise an error in them
        // would appear on both sides.
        VelGpu::TextureOptions image;
        image.type = VelGpu::TextureType::TextureType2D;
        image.format = Format::R8G8B8A8_UNORM;
        image.extent = { 64, 32, 1 };
        // The test sets no usage on the texture, so this is also a check of a texture's default
        // usage: it can be filled by a copy and sampled.
        image.usage = VelGpu::TextureUsageFlagBits::TransferDstBit | VelGpu::TextureUsageFlagBits::SampledBit;
        VelGpu::TextureViewOptions view;
        view.viewType = ViewType::ViewType2D;
        view.format = Format::R8G8B8A8_UNORM;
        view.range = { .aspectMask = 1, .baseMipLevel = 0, .levelCount = 1, .baseArrayLayer = 0, .layerCount = 1 };
        VelGpu::SamplerOptions sampler;
        sampler.magFilter = sampler.minFilter = FilterMode::Linear;
        sampler.mipmapFilter = MipmapFilterMode::Linear;
        sampler.anisotropyEnabled = true;
        sampler.maxAnisotropy = 16.0f;
        // Has to come after the baseline is complete and before the comparisons: it overwrites
        // single fields, and a later baseline assignment would undo them.
        entry.expect(image, view, sampler);

        const VelGpu::TextureOptions madeImage = Brisel::Render::textureOptions(texture);
        EXPECT_EQ(madeImage.label, "");
        EXPECT_EQ(madeImage.type, image.type);
        EXPECT_EQ(madeImage.format, image.format);
        EXPECT_EQ(madeImage.extent.width, image.extent.width);
        EXPECT_EQ(madeImage.extent.height, image.extent.height);
        EXPECT_EQ(madeImage.extent.depth, image.extent.depth);
        EXPECT_EQ(madeImage.mipLevels, image.mipLevels);
        EXPECT_EQ(madeImage.arrayLayers, image.arrayLayers);
        EXPECT_EQ(madeImage.samples, 1u);
        // Optimal tiling and GPU-only memory hold for all rows, including the exportable one. A
        // linear image that is written directly is therefore not something these options ask for
        // by themselves.
        EXPECT_EQ(madeImage.tiling, VelGpu::TextureTiling::Optimal);
        EXPECT_EQ(madeImage.usage, image.usage);
        EXPECT_EQ(madeImage.memoryUsage, VelGpu::MemoryUsage::GpuOnly);
        EXPECT_EQ(madeImage.sharingMode, 0u);
        EXPECT_TRUE(madeImage.queueTypeIndices.empty());
        EXPECT_EQ(madeImage.initialLayout, TextureLayout::Undefined);
        EXPECT_EQ(madeImage.externalMemoryHandleType, image.externalMemoryHandleType);
        EXPECT_EQ(madeImage.createFlags, 0u);

        const VelGpu::TextureViewOptions madeView = Brisel::Render::textureViewOptions(texture);
        EXPECT_EQ(madeView.viewType, view.viewType);
        EXPECT_EQ(madeView.format, view.format);
        EXPECT_EQ(madeView.range.aspectMask, view.range.aspectMask);
        EXPECT_EQ(madeView.range.baseMipLevel, 0u);
        EXPECT_EQ(madeView.range.levelCount, view.range.levelCount);
        EXPECT_EQ(madeView.range.baseArrayLayer, 0u);
        EXPECT_EQ(madeView.range.layerCount, view.range.layerCount);
        EXPECT_FALSE(madeView.yCbCrConversion.isValid());

        // The second argument is the device's limit as samplerAnisotropy() reports it: 16 with the
        // feature, 0 without. For 0 the sampler must be disabled and its maximum must be 1, not
        // the 0 that was passed in.
        for (const float anisotropy : { 16.0f, 0.0f }) {
            SCOPED_TRACE(anisotropy);
            const VelGpu::SamplerOptions made = Brisel::Render::samplerOptions(texture, anisotropy);
            EXPECT_EQ(made.magFilter, sampler.magFilter);
            EXPECT_EQ(made.minFilter, sampler.minFilter);
            EXPECT_EQ(made.mipmapFilter, sampler.mipmapFilter);
            EXPECT_EQ(made.u, sampler.u);
            EXPECT_EQ(made.v, sampler.v);
            EXPECT_EQ(made.w, sampler.w);
            EXPECT_EQ(made.lodMinClamp, 0.0f);
            // 2 to the power of 31, which a float holds exactly. It lies far above any possible
            // number of levels, so the sampler does not cut off the small ones, and one sampler
            // fits textures with different level counts.
            EXPECT_EQ(made.lodMaxClamp, 2147483648.0f);
            // Without the device's feature the sampler has no anisotropy.
            EXPECT_EQ(made.anisotropyEnabled, anisotropy != 0.0f);
            EXPECT_EQ(made.maxAnisotropy, anisotropy != 0.0f ? 16.0f : 1.0f);
            EXPECT_FALSE(made.compareEnabled);
            EXPECT_TRUE(made.normalizedCoordinates);
            EXPECT_FALSE(made.yCbCrConversion.isValid());
        }
    }
}

// The first check accepts either device, then the engine is built again on a device without the
// feature, so the branch without anisotropy runs even where the adapter supports it.
TEST_F(TextureStorageTest, TheSamplerHasNoAnisotropyWithoutTheDevicesFeature)
{
    EXPECT_EQ(Brisel::Render::samplerAnisotropy(*m_renderer->device()),
              m_renderer->device()->enabledFeatures().samplerAnisotropy ? 16.0f : 0.0f);
    // Set before createDevice() is called, as the features are fixed once a device exists. The
    // ASSERT below stops the test if the new device has the feature after all, because the
    // remaining checks would then mean nothing.
    m_plainFeatures = true;
    buildEngine(createDevice());
    ASSERT_FALSE(m_renderer->device()->enabledFeatures().samplerAnisotropy);
    EXPECT_EQ(Brisel::Render::samplerAnisotropy(*m_renderer->device()), 0.0f);
    TestTexture test(4, 4, Format::R8G8B8A8_UNORM, pattern(64, 1));
    storage().add(&test.texture);
    const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
    ASSERT_TRUE(record->sampler.isValid());
    EXPECT_FALSE(record->samplerOptions.anisotropyEnabled);
    storage().remove(&test.texture);
}

// With no texels there is no copy that would move the image out of the undefined layout on its
// way, so add() must record that transition by itself. A later update without changes must leave
// image, view and sampler alone.
TEST_F(TextureStorageTest, ATextureWithoutTexelsIsOnlyMovedToTheShaderReadLayout)
{
    TestTexture test(16, 8, Format::R8G8B8A8_UNORM, {});
    storage().add(&test.texture);
    const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
    ASSERT_TRUE(record->texture.isValid());
    ASSERT_TRUE(record->view.isValid());
    ASSERT_TRUE(record->sampler.isValid());
    // Reading starts from the shader-read layout; the validation layer fails the test otherwise.
    readLevel(record->texture, 0, 0, { 16, 8, 1 }, Format::R8G8B8A8_UNORM, { 16, 8, 1 }, 4);

    // The handles are copied out because update() changes the record in place and the pointer to
    // it stays the same; comparing the record with itself afterwards would always succeed.
    const TextureHandle texture = record->texture.handle();
    const ViewHandle view = record->view.handle();
    const SamplerHandle sampler = record->sampler.handle();
    storage().update(&test.texture);
    EXPECT_EQ(record->texture.handle(), texture);
    EXPECT_EQ(record->view.handle(), view);
    EXPECT_EQ(record->sampler.handle(), sampler);
}

TEST_F(TextureStorageTest, NewTexelsAreCopiedIntoTheSameImage)
{
    TestTexture test(32, 16, Format::R8G8B8A8_UNORM, pattern(32 * 16 * 4, 1));
    storage().add(&test.texture);
    const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
    const TextureHandle texture = record->texture.handle();
    const ViewHandle view = record->view.handle();
    const SamplerHandle sampler = record->sampler.handle();

    // Same size, different contents: an image that still holds the first upload would fail the
    // readback below, while the equal handles prove that the new texels did not cost a new image.
    test.setTexels(pattern(32 * 16 * 4, 2));
    storage().update(&test.texture);
    EXPECT_EQ(record->texture.handle(), texture);
    EXPECT_EQ(record->view.handle(), view);
    EXPECT_EQ(record->sampler.handle(), sampler);
    expectRgbaLevels(test.texture, test.texels.data());
}

struct RecreationCase {
    std::string name;
    // Takes the whole TestTexture and not just its texture, because a row that changes the size or
    // the levels must also supply texels of the matching length.
    std::function<void(TestTexture &)> change;
};

// A change of what an image is created with cannot be applied to an existing one. The view refers
// to the image and has to follow it, and the test expects a new sampler as well.
TEST_F(TextureStorageTest, AFormatSizeOrUsageChangeMakesEverythingAnewAndDefersTheOldObjects)
{
    const std::vector<RecreationCase> cases = {
        { "format", [](TestTexture &t) { t.texture.format = Format::B8G8R8A8_UNORM; } },
        { "size",
          [](TestTexture &t) {
              // 16 x 8 texels of 4 bytes are 512 bytes, where the first image took 8 x 8 x 4 =
              // 256. Leaving the old texels in place would make the upload too short for the new
              // size.
              t.setTexels(pattern(16 * 8 * 4, 3));
              t.texture.width = 16;
              t.texture.height = 8;
          } },
        { "usage",
          [](TestTexture &t) {
              // Keeps the readable usage and adds to it, since the new image is still read back
              // below.
              t.texture.usage = ReadableUsage | VelGpu::TextureUsageFlagBits::ColorAttachmentBit;
          } },
        { "levels",
          [](TestTexture &t) {
              // Two levels one after the other: 8 x 8 x 4 = 256 bytes, then 4 x 4 x 4 = 64,
              // together 320. The width and height stay at 8, so the level count is what forces
              // the new image.
              t.setTexels(pattern(8 * 8 * 4 + 4 * 4 * 4, 4));
              t.texture.width = 8;
              t.texture.height = 8;
              t.texture.mipLevels = 2;
          } },
    };
    for (const RecreationCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        TestTexture test(8, 8, Format::R8G8B8A8_UNORM, pattern(8 * 8 * 4, 1));
        storage().add(&test.texture);
        const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
        const TextureHandle texture = record->texture.handle();
        const ViewHandle view = record->view.handle();
        const SamplerHandle sampler = record->sampler.handle();

        entry.change(test);
        storage().update(&test.texture);
        ASSERT_TRUE(record->texture.isValid());
        EXPECT_NE(record->texture.handle(), texture);
        EXPECT_NE(record->view.handle(), view);
        EXPECT_NE(record->sampler.handle(), sampler);
        EXPECT_EQ(record->options.format, test.texture.format.get());
        EXPECT_EQ(record->options.extent.width, test.texture.width.get());
        EXPECT_EQ(record->options.usage, test.texture.usage.get());
        // The readback compares against RGBA texels, so the row that switches to BGRA is checked
        // by its handles and options alone.
        if (test.texture.format.get() == Format::R8G8B8A8_UNORM)
            expectRgbaLevels(test.texture, test.texels.data());
        // The replaced objects must be queued for later destruction and not destroyed inside
        // update(), as work submitted earlier may still use them. Their continued existence also
        // keeps their handle values from being reused, which the comparisons above rely on.
        expectDeferred(texture, view, sampler);
        // The storage finds records by the texture's address, and the next row's texture may be
        // placed at the same one. The record is dropped here while its texture still exists.
        storage().remove(&test.texture);
    }
}

TEST_F(TextureStorageTest, ADepthTextureIsViewedThroughItsDepthAspect)
{
    for (const Format format : { Format::D32_SFLOAT, Format::D24_UNORM_S8_UINT, Format::D32_SFLOAT_S8_UINT }) {
        SCOPED_TRACE(static_cast<uint32_t>(format));
        // Support for the depth formats differs between devices, so a format that the device
        // cannot sample is passed over instead of failing the test.
        const VelGpu::FormatProperties properties = m_adapter->formatProperties(format);
        if ((properties.optimalTilingFeatures & 0x1) == 0) // sampled image
            continue;
        TestTexture test(8, 8, format, {});
        // Replaces the readable usage, as nothing is read back here: the test checks that the
        // objects can be made and which aspect the view covers.
        test.texture.usage = VelGpu::TextureUsageFlagBits::SampledBit
                | VelGpu::TextureUsageFlagBits::DepthStencilAttachmentBit;
        storage().add(&test.texture);
        const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
        EXPECT_TRUE(record->texture.isValid());
        EXPECT_TRUE(record->view.isValid());
        EXPECT_EQ(Brisel::Render::textureViewOptions(test.texture).range.aspectMask, 2u);
        storage().remove(&test.texture);
    }
}

TEST_F(TextureStorageTest, ALoadedDdsArrivesLevelByLevel)
{
    // 8 x 4 RGBA with four levels: 8 x 4, 4 x 2, 2 x 1, 1 x 1.
    const DdsDescription rgba{ .width = 8, .height = 4, .levels = 4 };
    writeDds(path("levels.dds"), rgba);
    Brisel::Texture2D texture;
    // Set before add(), because the usage becomes part of the image and the readback needs to copy
    // out of it.
    texture.usage = ReadableUsage;
    ASSERT_TRUE(texture.loadTexture(path("levels.dds")));
    ASSERT_EQ(texture.mipLevels.get(), 4u);
    storage().add(&texture);
    // The loader's texels are expected as one run, largest level first: 128 + 32 + 8 + 4 = 172
    // bytes for the four levels. A byte's value depends on its place in that run, so a level
    // uploaded from a wrong offset shows up.
    std::vector<uint8_t> texels(ddsTexelSize(rgba));
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = ddsTexelByte(i);
    expectRgbaLevels(texture, texels.data());

    // The RGBA half has run by now. Skipping here leaves out the BC1 half alone, and a failure
    // recorded before it still fails the test.
    if (!hasBlockCompression())
        GTEST_SKIP() << "the device has no BC textures";
    // BC1, 12 x 8 texels with three levels: 3 x 2 blocks, 2 x 1 (6 x 4) and one partial (3 x 2).
    const DdsDescription bc1{ .width = 12, .height = 8, .levels = 3, .fourCC = ddsFourCC("DXT1"), .blockBytes = 8,
                              .blockSize = 4 };
    writeDds(path("bc1.dds"), bc1);
    Brisel::Texture2D compressed;
    compressed.usage = ReadableUsage;
    ASSERT_TRUE(compressed.loadTexture(path("bc1.dds")));
    storage().add(&compressed);
    const TextureStorage::TextureResources *record = storage().textureResource(&compressed);
    ASSERT_TRUE(record->texture.isValid());
    // Computed from the options the image was really made with. The sum of 72 bytes for 6 + 2 + 1
    // blocks leaves no room for padding between levels, so with the levels in order they start at
    // 0, 48 and 64.
    const Brisel::Render::TextureUploadLayout layout = Brisel::Render::textureUploadLayout(
            record->options.format, record->options.extent, record->options.mipLevels, record->options.arrayLayers);
    ASSERT_EQ(layout.totalSize, (6u + 2u + 1u) * 8u);
    // Each 8-byte block reads back as one R32G32 texel.
    const VelGpu::Extent3D blockCounts[] = { { 3, 2, 1 }, { 2, 1, 1 }, { 1, 1, 1 } };
    for (uint32_t level = 0; level < 3; ++level) {
        // The extent is given in texels, as the image counts them, and the block counts give the
        // size of the result. For the last level that is 3 x 2 texels in one block of 8 bytes: a
        // partial block is still read whole.
        const std::vector<uint8_t> read = readLevel(record->texture, 0, level, layout.regions[level].textureExtent,
                                                    Format::R32G32_UINT, blockCounts[level], 8);
        std::vector<uint8_t> expected(read.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = ddsTexelByte(layout.regions[level].bufferOffset + i);
        EXPECT_EQ(read, expected) << "level " << level;
    }
    storage().remove(&compressed);
}

TEST_F(TextureStorageTest, TexelsShorterThanTheImageNeedsAreNeverRead)
{
    // Created before add(), so that it catches the message of the first upload; the counts below
    // are totals since this point.
    LogCapture log({ "texture" });
    // The loader produced one level; the texture asks for two.
    TestTexture test(4, 4, Format::R8G8B8A8_UNORM, pattern(64, 1), true);
    // Two levels need 4 x 4 x 4 + 2 x 2 x 4 = 64 + 16 = 80 bytes, and 64 are there. The image is
    // made with both levels all the same, and copying them would read 16 bytes past the end of the
    // texels.
    test.texture.mipLevels = 2;
    storage().add(&test.texture);
    const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
    ASSERT_TRUE(record->texture.isValid());
    ASSERT_TRUE(record->view.isValid());
    EXPECT_EQ(log.count("error: Texture wall holds 64 bytes of texel data where its size and format need 80"), 1)
            << log.text();
    // Still brought into the shader-read layout.
    readLevel(record->texture, 0, 1, { 2, 2, 1 }, Format::R8G8B8A8_UNORM, { 2, 2, 1 }, 4);

    // An update of the same image copies nothing either.
    const TextureHandle texture = record->texture.handle();
    storage().update(&test.texture);
    EXPECT_EQ(record->texture.handle(), texture);
    // The message comes again with each failed attempt, hence 2. After the successful update below
    // the count must stay at 2.
    EXPECT_EQ(log.count("need 80"), 2) << log.text();

    // Enough bytes for both levels: copied.
    test.setTexels(pattern(80, 2));
    // The length check goes by the stated data size, so it has to be raised along with the texels;
    // longer texels under the old 64 would still be refused.
    test.texture.dataSize = 80;
    storage().update(&test.texture);
    EXPECT_EQ(log.count("need 80"), 2) << log.text();
    expectRgbaLevels(test.texture, test.texels.data());
}

struct SamplerCase {
    std::string name;
    std::function<void(Texture &)> change;
};

// Sampler settings are no part of the image or its view, so a change to them must not cost a new
// image and an upload. Texels are left out, as the handles say enough.
TEST_F(TextureStorageTest, AnAddressingOrFilterChangeAloneGivesANewSampler)
{
    const std::vector<SamplerCase> cases = {
        { "address mode U", [](Texture &t) { t.addressModeU = Texture::AddressMode::ClampToEdge; } },
        { "address mode W", [](Texture &t) { t.addressModeW = Texture::AddressMode::MirroredRepeat; } },
        { "minification filter", [](Texture &t) { t.minFilter = Texture::Nearest; } },
    };
    for (const SamplerCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        TestTexture test(8, 8, Format::R8G8B8A8_UNORM, {});
        storage().add(&test.texture);
        const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
        const TextureHandle texture = record->texture.handle();
        const ViewHandle view = record->view.handle();
        const SamplerHandle sampler = record->sampler.handle();

        entry.change(test.texture);
        storage().update(&test.texture);
        EXPECT_EQ(record->texture.handle(), texture);
        EXPECT_EQ(record->view.handle(), view);
        ASSERT_TRUE(record->sampler.isValid());
        EXPECT_NE(record->sampler.handle(), sampler);
        // Built by the same functions the storage draws on, with the device's own anisotropy, so
        // the check works with and without that feature. The conversion itself is covered by the
        // table test above.
        const VelGpu::SamplerOptions expected =
                Brisel::Render::samplerOptions(test.texture, Brisel::Render::samplerAnisotropy(*m_renderer->device()));
        EXPECT_EQ(record->samplerOptions.u, expected.u);
        EXPECT_EQ(record->samplerOptions.w, expected.w);
        EXPECT_EQ(record->samplerOptions.minFilter, expected.minFilter);
        // The sampler alone is given: the image and the view are still in use by the record and
        // must not be queued for destruction.
        expectDeferred(sampler);

        // Nothing changed since: the sampler stays.
        const SamplerHandle replaced = record->sampler.handle();
        // Guards against a sampler made anew on each update, which would happen if the record kept
        // its old sampler options after the replacement.
        storage().update(&test.texture);
        EXPECT_EQ(record->sampler.handle(), replaced);
        storage().remove(&test.texture);
    }
}

TEST_F(TextureStorageTest, RemovedAndReleasedTexturesDeferTheirObjects)
{
    TestTexture first(8, 8, Format::R8G8B8A8_UNORM, {});
    TestTexture second(8, 8, Format::R8G8B8A8_UNORM, {});
    storage().add(&first.texture);
    storage().add(&second.texture);
    // The handles are read before remove(), since the record goes away with it and this pointer
    // must not be used afterwards.
    const TextureStorage::TextureResources *record = storage().textureResource(&first.texture);
    const TextureHandle texture = record->texture.handle();
    const ViewHandle view = record->view.handle();
    const SamplerHandle sampler = record->sampler.handle();
    storage().remove(&first.texture);
    EXPECT_EQ(storage().textureResource(&first.texture), nullptr);
    EXPECT_EQ(m_renderer->textureResource(&first.texture), nullptr);
    expectDeferred(texture, view, sampler);

    const TextureStorage::TextureResources *other = storage().textureResource(&second.texture);
    const TextureHandle otherTexture = other->texture.handle();
    // The second texture takes the other way out: the renderer's release has to reach the storage,
    // drop the record without a remove() for it, and still defer its objects.
    m_renderer->releaseResources();
    EXPECT_EQ(storage().textureResource(&second.texture), nullptr);
    expectDeferred(otherTexture);
}

struct WithoutObjectsCase {
    std::string name;
    // Takes away what the image needs before the texture is added.
    std::function<void(Texture &)> withhold;
    // Puts the missing property back, so that an update can make the objects that add() left out.
    std::function<void(Texture &)> provide;
};

TEST_F(TextureStorageTest, TexturesOfType1DOrWithoutAFormatGetNoGpuObjectsButLoseTheirPublishedMemory)
{
    const std::vector<WithoutObjectsCase> cases = {
        { "type 1D", [](Texture &t) { t.type = Texture::TextureType::TextureType1D; },
          [](Texture &t) { t.type = Texture::TextureType::TextureType2D; } },
        // As a texture is tracked before its file has loaded.
        { "no format yet", [](Texture &t) { t.format = Format::UNDEFINED; },
          [](Texture &t) { t.format = Format::R8G8B8A8_UNORM; } },
    };
    for (const WithoutObjectsCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        LogCapture log({ "texture" });
        // One row of 8 texels, 32 bytes, fits both the 1D and the 2D reading of the texture, so
        // the type can change without new texels.
        TestTexture test(8, 1, Format::R8G8B8A8_UNORM, pattern(32, 1));
        entry.withhold(test.texture);
        // Stands in for memory that an earlier image published. Although no image is made here,
        // add() must reset it to an empty handle; otherwise an importer would go on using memory
        // that is not this texture's.
        const VelGpu::MemoryHandle stale{ .handle = int32_t(7), .allocationSize = 3, .allocationOffset = 1 };
        test.texture.externalMemoryHandle = stale;
        storage().add(&test.texture);
        const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
        // The record exists while its three objects are invalid. That separates a texture waiting
        // for its data from one the storage does not know, for which the lookup gives null.
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->texture.isValid());
        EXPECT_FALSE(record->view.isValid());
        EXPECT_FALSE(record->sampler.isValid());
        EXPECT_EQ(test.texture.externalMemoryHandle.get(), VelGpu::MemoryHandle{});
        storage().update(&test.texture);
        EXPECT_FALSE(record->texture.isValid());
        // Waiting for a format is an ordinary state and not an error, so neither add() nor
        // update() may log anything about it.
        EXPECT_EQ(log.text(), "");

        // The next update after the change gives it everything.
        entry.provide(test.texture);
        storage().update(&test.texture);
        EXPECT_TRUE(record->texture.isValid());
        EXPECT_TRUE(record->view.isValid());
        EXPECT_TRUE(record->sampler.isValid());
        expectRgbaLevels(test.texture, test.texels.data());
        storage().remove(&test.texture);
    }
}

TEST_F(TextureStorageTest, AnExportableTexturePublishesTheMemoryOfEveryNewImage)
{
    TestTexture test(64, 64, Format::R8G8B8A8_UNORM, pattern(64 * 64 * 4, 1));
    test.texture.exportable = true;
    storage().add(&test.texture);
    const TextureStorage::TextureResources *record = storage().textureResource(&test.texture);
    ASSERT_TRUE(record->texture.isValid());
    // A copy, kept to tell the second image's memory from the first after the property has been
    // overwritten.
    const VelGpu::MemoryHandle first = test.texture.externalMemoryHandle.get();
    EXPECT_EQ(first, record->texture.externalMemoryHandle());
    // A lower bound of 16384 bytes and not an exact size, as the driver may round an allocation up
    // for alignment or tiling.
    EXPECT_GE(first.allocationSize, 64u * 64u * 4u);

    // The larger size forces a new image with its own memory. The texture must then publish that
    // handle, since the old one belongs to an image that is on its way to destruction.
    test.setTexels(pattern(128 * 128 * 4, 2));
    test.texture.width = 128;
    test.texture.height = 128;
    storage().update(&test.texture);
    EXPECT_EQ(test.texture.externalMemoryHandle.get(), record->texture.externalMemoryHandle());
    EXPECT_NE(test.texture.externalMemoryHandle.get(), first);

    // Export switched off: the published memory is withdrawn.
    test.texture.exportable = false;
    storage().update(&test.texture);
    EXPECT_EQ(test.texture.externalMemoryHandle.get(), VelGpu::MemoryHandle{});
}

TEST_F(TextureStorageTest, UnknownTexturesAreWarnedAboutAndHaveNoRecord)
{
    LogCapture log({ "texture" });
    TestTexture known(4, 4, Format::R8G8B8A8_UNORM, {});
    storage().add(&known.texture);
    // On the heap, unlike the other textures here, so that it can be destroyed before remove() is
    // called with its address.
    auto unknown = std::make_unique<TestTexture>(4, 4, Format::R8G8B8A8_UNORM, std::vector<uint8_t>{});
    unknown->texture.objectName = "ghost";
    Texture *key = &unknown->texture;
    EXPECT_EQ(m_renderer->textureResource(key), nullptr);
    // The texture still exists at this point, so the warning can give its name. The update must
    // not add a record for it either, as the lookup at the end checks.
    storage().update(key);
    // A removal may come after the texture is gone: only its address is printed.
    unknown.reset();
    // The pointer dangles here and serves as a lookup key and as a printed number; reading the
    // object's name for the warning would touch freed memory.
    storage().remove(key);

    std::ostringstream expected;
    // Compared as a whole and in order, so an additional message, for instance from the plain
    // lookup of the unknown texture above, would fail the test too.
    expected << "warning: Unable to find renderer resource for Texture ghost\n"
             << "warning: Unable to find renderer resource for Texture " << static_cast<const void *>(key) << "\n";
    EXPECT_EQ(log.text(), expected.str());
    EXPECT_EQ(m_renderer->textureResource(key), nullptr);
    EXPECT_NE(m_renderer->textureResource(&known.texture), nullptr);
}

} // namespace
} // namespace OkrelTest
