#pragma once

#include <VelGpu/format.h>

#include <cstdint>

namespace Brisel {

// How a format lays out its texels in memory: bytes per block of width x height texels (1 x 1 for
// uncompressed formats). bytes is 0 for formats without one such layout (undefined, combined
// depth-stencil, multi-planar).
struct TexelBlock {
    uint32_t bytes = 0;
    uint32_t width = 1;
    uint32_t height = 1;
};

TexelBlock texelBlock(VelGpu::Format format);

// Bytes of one mip level of one layer, whole blocks counted; 0 extents count as 1.
uint64_t textureLevelSize(TexelBlock block, uint32_t width, uint32_t height, uint32_t depth, uint32_t level);

// Bytes of every mip level of every layer packed one after another, as a texture's data holds them;
// 0 extents, levels and layers count as 1. 0 when the format has no texel layout.
uint64_t textureDataSize(VelGpu::Format format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                         uint32_t arrayLayers);

} // namespace Brisel
