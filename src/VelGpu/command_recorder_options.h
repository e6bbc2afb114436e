/*
 * Plain descriptions of what a command recorder can be told to do: copies, blits and barriers,
 * plus the choice of queue and level for the recorder itself. Textures and buffers are named by
 * handle, so a description owns no GPU object. The default layouts suit transfers: sources in
 * TransferSrcOptimal, destinations in TransferDstOptimal.
 */
#pragma once

#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>
#include <VelGpu/pipeline_stage_flags.h>

#include <array>
#include <cstdint>
#include <vector>

namespace VelGpu {

enum class CommandBufferLevel : uint32_t {
    Primary = 0,
    Secondary = 1,
};

struct CommandRecorderOptions {
    Handle<Queue_t> queue; // null: the device's first queue
    CommandBufferLevel level = CommandBufferLevel::Primary;
};

// Selects one mip level and a run of array layers. The default aspect is colour, so depth or
// stencil copies must set the mask.
struct TextureSubresourceLayers {
    uint32_t aspectMask = 1; // VkImageAspectFlags
    uint32_t mipLevel = 0;
    uint32_t baseArrayLayer = 0;
    uint32_t layerCount = 1;
};

// Unlike the layers struct above, this spans several mip levels, so one barrier can cover a whole
// mip chain.
struct TextureSubresourceRange {
    uint32_t aspectMask = 1;
    uint32_t baseMipLevel = 0;
    uint32_t levelCount = 1;
    uint32_t baseArrayLayer = 0;
    uint32_t layerCount = 1;
};

struct Offset3D {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

// Differing box sizes scale the image: a source box of (0,0,0) to (256,256,1) and a destination
// box of (0,0,0) to (128,128,1) halve both sides. The second corner needs z = 1 for a 2D texture;
// the default 0 spans no depth.
struct TextureBlitRegion {
    TextureSubresourceLayers srcSubresource;
    std::array<Offset3D, 2> srcOffset; // min and max corner
    TextureSubresourceLayers dstSubresource;
    std::array<Offset3D, 2> dstOffset;
};

struct TextureBlitOptions {
    Handle<Texture_t> srcTexture;
    TextureLayout srcLayout = TextureLayout::TransferSrcOptimal;
    Handle<Texture_t> dstTexture;
    TextureLayout dstLayout = TextureLayout::TransferDstOptimal;
    std::vector<TextureBlitRegion> regions;
    uint32_t scalingFilter = 0; // VkFilter
};

// Vulkan requires a copy size above 0, so the default byteSize must be replaced.
struct BufferCopy {
    Handle<Buffer_t> src;
    uint64_t srcOffset = 0;
    Handle<Buffer_t> dst;
    uint64_t dstOffset = 0;
    uint64_t byteSize = 0;
};

struct BufferTextureCopyRegion {
    uint64_t bufferOffset = 0;
    // In texels, as in Vulkan, where 0 means tightly packed rows. For a region 100 texels wide,
    // 128 skips 28 texels after each row.
    uint32_t bufferRowLength = 0;
    uint32_t bufferTextureHeight = 0;
    TextureSubresourceLayers textureSubResource;
    Offset3D textureOffset;
    Extent3D textureExtent;
};

struct BufferToTextureCopy {
    Handle<Buffer_t> srcBuffer;
    Handle<Texture_t> dstTexture;
    TextureLayout dstImageLayout = TextureLayout::TransferDstOptimal;
    std::vector<BufferTextureCopyRegion> regions;
};

// One extent serves both sides, so this copy cannot scale; a blit can.
struct TextureCopyRegion {
    TextureSubresourceLayers srcSubresource;
    Offset3D srcOffset;
    TextureSubresourceLayers dstSubresource;
    Offset3D dstOffset;
    Extent3D extent;
};

struct TextureToTextureCopy {
    Handle<Texture_t> srcTexture;
    TextureLayout srcLayout = TextureLayout::TransferSrcOptimal;
    Handle<Texture_t> dstTexture;
    TextureLayout dstLayout = TextureLayout::TransferDstOptimal;
    std::vector<TextureCopyRegion> regions;
};

struct MemoryBarrier {
    AccessFlags srcMask = 0;
    AccessFlags dstMask = 0;
};

// The two stage masks apply to every barrier in the list.
struct MemoryBarrierOptions {
    PipelineStageFlags srcStages = 0;
    PipelineStageFlags dstStages = 0;
    std::vector<MemoryBarrier> memoryBarriers;
};

// Queue family index that leaves the ownership of a texture unchanged.
inline constexpr uint32_t IgnoredQueueTypeIndex = 0xFFFFFFFF;

// An old layout of Undefined lets the driver discard the texture's contents, so name the real
// layout to keep them. A transition needs a real newLayout, as Vulkan does not allow moving into
// Undefined.
struct TextureMemoryBarrierOptions {
    PipelineStageFlags srcStages = 0;
    AccessFlags srcMask = 0;
    PipelineStageFlags dstStages = 0;
    AccessFlags dstMask = 0;
    TextureLayout oldLayout = TextureLayout::Undefined;
    TextureLayout newLayout = TextureLayout::Undefined;
    uint32_t srcQueueTypeIndex = IgnoredQueueTypeIndex;
    uint32_t dstQueueTypeIndex = IgnoredQueueTypeIndex;
    Handle<Texture_t> texture;
    TextureSubresourceRange range;
};

} // namespace VelGpu
