#pragma once

#include <VelGpu/command_recorder_options.h>
#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace VelGpu {
class CommandRecorder;
class Device;
class Queue;
} // namespace VelGpu

namespace Brisel {
class Texture;
}

namespace Brisel::Render {

class StagingBuffer;

// How the texel data of a format is counted: bytes per block of width x height texels. Block-
// compressed formats have 4 x 4 blocks of 8 or 16 bytes (ASTC blocks are larger); every other
// format counts one texel per block with the bytes of the upload table, 1 for formats outside it.
struct TexelBlockSize {
    uint32_t bytes = 1;
    uint32_t width = 1;
    uint32_t height = 1;
    friend bool operator==(const TexelBlockSize &, const TexelBlockSize &) = default;
};

TexelBlockSize texelBlockSize(VelGpu::Format format);

// Where each mip level of each array layer lies in a texture's packed data (layer by layer, each
// layer's levels from the largest), with one copy region per level and layer in that order.
struct TextureUploadLayout {
    uint64_t layerSize = 0;
    uint64_t totalSize = 0;
    std::vector<VelGpu::BufferTextureCopyRegion> regions;
};

constexpr uint64_t UploadPieceSize = uint64_t(4) << 20;

// Extents, levels and layers of 0 count as 1. A partial block at a level's edge counts whole.
TextureUploadLayout textureUploadLayout(VelGpu::Format format, VelGpu::Extent3D extent, uint32_t mipLevels,
                                        uint32_t arrayLayers);

// Part of an upload: copy regions over one range of the packed data, submitted together.
struct TextureUploadPiece {
    uint64_t begin = 0;
    uint64_t end = 0;
    std::vector<VelGpu::BufferTextureCopyRegion> regions;
};

// The layout's regions in order, in pieces of at most pieceSize bytes: a region of one slice is cut
// into bands of whole rows of blocks where it is larger, and consecutive small regions share a
// piece. A row of blocks, and a level of more than one slice, larger than pieceSize is a piece of
// its own.
std::vector<TextureUploadPiece> textureUploadPieces(const TextureUploadLayout &layout, VelGpu::Format format,
                                                    uint64_t pieceSize);

// The packed texel data of a texture and what it describes.
struct TextureData {
    const uint8_t *bytes = nullptr;
    std::optional<uint64_t> byteLength; // known when a loader produced the bytes
    VelGpu::Format format = VelGpu::Format::UNDEFINED;
    VelGpu::Extent3D extent;
    uint32_t mipLevels = 1;
    uint32_t arrayLayers = 1;
};

// One-shot copy of every mip level of every array layer into the destination texture, which goes
// from oldLayout (undefined or shader read-only) through transfer destination to newLayout, and is
// there when the queue is idle and this returns. Throws std::invalid_argument ("unsupported layout
// transition!") for other layouts before anything is made. Refuses, with an error log and without
// reading, data shorter than its known byte length says. The texels go through a staging buffer
// of their own, made for this upload. Data of more than UploadPieceSize bytes goes in pieces: each
// is submitted once staged, so the device copies one while the next is written.
void uploadTextureData(VelGpu::Device &device, VelGpu::Queue &queue, const TextureData &data,
                       const VelGpu::Handle<VelGpu::Texture_t> &destination, VelGpu::TextureLayout oldLayout,
                       VelGpu::TextureLayout newLayout);
// The same through the caller's staging buffer, kept for its next uploads.
void uploadTextureData(VelGpu::Device &device, VelGpu::Queue &queue, StagingBuffer &staging, const TextureData &data,
                       const VelGpu::Handle<VelGpu::Texture_t> &destination, VelGpu::TextureLayout oldLayout,
                       VelGpu::TextureLayout newLayout);

// Records the copy of texels staged whole in staging, packed as layout says, into every level and
// layer of destination, which goes from the undefined layout to the shader-read one.
void recordStagedTextureCopy(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Buffer_t> &staging,
                             const TextureUploadLayout &layout, VelGpu::Format format,
                             const VelGpu::Handle<VelGpu::Texture_t> &destination);

// The texel data of a scene texture: its data, size, format, levels and layers, with the byte
// length its loader recorded.
TextureData textureData(const Brisel::Texture &texture);

// An upload of a scene texture's texel data, through a staging buffer made for it. The texture
// storage uploads through a staging buffer it keeps.
void uploadTextureData(VelGpu::Device &device, VelGpu::Queue &queue, const Brisel::Texture &texture,
                       const VelGpu::Handle<VelGpu::Texture_t> &destination, VelGpu::TextureLayout oldLayout,
                       VelGpu::TextureLayout newLayout);

} // namespace Brisel::Render
