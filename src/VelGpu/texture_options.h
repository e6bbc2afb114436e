/*
 * Options for creating textures, views, samplers and YCbCr conversions, plus the query and result
 * structs for subresource layouts. Callers start from the defaults and change what they need
 * before passing a struct to the matching constructor or method. Most enums carry Vulkan's own
 * numbers, so their values must not be renumbered. The labels are string views and own no
 * characters, so the text must outlive the use of the struct.
 */
#pragma once

#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace VelGpu {

// The first three values equal Vulkan's VkImageType, but the cube has no counterpart there, so the
// value cannot simply be cast.
enum class TextureType : uint32_t {
    TextureType1D = 0,
    TextureType2D = 1,
    TextureType3D = 2,
    TextureTypeCube = 3, // a 2D image with six layers per cube, made cube-compatible
    MaxEnum = 0x7FFFFFFF,
};

// Vulkan's VkImageUsageFlagBits values.
enum class TextureUsageFlagBits : uint32_t {
    TransferSrcBit = 0x1,
    TransferDstBit = 0x2,
    SampledBit = 0x4,
    StorageBit = 0x8,
    ColorAttachmentBit = 0x10,
    DepthStencilAttachmentBit = 0x20,
    // Vulkan allows this bit only together with attachment usages, not with sampling, storage or
    // transfers.
    TransientAttachmentBit = 0x40,
    InputAttachmentBit = 0x80,
    HostTransferBit = 0x400000,
    MaxEnum = 0x7FFFFFFF,
};

using TextureUsageFlags = Flags<TextureUsageFlagBits>;

// A scoped enum has no built-in | operator, so this overload makes the first bit a flag set and
// adds the second: TransferDstBit | SampledBit is 0x2 | 0x4 = 0x6.
constexpr TextureUsageFlags operator|(TextureUsageFlagBits a, TextureUsageFlagBits b)
{
    return TextureUsageFlags(a) | b;
}

// Vulkan's VkImageAspectFlagBits values.
enum class TextureAspectFlagBits : uint32_t {
    None = 0,
    ColorBit = 0x1,
    DepthBit = 0x2,
    StencilBit = 0x4,
    // The plane bits select single planes of a multi-planar format, such as the separate luma and
    // chroma planes of a YCbCr image.
    Plane0Bit = 0x10,
    Plane1Bit = 0x20,
    Plane2Bit = 0x40,
    MaxEnum = 0x7FFFFFFF,
};

struct TextureOptions {
    std::string_view label;
    TextureType type = TextureType::TextureType2D;
    Format format = Format::R8G8B8A8_UNORM;
    Extent3D extent = { 1, 1, 1 };
    // Counts the base level, so a full chain for 1024 x 512 is 11 levels, from 1024 down to 1.
    uint32_t mipLevels = 1;
    uint32_t arrayLayers = 1;
    uint32_t samples = 1; // VkSampleCountFlagBits
    TextureTiling tiling = TextureTiling::Optimal;
    // Empty by default, but Vulkan rejects an image without usage, so callers have to set it.
    TextureUsageFlags usage;
    MemoryUsage memoryUsage = MemoryUsage::GpuOnly;
    uint32_t sharingMode = 0; // VkSharingMode
    // Vulkan reads the queue families only with concurrent sharing; the default mode 0 is
    // exclusive.
    std::vector<uint32_t> queueTypeIndices;
    TextureLayout initialLayout = TextureLayout::Undefined;
    uint32_t externalMemoryHandleType = 0; // VkExternalMemoryHandleTypeFlagBits; 0 = no export
    std::vector<uint64_t> drmFormatModifiers; // read only with DRM-format-modifier tiling
    uint32_t createFlags = 0; // VkImageCreateFlags
};

// Vulkan's VkImageViewType values.
enum class ViewType : uint32_t {
    ViewType1D = 0,
    ViewType2D = 1,
    ViewType3D = 2,
    ViewTypeCube = 3,
    ViewType1DArray = 4,
    ViewType2DArray = 5,
    ViewTypeCubeArray = 6,
    MaxEnum = 0x7FFFFFFF,
};

// Vulkan's marker for everything from the base onward: base level 2 of a 5-level texture covers
// levels 2, 3 and 4.
inline constexpr uint32_t RemainingMipLevels = 0xFFFFFFFF;
inline constexpr uint32_t RemainingArrayLayers = 0xFFFFFFFF;

struct TextureViewRange {
    uint32_t aspectMask = 0; // VkImageAspectFlags; 0 = derived from the texture's usage
    uint32_t baseMipLevel = 0;
    uint32_t levelCount = RemainingMipLevels;
    uint32_t baseArrayLayer = 0;
    // A plain 2D view in Vulkan covers one layer, so for one layer of an array set this to 1, or
    // choose ViewType2DArray to see several.
    uint32_t layerCount = RemainingArrayLayers;
};

struct TextureViewOptions {
    std::string_view label;
    ViewType viewType = ViewType::ViewType2D;
    Format format = Format::UNDEFINED; // UNDEFINED = the texture's format
    TextureViewRange range;
    // Vulkan requires the view and the sampler that reads it to use the same conversion, so it
    // must match SamplerOptions::yCbCrConversion.
    Handle<YCbCrConversion_t> yCbCrConversion; // null = none
};

// Vulkan's VkFilter values.
enum class FilterMode : uint32_t {
    Nearest = 0,
    Linear = 1,
    MaxEnum = 0x7FFFFFFF,
};

// Vulkan's VkSamplerMipmapMode values.
enum class MipmapFilterMode : uint32_t {
    Nearest = 0,
    Linear = 1,
    MaxEnum = 0x7FFFFFFF,
};

// Vulkan's VkSamplerAddressMode values.
enum class AddressMode : uint32_t {
    Repeat = 0,
    MirroredRepeat = 1,
    ClampToEdge = 2,
    ClampToBorder = 3,
    MirrorClampToEdge = 4,
    MaxEnum = 0x7FFFFFFF,
};

// Vulkan's VkCompareOp values.
enum class CompareOperation : uint32_t;

// The lodMaxClamp that callers give an unclamped sampler.
inline constexpr float NoLodClamp = 2147483648.0f;

struct SamplerOptions {
    std::string_view label;
    FilterMode magFilter = FilterMode::Nearest;
    FilterMode minFilter = FilterMode::Nearest;
    MipmapFilterMode mipmapFilter = MipmapFilterMode::Nearest;
    AddressMode u = AddressMode::Repeat;
    AddressMode v = AddressMode::Repeat;
    AddressMode w = AddressMode::Repeat;
    float lodMinClamp = 0.0f;
    float lodMaxClamp = NoLodClamp;
    // Vulkan ignores maxAnisotropy while this is false; when true, the value must be at least 1
    // and within the device limit.
    bool anisotropyEnabled = false;
    float maxAnisotropy = 1.0f;
    bool compareEnabled = false;
    CompareOperation compare{}; // Never
    // When false, texels are addressed by position. Vulkan then wants equal mag and min filters,
    // nearest mipmapping, both lod clamps at 0, clamped u and v, and neither anisotropy nor
    // comparison, so the defaults for lodMaxClamp, u and v have to change.
    bool normalizedCoordinates = true;
    Handle<YCbCrConversion_t> yCbCrConversion; // null = none
};

// Vulkan's VkSamplerYcbcrModelConversion values.
enum class SamplerYCbCrModelConversion : uint32_t {
    RgbIdentity = 0,
    YcbcrIdentity = 1,
    Ycbcr709 = 2,
    Ycbcr601 = 3,
    Ycbcr2020 = 4,
    MaxEnum = 0x7FFFFFFF,
};

// Vulkan's VkSamplerYcbcrRange values.
enum class SamplerYCbCrRange : uint32_t {
    ItuFull = 0,
    ItuNarrow = 1,
    MaxEnum = 0x7FFFFFFF,
};

// Vulkan's VkComponentSwizzle values.
enum class ComponentSwizzle : uint32_t {
    Identity = 0,
    Zero = 1,
    One = 2,
    R = 3,
    G = 4,
    B = 5,
    A = 6,
    MaxEnum = 0x7FFFFFFF,
};

// Each field names the source of one output channel, and Identity leaves that channel as it is.
// Setting r to B and b to R swaps red and blue.
struct ComponentMapping {
    ComponentSwizzle r = ComponentSwizzle::Identity;
    ComponentSwizzle g = ComponentSwizzle::Identity;
    ComponentSwizzle b = ComponentSwizzle::Identity;
    ComponentSwizzle a = ComponentSwizzle::Identity;
};

// Vulkan's VkChromaLocation values.
enum class ChromaLocation : uint32_t {
    // Subsampled chroma sits on the even luma positions here; with Midpoint it lies halfway
    // between an even position and the next odd one.
    CositedEven = 0,
    Midpoint = 1,
    MaxEnum = 0x7FFFFFFF,
};

struct YCbCrConversionOptions {
    std::string_view label;
    // Has to be replaced by a real format, since there is no texture here to take one from.
    Format format = Format::UNDEFINED;
    SamplerYCbCrModelConversion model = SamplerYCbCrModelConversion::RgbIdentity;
    SamplerYCbCrRange range = SamplerYCbCrRange::ItuFull;
    ComponentMapping components;
    ChromaLocation xChromaOffset = ChromaLocation::CositedEven;
    ChromaLocation yChromaOffset = ChromaLocation::CositedEven;
    FilterMode chromaFilter = FilterMode::Nearest;
    bool forceExplicitReconstruction = false;
};

struct TextureSubresource {
    // Vulkan wants a single aspect here. The default is colour; a depth texture needs 0x2 instead.
    uint32_t aspectMask = 0x1; // VkImageAspectFlags
    uint32_t mipLevel = 0;
    uint32_t arrayLayer = 0;
};

// Byte positions within a subresource. With offset 0, rowPitch 256 and 4-byte texels, the texel at
// x = 3, y = 2 starts at 2 * 256 + 3 * 4 = 524. Rows may be padded, so step by rowPitch and not by
// width times texel size.
struct SubresourceLayout {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t rowPitch = 0;
    // Vulkan defines this only for array images, and depthPitch only for 3D images.
    uint64_t arrayPitch = 0;
    uint64_t depthPitch = 0;
};

} // namespace VelGpu
