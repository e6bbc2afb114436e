/*
 * Lets tests hand texels to the texture storage and compare them with what ends up in GPU images.
 * A TestTexture owns the bytes its scene texture points to, and TextureStorageTest supplies the
 * renderer's storage, a scratch directory and the checks. Read-backs copy one level of one layer
 * into a linear image that the CPU can read, then restore the layout, so they can be repeated on
 * the same image. Other helpers follow released objects through the renderer's deleter until they
 * are destroyed, which takes several frames.
 */
#pragma once

// The texture storage on a lavapipe renderer: scene textures over texels a test keeps, and
// read-backs of what the storage's images hold.
#include "storage_test_fixture.h"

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

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace OkrelTest {

using Brisel::Texture;
using Brisel::TextureStorage;
using VelGpu::Format;
using VelGpu::TextureLayout;
using TextureHandle = VelGpu::Handle<VelGpu::Texture_t>;
using ViewHandle = VelGpu::Handle<VelGpu::TextureView_t>;
using SamplerHandle = VelGpu::Handle<VelGpu::Sampler_t>;

// Repeatable bytes that depend on position and seed. Multiplying by 7 alone would repeat every 256
// bytes; adding i >> 8 shifts each block, so with seed 0 byte 0 is 0 but byte 256 is 1. Misplaced
// rows therefore show up. Seeds below 256 differ from each other at every position.
inline std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + seed * 31 + (i >> 8)) & 0xff);
    return bytes;
}

// Sampled, and copied from by the read-backs.
inline constexpr VelGpu::TextureUsageFlags ReadableUsage = VelGpu::TextureUsageFlagBits::TransferDstBit
        | VelGpu::TextureUsageFlagBits::SampledBit | VelGpu::TextureUsageFlagBits::TransferSrcBit;

// A scene texture over texels the test keeps; as a loader leaves it when knownLength is set.
struct TestTexture {
    // The texture borrows the pointer to texels, so this object must stay alive and in place while
    // the texture is in use. Empty bytes leave data unset, which gives a texture without texels.
    TestTexture(uint32_t width, uint32_t height, Format format, std::vector<uint8_t> bytes, bool knownLength = false)
        : texels(std::move(bytes))
    {
        texture.objectName = "wall";
        // The transfer-source bit is what allows readLevel to copy from the image later.
        texture.usage = ReadableUsage;
        texture.width = width;
        texture.height = height;
        texture.format = format;
        if (!texels.empty())
            texture.data = texels.data();
        // After data: a new data pointer resets the length its loader knew.
        if (knownLength)
            texture.dataSize = texels.size();
    }

    // Replaces the texels; the texture announces the change once, as a loader does.
    void setTexels(std::vector<uint8_t> bytes)
    {
        // Going through null makes the second assignment a change of value even if the new vector
        // happens to sit at the old address. The size and format stay as they were, so the new
        // bytes must fit them, and dataSize is not set again.
        texels = std::move(bytes);
        texture.data = nullptr;
        texture.data = texels.data();
    }

    // Backs texture.data. Change it through setTexels only, since resizing it directly could leave
    // the texture with a stale pointer.
    std::vector<uint8_t> texels;
    Brisel::Texture2D texture;
};

// Base for tests that need a running renderer and its texture storage. Features are chosen when a
// device is made, so a test that wants the plain set has to raise m_plainFeatures before that.
class TextureStorageTest : public StorageTest
{
protected:
    // The renderer's device samples anisotropically and, where lavapipe has them, reads BC textures.
    VelGpu::AdapterFeatures deviceFeatures(const VelGpu::AdapterFeatures &available) const override
    {
        VelGpu::AdapterFeatures features = StorageTest::deviceFeatures(available);
        if (m_plainFeatures)
            return features;
        // Copied from what the adapter offers instead of set to true, so a missing feature stays
        // off and device creation does not ask for it.
        features.samplerAnisotropy = available.samplerAnisotropy;
        features.textureCompressionBC = available.textureCompressionBC;
        return features;
    }

    void SetUp() override
    {
        StorageTest::SetUp();
        // The process id and the test name keep test processes running side by side out of each
        // other's files.
        m_dir = std::filesystem::temp_directory_path()
                / ("brisel_texture_storage_test_" + std::to_string(::getpid()) + "_"
                   + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }

    void TearDown() override
    {
        // Removes the files before the base class takes down its part, the reverse of SetUp.
        std::filesystem::remove_all(m_dir);
        StorageTest::TearDown();
    }

    // The storage belongs to the renderer, so the reference must not be kept beyond it.
    TextureStorage &storage() { return m_renderer->textureStorage(); }

    // One level of one layer of an image in shader-read layout, copied into a linear image of
    // readFormat, rows packed; the image returns to shader-read layout. For block-compressed images
    // readExtent counts blocks, and readFormat has the size of one block.
    std::vector<uint8_t> readLevel(const TextureHandle &texture, uint32_t layer, uint32_t level,
                                   VelGpu::Extent3D extent, Format readFormat, VelGpu::Extent3D readExtent,
                                   uint32_t bytesPerTexel)
    {
        VelGpu::Device &device = *m_renderer->device();
        // A linear image has rows the CPU can address directly, which an optimally tiled one does
        // not offer. For an 8 x 8 level with 4 x 4 blocks of 16 bytes, extent is 8 x 8, readExtent
        // is 2 x 2 and bytesPerTexel is 16, giving 2 rows of 32 bytes.
        VelGpu::TextureOptions options;
        options.label = "readback";
        options.format = readFormat;
        options.extent = readExtent;
        options.tiling = VelGpu::TextureTiling::Linear;
        options.usage = VelGpu::TextureUsageFlagBits::TransferDstBit;
        options.memoryUsage = VelGpu::MemoryUsage::GpuToCpu;
        VelGpu::Texture readback = device.createTexture(options);
        // Limits both barriers on the source to the subresource being copied, so the other levels
        // and layers stay in shader-read layout. Aspect 1 is colour, so depth textures cannot be
        // read this way.
        const VelGpu::TextureSubresourceRange range{ .aspectMask = 1,
                                                     .baseMipLevel = level,
                                                     .levelCount = 1,
                                                     .baseArrayLayer = layer,
                                                     .layerCount = 1 };
        Brisel::Render::Private::submitOnce(device, *m_renderer->queue(), [&](VelGpu::CommandRecorder &recorder) {
            // Waits for any earlier write, whichever stage made it, so the helper need not know
            // how the image was filled. The subresource must really be in shader-read layout, as
            // the old layout claims.
            recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::AllCommands,
                                            .srcMask = VelGpu::Access::MemoryWrite,
                                            .dstStages = VelGpu::PipelineStage::Transfer,
                                            .dstMask = VelGpu::Access::TransferRead,
                                            .oldLayout = TextureLayout::ShaderReadOnlyOptimal,
                                            .newLayout = TextureLayout::TransferSrcOptimal,
                                            .texture = texture,
                                            .range = range });
            // The image is new, so there is no work to wait for and no content to keep. General
            // suits both the copy and the later read by the host.
            recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::TopOfPipe,
                                            .dstStages = VelGpu::PipelineStage::Transfer,
                                            .dstMask = VelGpu::Access::TransferWrite,
                                            .oldLayout = TextureLayout::Undefined,
                                            .newLayout = TextureLayout::General,
                                            .texture = readback });
            // Only the source side is set; the destination keeps its defaults because the readback
            // image has a single level and layer. The extent is in texels of the source, even for
            // block-compressed formats.
            VelGpu::TextureCopyRegion region;
            region.srcSubresource.mipLevel = level;
            region.srcSubresource.baseArrayLayer = layer;
            region.extent = extent;
            recorder.copyTextureToTexture({ .srcTexture = texture,
                                            .srcLayout = TextureLayout::TransferSrcOptimal,
                                            .dstTexture = readback,
                                            .dstLayout = TextureLayout::General,
                                            .regions = { region } });
            // The layout stays the same; this barrier is here to make the copied bytes visible to
            // the host, which finishing the submission alone does not do.
            recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::Transfer,
                                            .srcMask = VelGpu::Access::TransferWrite,
                                            .dstStages = VelGpu::PipelineStage::Host,
                                            .dstMask = VelGpu::Access::HostRead,
                                            .oldLayout = TextureLayout::General,
                                            .newLayout = TextureLayout::General,
                                            .texture = readback });
            // The copy only read the image, so there is no write to make visible, but the layout
            // must not change until the copy is done. Without this step the next read-back or draw
            // would find the wrong layout.
            recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::Transfer,
                                            .srcMask = 0,
                                            .dstStages = VelGpu::PipelineStage::FragmentShader,
                                            .dstMask = VelGpu::Access::ShaderRead,
                                            .oldLayout = TextureLayout::TransferSrcOptimal,
                                            .newLayout = TextureLayout::ShaderReadOnlyOptimal,
                                            .texture = texture,
                                            .range = range });
        });
        // Reads the mapped image, so the copy must have completed by the time submitOnce returns.
        // Depth is not passed on, so a single slice is compared.
        return readMappedRows(readback, readExtent.width * bytesPerTexel, readExtent.height);
    }

    // Every level of every layer of an RGBA8 texture against its range of the packed texels.
    void expectRgbaLevels(const Texture &texture, const uint8_t *texels)
    {
        const TextureStorage::TextureResources *record = storage().textureResource(const_cast<Texture *>(&texture));
        // A fatal failure only leaves this helper; the calling test goes on unless it checks for
        // it.
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->texture.isValid());
        // The upload's own layout function supplies the offsets, so texels must hold the levels
        // and layers in that packing and be long enough for the last region.
        const Brisel::Render::TextureUploadLayout layout = Brisel::Render::textureUploadLayout(
                record->options.format, record->options.extent, record->options.mipLevels, record->options.arrayLayers);
        for (const VelGpu::BufferTextureCopyRegion &region : layout.regions) {
            const VelGpu::Extent3D extent = region.textureExtent;
            const uint8_t *begin = texels + region.bufferOffset;
            // RGBA8 has no blocks, so the texel extent serves for both images. A 4 x 2 level is
            // compared as 4 * 2 * 4 = 32 bytes.
            EXPECT_EQ(readLevel(record->texture, region.textureSubResource.baseArrayLayer,
                                region.textureSubResource.mipLevel, extent, Format::R8G8B8A8_UNORM, extent, 4),
                      std::vector<uint8_t>(begin, begin + extent.width * extent.height * 4))
                    << "layer " << region.textureSubResource.baseArrayLayer << " level "
                    << region.textureSubResource.mipLevel;
        }
    }

    // Searches one kind of object across the deleter's bins; the pointer to member chooses which
    // list of each bin is examined. False can mean that the object was not queued yet or that it
    // has already been destroyed, so expectDeferred also asks whether it exists.
    template<typename Handle, typename Object>
    bool inList(const Handle &handle, const std::vector<Object> VelGpuUtils::ResourceDeleter::Bin::*list)
    {
        for (const VelGpuUtils::ResourceDeleter::Bin &bin : m_renderer->threadResourceDeleter()->bins()) {
            for (const Object &object : bin.*list) {
                if (object.handle() == handle)
                    return true;
            }
        }
        return false;
    }
    // The overloads choose the list from the handle's type, which lets expectDeferred take
    // textures, views and samplers in one call.
    bool inDeleter(const TextureHandle &handle) { return inList(handle, &VelGpuUtils::ResourceDeleter::Bin::textures); }
    bool inDeleter(const ViewHandle &handle) { return inList(handle, &VelGpuUtils::ResourceDeleter::Bin::textureViews); }
    bool inDeleter(const SamplerHandle &handle) { return inList(handle, &VelGpuUtils::ResourceDeleter::Bin::samplers); }

    // The objects wait in the deleter and outlive the next frame; once both frame slots have
    // completed after their release they are gone.
    template<typename... Handles>
    void expectDeferred(const Handles &...handles)
    {
        // Call this right after the release, before another frame runs, or the objects may already
        // have left the deleter.
        EXPECT_TRUE((inDeleter(handles) && ...));
        runFrame();
        EXPECT_TRUE((exists(handles) && ...));
        runFrame();
        runFrame();
        // Each handle is negated on its own, so a single survivor fails the check; negating the
        // joined result would pass as soon as one object was gone.
        EXPECT_TRUE((!exists(handles) && ...));
        EXPECT_TRUE((!inDeleter(handles) && ...));
    }

    // Asks for the enabled features, not the available ones, so it is also false on a device made
    // with the plain set.
    bool hasBlockCompression() const { return m_renderer->device()->enabledFeatures().textureCompressionBC; }

    // Only builds the name inside the scratch directory; creating the file is left to the test.
    std::string path(const std::string &name) const { return (m_dir / name).string(); }

    // Set in SetUp and deleted with its contents in TearDown, so files a test needs longer must
    // live elsewhere.
    std::filesystem::path m_dir;
    // Devices made from now on get only the fixture's usual features.
    bool m_plainFeatures = false;
};

} // namespace OkrelTest
