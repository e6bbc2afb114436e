/*
 * Works out how many bytes a texture takes in memory from its format and extents. texelBlock turns
 * the numeric format value into bytes per block, textureLevelSize counts the blocks of one mip
 * level, and textureDataSize adds up the levels and multiplies by the layers. A format without a
 * single layout has 0 bytes per block, and that zero carries through to the total.
 */
#include "texture_format.h"

#include <algorithm>

namespace Brisel {

namespace {

// Expects 1 to 123; the caller keeps 0 out, which would otherwise yield 2. Each test gives the
// upper end of a run and relies on the earlier ones having failed, so the order must stay
// ascending: 97 gives 8 bytes, 98 gives 4.
uint32_t uncompressedBytes(uint32_t value)
{
    if (value == 1)
        return 1;
    if (value <= 8)
        return 2;
    if (value <= 15)
        return 1;
    if (value <= 22)
        return 2;
    if (value <= 36)
        return 3;
    if (value <= 69)
        return 4;
    if (value <= 76)
        return 2;
    if (value <= 83)
        return 4;
    if (value <= 90)
        return 6;
    if (value <= 97)
        return 8;
    if (value <= 100)
        return 4;
    if (value <= 103)
        return 8;
    if (value <= 106)
        return 12;
    if (value <= 109)
        return 16;
    if (value <= 112)
        return 8;
    if (value <= 115)
        return 16;
    if (value <= 118)
        return 24;
    if (value <= 121)
        return 32;
    return 4; // B10G11R11 and E5B9G9R9
}

} // namespace

TexelBlock texelBlock(VelGpu::Format format)
{
    // The ranges below depend on the numeric values of VelGpu::Format and must change with them.
    const auto value = static_cast<uint32_t>(format);
    if (value >= 1 && value <= 123)
        return { uncompressedBytes(value), 1, 1 };
    switch (value) {
    case 124: // D16
        return { 2, 1, 1 };
    case 125: // X8_D24
    case 126: // D32
        return { 4, 1, 1 };
    case 127: // S8
        return { 1, 1, 1 };
    default:
        break;
    }
    // Combined depth-stencil formats are copied one aspect at a time: no single layout.
    if (value >= 131 && value <= 134) // BC1
        return { 8, 4, 4 };
    if (value >= 135 && value <= 138) // BC2, BC3
        return { 16, 4, 4 };
    if (value >= 139 && value <= 140) // BC4
        return { 8, 4, 4 };
    if (value >= 141 && value <= 146) // BC5, BC6H, BC7
        return { 16, 4, 4 };
    if (value >= 147 && value <= 150) // ETC2 RGB, RGB A1
        return { 8, 4, 4 };
    if (value >= 151 && value <= 152) // ETC2 RGBA
        return { 16, 4, 4 };
    if (value >= 153 && value <= 154) // EAC R11
        return { 8, 4, 4 };
    if (value >= 155 && value <= 156) // EAC R11G11
        return { 16, 4, 4 };
    if (value >= 157 && value <= 184) { // ASTC: two formats per block size
        static constexpr uint32_t sizes[][2] = { { 4, 4 }, { 5, 4 }, { 5, 5 }, { 6, 5 }, { 6, 6 },
                                                 { 8, 5 }, { 8, 6 }, { 8, 8 }, { 10, 5 }, { 10, 6 },
                                                 { 10, 8 }, { 10, 10 }, { 12, 10 }, { 12, 12 } };
        // Formats come in pairs that share a block size: 157 and 158 give index 0 (4 x 4), 159
        // gives 1 (5 x 4), and 184 gives 13, the last entry (12 x 12).
        const auto &size = sizes[(value - 157) / 2];
        return { 16, size[0], size[1] };
    }
    // Reached by 0, by 128 to 130 and by values above 184: bytes is 0, while the 1 x 1 extent
    // keeps later divisions valid.
    return {};
}

uint64_t textureLevelSize(TexelBlock block, uint32_t width, uint32_t height, uint32_t depth, uint32_t level)
{
    // Halves the extent once per level and stops at 1. The shift is capped at 31 because shifting
    // a 32-bit value by 32 or more is undefined.
    const auto extent = [level](uint32_t size) { return std::max<uint64_t>(std::max(size, 1u) >> std::min(level, 31u), 1); };
    // Rounds up to whole blocks. A 10 x 10 image with 8-byte 4 x 4 blocks is 5 x 5 at level 1, so
    // 2 x 2 blocks and 32 bytes.
    const uint64_t blocksWide = (extent(width) + block.width - 1) / block.width;
    const uint64_t blocksHigh = (extent(height) + block.height - 1) / block.height;
    return blocksWide * blocksHigh * extent(depth) * block.bytes;
}

// For example, 4 x 4 texels of 4 bytes with 3 levels take 64 + 16 + 4 = 84 bytes per layer, and
// 168 for 2 layers. Depth shrinks with the level; the layer count does not.
uint64_t textureDataSize(VelGpu::Format format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                         uint32_t arrayLayers)
{
    const TexelBlock block = texelBlock(format);
    const uint32_t levels = std::max(mipLevels, 1u);
    uint64_t layerSize = 0;
    // Past level 31 every extent is 1, so the remaining levels all have the size of the last.
    for (uint32_t level = 0; level < std::min(levels, 32u); ++level)
        layerSize += textureLevelSize(block, width, height, depth, level);
    // With 40 levels, the loop covers 32 and this adds the other 8 in one step.
    if (levels > 32)
        layerSize += uint64_t(levels - 32) * textureLevelSize(block, width, height, depth, 31);
    return layerSize * std::max(arrayLayers, 1u);
}

} // namespace Brisel
