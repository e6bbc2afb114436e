// One-shot texture uploads on lavapipe: every level of every layer lands where the packed data
// says, block-compressed data included, and data shorter than the texture needs is refused.
#include "upload_test_device.h"

#include <Brisel/gui/render/staging_buffer.h>
#include <Brisel/gui/render/texture_upload.h>
#include <Brisel/gui/texture.h>

#include <log_capture.h>

namespace {

using namespace Brisel::Render;
using OkrelTest::patternBytes;
using VelGpu::Format;
using VelGpu::TextureLayout;

// The tests share one path: pack bytes, create a texture, upload, move it to transfer-source
// layout, then compare it with the packed bytes. The order matters, because the readback needs
// that layout and each layout change must name the layout the step before it left behind.
class TextureUploadTest : public OkrelTest::UploadTest
{
protected:
    // Levels and layers must match those in the TextureData uploaded later, since the copy regions
    // are worked out from that data and address subresources of this texture.
    VelGpu::Texture createSampledTexture(Format format, VelGpu::Extent3D extent, uint32_t levels, uint32_t layers)
    {
        VelGpu::TextureOptions options;
        options.label = "uploaded";
        options.format = format;
        options.extent = extent;
        options.mipLevels = levels;
        options.arrayLayers = layers;
        // The upload writes the texture as a transfer destination, the readback copies from it as
        // a transfer source, and the shader read-only layout it rests in between needs the sampled
        // usage.
        options.usage = VelGpu::TextureUsageFlagBits::TransferDstBit | VelGpu::TextureUsageFlagBits::TransferSrcBit |
                VelGpu::TextureUsageFlagBits::SampledBit;
        return createTexture(options);
    }

    // Reads every level of every layer of an RGBA8 texture in transfer-source layout and compares
    // it with its range of the packed data.
    void expectLevels(const VelGpu::Texture &texture, const TextureData &data, const std::vector<uint8_t> &bytes)
    {
        // The expected ranges come from the same layout function whose numbers the layout tests
        // pin down, so a mismatch here points to the copy or the readback rather than to the
        // offsets.
        const TextureUploadLayout layout = textureUploadLayout(data.format, data.extent, data.mipLevels, data.arrayLayers);
        for (const VelGpu::BufferTextureCopyRegion &region : layout.regions) {
            const VelGpu::Extent3D extent = region.textureExtent;
            // For RGBA8 one texel is one 4-byte unit, so the extent is passed both as the area to
            // read and as the count of units.
            const std::vector<uint8_t> texels =
                    readSubresource(texture, region.textureSubResource.baseArrayLayer, region.textureSubResource.mipLevel,
                                    extent, Format::R8G8B8A8_UNORM, extent, 4);
            // The packed data must hold at least the layout's total size, otherwise this range
            // would run past the end of the vector.
            const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(region.bufferOffset);
            // The byte count leaves depth out, so this fits textures of one slice only. An 8 x 4
            // level compares 128 bytes, the 4 x 2 level after it 32.
            EXPECT_EQ(texels, std::vector<uint8_t>(begin, begin + extent.width * extent.height * 4))
                    << "layer " << region.textureSubResource.baseArrayLayer << " level "
                    << region.textureSubResource.mipLevel;
        }
    }
};

TEST_F(TextureUploadTest, EveryLevelOfEveryLayerArrivesAndCanBeUploadedAgain)
{
    TextureData data{ .format = Format::R8G8B8A8_UNORM, .extent = { 8, 4, 1 }, .mipLevels = 4, .arrayLayers = 2 };
    const uint64_t size = textureUploadLayout(data.format, data.extent, data.mipLevels, data.arrayLayers).totalSize;
    // One layer takes 172 bytes, so the second starts at offset 172 and the total is 344. The
    // sizes differ per level, so a copy taken from a wrong offset meets other bytes.
    ASSERT_EQ(size, 2u * (128 + 32 + 8 + 4));
    const std::vector<uint8_t> first = patternBytes(size, 1);
    // This only points into the vector, which therefore has to stay alive and unresized until the
    // upload has read it.
    data.bytes = first.data();
    data.byteLength = size;
    VelGpu::Texture texture = createSampledTexture(data.format, data.extent, data.mipLevels, data.arrayLayers);

    uploadTextureData(m_device, m_queue, data, texture, TextureLayout::Undefined, TextureLayout::ShaderReadOnlyOptimal);
    changeLayout(texture, TextureLayout::ShaderReadOnlyOptimal, TextureLayout::TransferSrcOptimal);
    expectLevels(texture, data, first);

    // New data for a texture already in use: from shader read-only back to shader read-only.
    changeLayout(texture, TextureLayout::TransferSrcOptimal, TextureLayout::ShaderReadOnlyOptimal);
    // Another seed makes texels left over from the first upload show up as differences. The size
    // stays the same, so byteLength needs no change.
    const std::vector<uint8_t> second = patternBytes(size, 2);
    data.bytes = second.data();
    // The old layout is the real one this time, not Undefined, as the texture already has contents
    // and a layout.
    uploadTextureData(m_device, m_queue, data, texture, TextureLayout::ShaderReadOnlyOptimal,
                      TextureLayout::ShaderReadOnlyOptimal);
    changeLayout(texture, TextureLayout::ShaderReadOnlyOptimal, TextureLayout::TransferSrcOptimal);
    expectLevels(texture, data, second);
}

TEST_F(TextureUploadTest, DataOfSeveralPiecesArrivesWhole)
{
    // Level 0 alone is larger than a piece: it goes in bands, and level 1 follows in the last piece.
    TextureData data{ .format = Format::R8G8B8A8_UNORM, .extent = { 1200, 1000, 1 }, .mipLevels = 2 };
    // Level 0 takes 1200 * 1000 * 4 = 4,800,000 bytes and level 1 takes 1,200,000, so 6,000,000 in
    // all.
    const TextureUploadLayout layout = textureUploadLayout(data.format, data.extent, data.mipLevels, 1);
    // Guards the purpose of the test: if the piece size grew until everything fitted into one
    // piece, the comparison below would still pass without covering a split.
    ASSERT_GT(textureUploadPieces(layout, data.format, UploadPieceSize).size(), 1u);
    const std::vector<uint8_t> bytes = patternBytes(layout.totalSize, 5);
    data.bytes = bytes.data();
    data.byteLength = bytes.size();
    VelGpu::Texture texture = createSampledTexture(data.format, data.extent, data.mipLevels, 1);
    StagingBuffer staging(m_device);
    uploadTextureData(m_device, m_queue, staging, data, texture, TextureLayout::Undefined,
                      TextureLayout::ShaderReadOnlyOptimal);
    changeLayout(texture, TextureLayout::ShaderReadOnlyOptimal, TextureLayout::TransferSrcOptimal);
    expectLevels(texture, data, bytes);
}

TEST_F(TextureUploadTest, AKeptStagingBufferServesEveryUploadAndGrowsOnlyForALargerOne)
{
    StagingBuffer staging(m_device);
    // Filled in the first round, so the handle comparison says something only from the second
    // round on.
    VelGpu::Handle<VelGpu::Buffer_t> firstBuffer;
    // Largest first, then a smaller one that leaves stale bytes behind it, then a larger one.
    for (const uint32_t side : { 8u, 4u, 16u }) {
        const std::vector<uint8_t> bytes = patternBytes(uint64_t(side) * side * 4, side);
        const TextureData data{ .bytes = bytes.data(),
                                .byteLength = bytes.size(),
                                .format = Format::R8G8B8A8_UNORM,
                                .extent = { side, side, 1 } };
        VelGpu::Texture texture = createSampledTexture(data.format, data.extent, 1, 1);
        uploadTextureData(m_device, m_queue, staging, data, texture, TextureLayout::Undefined,
                          TextureLayout::ShaderReadOnlyOptimal);
        changeLayout(texture, TextureLayout::ShaderReadOnlyOptimal, TextureLayout::TransferSrcOptimal);
        expectLevels(texture, data, bytes);
        if (side == 8u)
            firstBuffer = staging.handle();
        // The rounds need 256, 64 and 1024 bytes. The second fits into the first buffer and must
        // keep it; the third does not and must get another.
        EXPECT_EQ(staging.handle() == firstBuffer, side != 16u) << side;
        // Capacity equals the largest upload so far, with no rounding up: 256, 256, then 1024.
        EXPECT_EQ(staging.capacity(), side == 16u ? 16u * 16u * 4u : 8u * 8u * 4u) << side;
    }
    staging.release();
    EXPECT_FALSE(staging.handle().isValid());
    EXPECT_EQ(staging.capacity(), 0u);
}

TEST_F(TextureUploadTest, BlockCompressedLevelsStartAtTheirBlocks)
{
    if (!hasBlockCompression())
        GTEST_SKIP() << "the device has no BC textures";
    // 12 x 8 texels: level 0 is 3 x 2 blocks, level 1 (6 x 4) 2 x 1, level 2 (3 x 2) one partial block.
    TextureData data{ .format = Format::BC1_RGBA_UNORM_BLOCK, .extent = { 12, 8, 1 }, .mipLevels = 3, .arrayLayers = 1 };
    const TextureUploadLayout layout = textureUploadLayout(data.format, data.extent, data.mipLevels, data.arrayLayers);
    // The levels take 48, 16 and 8 bytes and start at 0, 48 and 64, which makes 72. Counting
    // texels instead of whole blocks would give smaller levels and wrong offsets.
    ASSERT_EQ(layout.totalSize, (6u + 2u + 1u) * 8u);
    const std::vector<uint8_t> blocks = patternBytes(layout.totalSize, 3);
    data.bytes = blocks.data();
    data.byteLength = blocks.size();
    VelGpu::Texture texture = createSampledTexture(data.format, data.extent, data.mipLevels, data.arrayLayers);

    uploadTextureData(m_device, m_queue, data, texture, TextureLayout::Undefined, TextureLayout::ShaderReadOnlyOptimal);
    changeLayout(texture, TextureLayout::ShaderReadOnlyOptimal, TextureLayout::TransferSrcOptimal);
    // Each 8-byte block reads back as one R32G32 texel.
    const VelGpu::Extent3D blockCounts[] = { { 3, 2, 1 }, { 2, 1, 1 }, { 1, 1, 1 } };
    for (uint32_t level = 0; level < 3; ++level) {
        // The extent is in texels while the readback is counted in blocks, rounded up: 6 x 4
        // texels give 2 x 1 blocks. expectLevels cannot serve here because it counts four bytes
        // per texel.
        const VelGpu::Extent3D extent = layout.regions[level].textureExtent;
        const std::vector<uint8_t> read =
                readSubresource(texture, 0, level, extent, Format::R32G32_UINT, blockCounts[level], 8);
        const auto begin = blocks.begin() + static_cast<std::ptrdiff_t>(layout.regions[level].bufferOffset);
        EXPECT_EQ(read, std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(read.size()))) << level;
    }
}

TEST_F(TextureUploadTest, DataShorterThanTheTextureNeedsIsRefused)
{
    // Has to exist before the first upload, and its counts add up over all three refusals below.
    OkrelTest::LogCapture log({ "renderer" });
    const std::vector<uint8_t> bytes = patternBytes(4 * 4 * 4, 4);
    // The loader produced 64 bytes; two levels of 4 x 4 RGBA need 80.
    const TextureData data{ .bytes = bytes.data(),
                            .byteLength = bytes.size(),
                            .format = Format::R8G8B8A8_UNORM,
                            .extent = { 4, 4, 1 },
                            .mipLevels = 2 };
    VelGpu::Texture texture = createSampledTexture(data.format, data.extent, 2, 1);
    // Level 0 needs 64 bytes and level 1, 2 x 2, another 16. The data would cover level 0 exactly,
    // yet the upload is refused as a whole.
    uploadTextureData(m_device, m_queue, data, texture, TextureLayout::Undefined, TextureLayout::ShaderReadOnlyOptimal);
    EXPECT_EQ(log.count("error: Texture upload refused: 64 bytes of texel data where its size and format need 80"), 1)
            << log.text();

    // A scene texture whose loader recorded fewer bytes than its properties need.
    std::vector<uint8_t> texels = bytes;
    Brisel::Texture2D scene;
    scene.data = texels.data();
    scene.dataSize = texels.size();
    scene.width = 4;
    scene.height = 4;
    scene.mipLevels = 2;
    scene.format = Format::R8G8B8A8_UNORM;
    // The overload for scene textures must reach the same size check, so the same message is
    // expected a second time. Undefined is accepted as the old layout whatever the texture's
    // current one is.
    uploadTextureData(m_device, m_queue, scene, texture, TextureLayout::Undefined, TextureLayout::ShaderReadOnlyOptimal);
    EXPECT_EQ(log.count("error: Texture upload refused: 64 bytes of texel data where its size and format need 80"), 2)
            << log.text();
    // The vector owns these bytes, so the scene texture lets go of them before it is destroyed.
    scene.data = nullptr;

    // Without a pointer the upload reports missing data under its own message, not as a shortage
    // of bytes.
    const TextureData missing{ .format = Format::R8G8B8A8_UNORM, .extent = { 4, 4, 1 } };
    uploadTextureData(m_device, m_queue, missing, texture, TextureLayout::Undefined,
                      TextureLayout::ShaderReadOnlyOptimal);
    EXPECT_EQ(log.count("error: Texture upload without texel data"), 1) << log.text();
}

} // namespace
