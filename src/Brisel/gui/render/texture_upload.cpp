/*
 * Turns a texture's format, extent, levels and layers into byte offsets and copy regions, and
 * sends the packed texels to the GPU through staging memory. The block size of the format feeds
 * both the layout, which places every level of every layer, and the cutting of that layout into
 * pieces. An upload checks the data, stages and submits it piece by piece between two layout
 * barriers, then waits; the recording variant only adds the copy of texels already staged to its
 * caller's recorder. Offsets count from the start of the packed data throughout, so source bytes,
 * staging memory and regions share one numbering.
 */
#include <Brisel/gui/render/texture_upload.h>

#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/staging_buffer.h>
#include <Brisel/gui/render/texture_layout_transition.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/texture_options.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace Brisel::Render {

namespace {

// Texel sizes by Vulkan format number, for the uncompressed formats the upload knows.
struct FormatRange {
    uint32_t first;
    // Inclusive, like first. The ranges of the table do not overlap, so the first match is the
    // only one.
    uint32_t last;
    uint32_t bytes;
};

constexpr std::array<FormatRange, 12> UncompressedSizes{ {
    { 9, 15, 1 }, // R8
    { 16, 22, 2 }, // R8G8
    { 23, 36, 3 }, // R8G8B8, B8G8R8
    { 37, 69, 4 }, // R8G8B8A8, B8G8R8A8, A8B8G8R8, A2R10G10B10, A2B10G10R10
    { 70, 76, 2 }, // R16
    { 77, 83, 4 }, // R16G16
    { 84, 90, 6 }, // R16G16B16
    { 91, 97, 8 }, // R16G16B16A16
    { 98, 100, 4 }, // R32
    { 101, 103, 8 }, // R32G32
    { 104, 106, 12 }, // R32G32B32
    { 107, 109, 16 }, // R32G32B32A32
} };

// ASTC block extents in the order of the Vulkan format numbers, each as UNORM and SRGB (and, in
// the extension's numbering, one SFLOAT per extent).
constexpr std::array<std::array<uint32_t, 2>, 14> AstcBlocks{ {
    { 4, 4 }, { 5, 4 }, { 5, 5 }, { 6, 5 }, { 6, 6 }, { 8, 5 }, { 8, 6 },
    { 8, 8 }, { 10, 5 }, { 10, 6 }, { 10, 8 }, { 10, 10 }, { 12, 10 }, { 12, 12 },
} };

// Two numbers per extent make 28 from here, 157 to 184; the SFLOAT numbers take one per extent,
// 1000066000 to 1000066013. Both ranges follow the size of AstcBlocks, so its order and length
// must match the numbering.
constexpr uint32_t AstcFirst = 157;
constexpr uint32_t AstcSfloatFirst = 1000066000;

uint64_t blocksAcross(uint32_t texels, uint32_t blockTexels)
{
    // Rounds up, so a cut block at the edge counts whole: 10 texels in blocks of 4 give 13 / 4 =
    // 3. The sum is 64-bit, so it cannot wrap for a large extent.
    return (static_cast<uint64_t>(texels) + blockTexels - 1) / blockTexels;
}

uint32_t levelExtent(uint32_t extent, uint32_t level)
{
    // Halves per level, rounding down, and stops at 1: an extent of 10 gives 10, 5, 2, 1, 1. The
    // level must stay below 32, the width of the shifted value.
    return std::max(1u, extent >> level);
}

} // namespace

TexelBlockSize texelBlockSize(VelGpu::Format format)
{
    const auto value = static_cast<uint32_t>(format);
    if (value >= 131 && value <= 156) {
        // BC1, BC4, ETC2 RGB and RGB A1 and EAC R11 blocks hold 8 bytes; the others 16.
        const bool eightBytes = (value >= 131 && value <= 134) || value == 139 || value == 140 ||
                (value >= 147 && value <= 150) || value == 153 || value == 154;
        return { eightBytes ? 8u : 16u, 4, 4 };
    }
    if (value >= AstcFirst && value < AstcFirst + 2 * AstcBlocks.size()) {
        // Halving the distance maps the UNORM and SRGB numbers of an extent to the same entry: 159
        // and 160 both give index 1, blocks of 5 x 4.
        const auto &block = AstcBlocks[(value - AstcFirst) / 2];
        return { 16, block[0], block[1] };
    }
    if (value >= AstcSfloatFirst && value < AstcSfloatFirst + AstcBlocks.size()) {
        const auto &block = AstcBlocks[value - AstcSfloatFirst];
        return { 16, block[0], block[1] };
    }
    for (const FormatRange &range : UncompressedSizes) {
        if (value >= range.first && value <= range.last)
            return { range.bytes, 1, 1 };
    }
    // An unlisted format gets the default of one byte per texel rather than an error, so sizes
    // computed from it are only as right as that default.
    return {};
}

TextureUploadLayout textureUploadLayout(VelGpu::Format format, VelGpu::Extent3D extent, uint32_t mipLevels,
                                        uint32_t arrayLayers)
{
    const uint32_t width = std::max(extent.width, 1u);
    const uint32_t height = std::max(extent.height, 1u);
    const uint32_t depth = std::max(extent.depth, 1u);
    const uint32_t levels = std::max(mipLevels, 1u);
    const uint32_t layers = std::max(arrayLayers, 1u);
    const TexelBlockSize block = texelBlockSize(format);

    // Level offsets within one layer, which are the same for every layer and so are computed once.
    // For an 8-byte 4 x 4 block format at 10 x 10 with two levels, level 0 takes 3 * 3 * 8 = 72
    // bytes and level 1 (5 x 5) takes 2 * 2 * 8 = 32, so the offsets are 0 and 72 and layerSize is
    // 104.
    std::vector<uint64_t> levelOffsets(levels);
    TextureUploadLayout layout;
    for (uint32_t level = 0; level < levels; ++level) {
        levelOffsets[level] = layout.layerSize;
        layout.layerSize += blocksAcross(levelExtent(width, level), block.width) *
                blocksAcross(levelExtent(height, level), block.height) * levelExtent(depth, level) * block.bytes;
    }
    layout.totalSize = layout.layerSize * layers;
    layout.regions.reserve(static_cast<std::size_t>(levels) * layers);
    for (uint32_t layer = 0; layer < layers; ++layer) {
        for (uint32_t level = 0; level < levels; ++level) {
            VelGpu::BufferTextureCopyRegion region;
            // With the layer of 104 bytes above, level 1 of layer 1 starts at 104 + 72 = 176.
            region.bufferOffset = layer * layout.layerSize + levelOffsets[level];
            region.textureSubResource = { .aspectMask = 1, .mipLevel = level, .baseArrayLayer = layer, .layerCount = 1 };
            // The extent stays in texels and is not rounded up to whole blocks; only the byte
            // counts are.
            region.textureExtent = { levelExtent(width, level), levelExtent(height, level), levelExtent(depth, level) };
            layout.regions.push_back(region);
        }
    }
    return layout;
}

std::vector<TextureUploadPiece> textureUploadPieces(const TextureUploadLayout &layout, VelGpu::Format format,
                                                    uint64_t pieceSize)
{
    const TexelBlockSize block = texelBlockSize(format);
    std::vector<TextureUploadPiece> pieces;
    const auto append = [&](const VelGpu::BufferTextureCopyRegion &region, uint64_t size) {
        // The size check runs against the open piece, so a region that does not fit starts the
        // next one, and one larger than pieceSize ends up alone. Regions arrive in packed order
        // without gaps, which is why adding size to end lands on the next region's bufferOffset.
        if (pieces.empty() || pieces.back().end - pieces.back().begin + size > pieceSize)
            pieces.push_back({ .begin = region.bufferOffset, .end = region.bufferOffset, .regions = {} });
        pieces.back().regions.push_back(region);
        pieces.back().end += size;
    };
    for (const VelGpu::BufferTextureCopyRegion &region : layout.regions) {
        const VelGpu::Extent3D extent = region.textureExtent;
        const uint64_t rowSize = blocksAcross(extent.width, block.width) * block.bytes;
        const uint64_t rows = blocksAcross(extent.height, block.height);
        // Bands are cut along rows only. With several slices the same rows of each slice lie apart
        // in the packed data, so such a level stays whole whatever its size.
        if (extent.depth > 1 || rows * rowSize <= pieceSize) {
            append(region, rows * rowSize * extent.depth);
            continue;
        }
        // At least one row, or a row larger than pieceSize would give a step of 0 and the loop
        // would not advance. A 4096 x 4096 level of 4-byte texels has rows of 16384 bytes, so a 4
        // MiB piece holds 256 rows and the level becomes 16 bands.
        const uint64_t bandRows = std::max<uint64_t>(pieceSize / rowSize, 1);
        for (uint64_t row = 0; row < rows; row += bandRows) {
            VelGpu::BufferTextureCopyRegion band = region;
            const uint64_t count = std::min(bandRows, rows - row);
            band.bufferOffset = region.bufferOffset + row * rowSize;
            // Rows count blocks while the texture offset counts texels, hence the factor. In a
            // level 10 texels high with 4 x 4 blocks, row 2 starts at y = 8 and its band is min(4,
            // 10 - 8) = 2 texels high.
            band.textureOffset.y = region.textureOffset.y + static_cast<int32_t>(row * block.height);
            // The last band ends at the level's edge, which may cut its blocks.
            band.textureExtent.height = static_cast<uint32_t>(
                    std::min<uint64_t>(count * block.height, extent.height - row * block.height));
            append(band, count * rowSize);
        }
    }
    return pieces;
}

void uploadTextureData(VelGpu::Device &device, VelGpu::Queue &queue, const TextureData &data,
                       const VelGpu::Handle<VelGpu::Texture_t> &destination, VelGpu::TextureLayout oldLayout,
                       VelGpu::TextureLayout newLayout)
{
    // Lives only for this call, which works because the overload below waits for its submissions
    // before it returns.
    StagingBuffer staging(device);
    uploadTextureData(device, queue, staging, data, destination, oldLayout, newLayout);
}

void uploadTextureData(VelGpu::Device &device, VelGpu::Queue &queue, StagingBuffer &staging, const TextureData &data,
                       const VelGpu::Handle<VelGpu::Texture_t> &destination, VelGpu::TextureLayout oldLayout,
                       VelGpu::TextureLayout newLayout)
{
    using VelGpu::TextureLayout;
    // Both barriers are settled before anything is made, so a refused pair leaves nothing behind.
    VelGpu::TextureMemoryBarrierOptions toTransfer;
    // The source side names what must finish before the copy may overwrite the image: nothing for
    // an undefined image, whose contents are given up, and fragment shader reads for one already
    // being sampled.
    if (oldLayout == TextureLayout::Undefined) {
        toTransfer.srcStages = VelGpu::PipelineStage::TopOfPipe;
    } else if (oldLayout == TextureLayout::ShaderReadOnlyOptimal) {
        toTransfer.srcStages = VelGpu::PipelineStage::FragmentShader;
        toTransfer.srcMask = VelGpu::Access::ShaderRead;
    } else {
        throw std::invalid_argument("unsupported layout transition!");
    }
    toTransfer.dstStages = VelGpu::PipelineStage::Transfer;
    toTransfer.dstMask = VelGpu::Access::TransferWrite;
    toTransfer.oldLayout = oldLayout;
    toTransfer.newLayout = TextureLayout::TransferDstOptimal;
    toTransfer.texture = destination;
    toTransfer.range = { .levelCount = VelGpu::RemainingMipLevels, .layerCount = VelGpu::RemainingArrayLayers };
    const VelGpu::TextureMemoryBarrierOptions toFinal =
            textureLayoutTransitionBarrier(destination, data.format, TextureLayout::TransferDstOptimal, newLayout);

    const TextureUploadLayout layout = textureUploadLayout(data.format, data.extent, data.mipLevels, data.arrayLayers);
    const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
    // This and the two refusals below return before any submission, so the destination is still in
    // oldLayout; a caller that needs newLayout has to move it there itself.
    if (!data.bytes) {
        VEL_LOG_ERROR(logger, "Texture upload without texel data");
        return;
    }
    // An unset length cannot be checked, so bytes must then hold at least totalSize. Longer data
    // is accepted and its tail ignored.
    if (data.byteLength && *data.byteLength < layout.totalSize) {
        VEL_LOG_ERROR(logger, "Texture upload refused: {} bytes of texel data where its size and format need {}",
                      *data.byteLength, layout.totalSize);
        return;
    }
    std::byte *mapped = staging.reserve(layout.totalSize);
    if (!mapped) {
        VEL_LOG_ERROR(logger, "No staging memory for {} bytes; the texture upload is skipped", layout.totalSize);
        return;
    }
    // The barriers of the first and last piece order the others too: a barrier orders everything
    // submitted before and after it on the queue.
    const std::vector<TextureUploadPiece> pieces = textureUploadPieces(layout, data.format, UploadPieceSize);
    Private::SubmissionSequence sequence(device, queue);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const TextureUploadPiece &piece = pieces[i];
        // Each piece is written to its own range of the staging memory, disjoint from those of
        // pieces already submitted, so the device can still be copying them meanwhile.
        std::memcpy(mapped + piece.begin, data.bytes + piece.begin, piece.end - piece.begin);
        sequence.submit([&](VelGpu::CommandRecorder &recorder) {
            // There is at least one piece, since levels and layers count as at least 1; when it is
            // the only one, its submission carries both barriers.
            if (i == 0)
                recorder.textureMemoryBarrier(toTransfer);
            recorder.copyBufferToTexture({ .srcBuffer = staging.handle(),
                                           .dstTexture = destination,
                                           .dstImageLayout = TextureLayout::TransferDstOptimal,
                                           .regions = piece.regions });
            if (i + 1 == pieces.size())
                recorder.textureMemoryBarrier(toFinal);
        });
    }
    // The staging buffer is kept for a later upload only after a successful wait; until then a
    // copy may still be reading it.
    if (!sequence.waitUntilCompleted())
        staging.release();
}

void recordStagedTextureCopy(VelGpu::CommandRecorder &recorder, const VelGpu::Handle<VelGpu::Buffer_t> &staging,
                             const TextureUploadLayout &layout, VelGpu::Format format,
                             const VelGpu::Handle<VelGpu::Texture_t> &destination)
{
    using VelGpu::TextureLayout;
    // Starting from the undefined layout drops whatever the image held, so the regions have to
    // cover it all. Nothing is submitted here: staging and destination must stay alive until the
    // recorded commands have run.
    recordTextureLayoutTransition(recorder, destination, format, TextureLayout::Undefined,
                                  TextureLayout::TransferDstOptimal);
    recorder.copyBufferToTexture({ .srcBuffer = staging,
                                   .dstTexture = destination,
                                   .dstImageLayout = TextureLayout::TransferDstOptimal,
                                   .regions = layout.regions });
    recordTextureLayoutTransition(recorder, destination, format, TextureLayout::TransferDstOptimal,
                                  TextureLayout::ShaderReadOnlyOptimal);
}

TextureData textureData(const Brisel::Texture &texture)
{
    TextureData data;
    data.bytes = texture.data.get();
    // A recorded size of 0 means unknown and leaves byteLength unset, which skips the length check
    // of the upload; passing 0 on would have the data refused. The bytes are only pointed to, so
    // the texture must keep them while the result is in use.
    if (texture.dataSize.get() != 0)
        data.byteLength = texture.dataSize.get();
    data.format = texture.format.get();
    data.extent = { texture.width.get(), texture.height.get(), texture.depth.get() };
    data.mipLevels = texture.mipLevels.get();
    data.arrayLayers = texture.arrayLayers.get();
    return data;
}

void uploadTextureData(VelGpu::Device &device, VelGpu::Queue &queue, const Brisel::Texture &texture,
                       const VelGpu::Handle<VelGpu::Texture_t> &destination, VelGpu::TextureLayout oldLayout,
                       VelGpu::TextureLayout newLayout)
{
    uploadTextureData(device, queue, textureData(texture), destination, oldLayout, newLayout);
}

} // namespace Brisel::Render
