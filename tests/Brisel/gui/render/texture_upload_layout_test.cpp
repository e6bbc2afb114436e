// Where each level and layer of a texture's packed data lies, and how many bytes a format counts.
#include <Brisel/gui/render/texture_upload.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Brisel::Render::TexelBlockSize;
using Brisel::Render::texelBlockSize;
using Brisel::Render::textureUploadLayout;
using VelGpu::Format;

struct BlockCase {
    uint32_t format;
    TexelBlockSize expected;
};

TEST(TexelBlockSizeTest, CountsTheUploadTableAndWholeCompressedBlocks)
{
    const BlockCase cases[] = {
        { 9, { 1, 1, 1 } }, // R8
        { 16, { 2, 1, 1 } }, // R8G8
        { 23, { 3, 1, 1 } }, // R8G8B8
        { 36, { 3, 1, 1 } },
        { 37, { 4, 1, 1 } }, // R8G8B8A8
        { 64, { 4, 1, 1 } }, // A2B10G10R10 packed
        { 70, { 2, 1, 1 } }, // R16
        { 77, { 4, 1, 1 } }, // R16G16
        { 84, { 6, 1, 1 } }, // R16G16B16
        { 97, { 8, 1, 1 } }, // R16G16B16A16
        { 98, { 4, 1, 1 } }, // R32
        { 103, { 8, 1, 1 } }, // R32G32
        { 104, { 12, 1, 1 } }, // R32G32B32
        { 109, { 16, 1, 1 } }, // R32G32B32A32_SFLOAT
        { 0, { 1, 1, 1 } }, // outside the table: one byte
        { 126, { 1, 1, 1 } },
        { 131, { 8, 4, 4 } }, // BC1 RGB
        { 134, { 8, 4, 4 } }, // BC1 RGBA sRGB
        { 135, { 16, 4, 4 } }, // BC2
        { 137, { 16, 4, 4 } }, // BC3
        { 139, { 8, 4, 4 } }, // BC4
        { 141, { 16, 4, 4 } }, // BC5
        { 143, { 16, 4, 4 } }, // BC6H
        { 146, { 16, 4, 4 } }, // BC7 sRGB
        { 147, { 8, 4, 4 } }, // ETC2 RGB
        { 151, { 16, 4, 4 } }, // ETC2 RGBA
        { 153, { 8, 4, 4 } }, // EAC R11
        { 156, { 16, 4, 4 } }, // EAC R11G11
        { 157, { 16, 4, 4 } }, // ASTC 4x4
        { 172, { 16, 8, 8 } }, // ASTC 8x8 sRGB
        { 184, { 16, 12, 12 } }, // ASTC 12x12 sRGB
        { 1000066005, { 16, 8, 5 } }, // ASTC 8x5 SFLOAT
    };
    for (const BlockCase &c : cases)
        EXPECT_EQ(texelBlockSize(static_cast<Format>(c.format)), c.expected) << "format " << c.format;
}

TEST(TextureUploadLayoutTest, LevelsFollowOneAnotherWithinEachLayer)
{
    const auto layout = textureUploadLayout(Format::R8G8B8A8_UNORM, { 4, 4, 1 }, 3, 2);
    EXPECT_EQ(layout.layerSize, 64u + 16u + 4u);
    EXPECT_EQ(layout.totalSize, 168u);
    ASSERT_EQ(layout.regions.size(), 6u);
    const uint64_t offsets[] = { 0, 64, 80, 84, 148, 164 };
    const uint32_t widths[] = { 4, 2, 1, 4, 2, 1 };
    for (uint32_t i = 0; i < 6; ++i) {
        const auto &region = layout.regions[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(region.bufferOffset, offsets[i]);
        EXPECT_EQ(region.bufferRowLength, 0u);
        EXPECT_EQ(region.bufferTextureHeight, 0u);
        EXPECT_EQ(region.textureSubResource.aspectMask, 1u);
        EXPECT_EQ(region.textureSubResource.mipLevel, i % 3);
        EXPECT_EQ(region.textureSubResource.baseArrayLayer, i / 3);
        EXPECT_EQ(region.textureSubResource.layerCount, 1u);
        EXPECT_EQ(region.textureExtent, (VelGpu::Extent3D{ widths[i], widths[i], 1 }));
    }
}

TEST(TextureUploadLayoutTest, ZeroSizesCountAsOneAndShrinkingStopsAtOne)
{
    const auto flat = textureUploadLayout(Format::R32G32B32A32_SFLOAT, { 0, 0, 0 }, 0, 0);
    EXPECT_EQ(flat.totalSize, 16u);
    ASSERT_EQ(flat.regions.size(), 1u);
    EXPECT_EQ(flat.regions[0].textureExtent, (VelGpu::Extent3D{ 1, 1, 1 }));

    // A 3D texture halves its depth too; a wide one keeps a height of 1.
    const auto volume = textureUploadLayout(Format::R8_UNORM, { 8, 1, 4 }, 4, 1);
    EXPECT_EQ(volume.layerSize, 32u + 8u + 2u + 1u);
    EXPECT_EQ(volume.regions[2].textureExtent, (VelGpu::Extent3D{ 2, 1, 1 }));
    EXPECT_EQ(volume.regions[3].bufferOffset, 42u);
}

TEST(TextureUploadLayoutTest, CompressedLevelsCountWholeBlocks)
{
    // BC1, 10 x 6: level 0 is 3 x 2 blocks, level 1 (5 x 3) 2 x 1, level 2 (2 x 1) and level 3
    // (1 x 1) a partial block each; every level starts on a block.
    const auto layout = textureUploadLayout(Format::BC1_RGBA_UNORM_BLOCK, { 10, 6, 1 }, 4, 2);
    EXPECT_EQ(layout.layerSize, 48u + 16u + 8u + 8u);
    EXPECT_EQ(layout.totalSize, 160u);
    const uint64_t offsets[] = { 0, 48, 64, 72, 80, 128, 144, 152 };
    ASSERT_EQ(layout.regions.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(layout.regions[i].bufferOffset, offsets[i]) << i;
    // Extents stay in texels: the copy ends at the level's edge.
    EXPECT_EQ(layout.regions[1].textureExtent, (VelGpu::Extent3D{ 5, 3, 1 }));
    EXPECT_EQ(layout.regions[3].textureExtent, (VelGpu::Extent3D{ 1, 1, 1 }));

    const auto bc7 = textureUploadLayout(Format::BC7_UNORM_BLOCK, { 4, 4, 1 }, 3, 1);
    EXPECT_EQ(bc7.totalSize, 3u * 16u);
}

struct Band {
    uint64_t bufferOffset;
    uint32_t level;
    int32_t y;
    uint32_t height;
};

struct PieceCase {
    std::string name;
    Format format;
    VelGpu::Extent3D extent;
    uint32_t levels;
    uint64_t pieceSize;
    // The regions of each piece.
    std::vector<std::vector<Band>> pieces;
};

TEST(TextureUploadPiecesTest, LargeLevelsAreCutIntoBandsOfWholeBlockRowsAndSmallOnesShareAPiece)
{
    const PieceCase cases[] = {
        { "fits whole", Format::R8G8B8A8_UNORM, { 8, 8, 1 }, 2, 1024, { { { 0, 0, 0, 8 }, { 256, 1, 0, 4 } } } },
        { "one level in bands of four rows",
          Format::R8G8B8A8_UNORM,
          { 16, 16, 1 },
          1,
          256,
          { { { 0, 0, 0, 4 } }, { { 256, 0, 4, 4 } }, { { 512, 0, 8, 4 } }, { { 768, 0, 12, 4 } } } },
        // 12 x 10 texels are 3 x 3 blocks of 8 bytes: two block rows, then the cut one at the edge.
        { "compressed rows", Format::BC1_RGBA_UNORM_BLOCK, { 12, 10, 1 }, 1, 48, { { { 0, 0, 0, 8 } }, { { 48, 0, 8, 2 } } } },
        // Levels of 256, 64, 16 and 4 bytes: the first fills a piece, the others share the next.
        { "small levels together",
          Format::R8G8B8A8_UNORM,
          { 8, 8, 1 },
          4,
          300,
          { { { 0, 0, 0, 8 } }, { { 256, 1, 0, 4 }, { 320, 2, 0, 2 }, { 336, 3, 0, 1 } } } },
        { "a row larger than a piece", Format::R8G8B8A8_UNORM, { 16, 2, 1 }, 1, 32, { { { 0, 0, 0, 1 } }, { { 64, 0, 1, 1 } } } },
        { "a level of several slices is never cut", Format::R8G8B8A8_UNORM, { 4, 4, 4 }, 1, 64, { { { 0, 0, 0, 4 } } } },
    };
    for (const PieceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = textureUploadLayout(c.format, c.extent, c.levels, 1);
        const auto pieces = Brisel::Render::textureUploadPieces(layout, c.format, c.pieceSize);
        ASSERT_EQ(pieces.size(), c.pieces.size());
        uint64_t end = 0;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            // Together the pieces cover the data once, in order.
            EXPECT_EQ(pieces[p].begin, end) << p;
            end = pieces[p].end;
            ASSERT_EQ(pieces[p].regions.size(), c.pieces[p].size()) << p;
            for (std::size_t r = 0; r < c.pieces[p].size(); ++r) {
                const VelGpu::BufferTextureCopyRegion &region = pieces[p].regions[r];
                const Band &band = c.pieces[p][r];
                EXPECT_EQ(region.bufferOffset, band.bufferOffset) << p << " " << r;
                EXPECT_EQ(region.textureSubResource.mipLevel, band.level) << p << " " << r;
                EXPECT_EQ(region.textureOffset.y, band.y) << p << " " << r;
                EXPECT_EQ(region.textureExtent.height, band.height) << p << " " << r;
                EXPECT_EQ(region.textureExtent.width, std::max(c.extent.width >> band.level, 1u)) << p << " " << r;
            }
        }
        EXPECT_EQ(end, layout.totalSize);
    }
}

} // namespace
