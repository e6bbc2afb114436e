/*
 * Parses a DDS file held in memory and accepts it only if its headers are consistent, its format
 * has an entry in the tables here and its texels fit within the bytes. read() checks the fixed
 * header, chooses a format by DXGI number, FourCC or channel masks, settles shape and counts, then
 * compares the computed texel size with what follows the headers. A failed check returns null. On
 * success the image takes over the buffer and records where its texels start, so texels() points
 * into the file bytes.
 */
#include "dds_image.h"

#include "texture_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace Brisel::Private {

namespace {

// The file: "DDS ", a 124-byte header, for FourCC "DX10" a 20-byte extension, then the texels.
constexpr uint64_t magicSize = 4;
constexpr uint64_t headerSize = 124;
constexpr uint64_t pixelFormatSize = 32;
constexpr uint64_t dx10HeaderSize = 20;

// Header fields by byte offset within the header.
constexpr uint64_t sizeField = 0;
constexpr uint64_t flagsField = 4;
constexpr uint64_t heightField = 8;
constexpr uint64_t widthField = 12;
constexpr uint64_t depthField = 20;
constexpr uint64_t mipMapCountField = 24;
// A block with fields of its own: size at +0, flags at +4, FourCC at +8, bit count at +12, then
// the red, green, blue and alpha masks at +16 to +28.
constexpr uint64_t pixelFormatField = 72;
constexpr uint64_t caps2Field = 108;

constexpr uint32_t flagMipMapCount = 0x20000;
constexpr uint32_t caps2Cubemap = 0x200;
constexpr uint32_t caps2AllFaces = 0xFC00;
constexpr uint32_t caps2Volume = 0x200000;

constexpr uint32_t pixelAlphaPixels = 0x1;
constexpr uint32_t pixelFourCC = 0x4;
constexpr uint32_t pixelRgb = 0x40;

// Far beyond what a GPU samples; they keep every size computation well inside 64 bits.
constexpr uint32_t maxExtent = 1u << 16;
constexpr uint32_t maxDepth = 1u << 14;
constexpr uint32_t maxLayers = 1u << 11;

// Puts the first character in the lowest byte, matching what readWord() returns: "DXT1" becomes
// 0x31545844. The uint8_t casts stop a negative char from spreading its sign into the higher
// bytes, and constexpr lets the codes serve as case labels.
constexpr uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16
            | uint32_t(uint8_t(code[3])) << 24;
}

// Reads a little-endian 32-bit value. The caller must have checked that offset + 4 lies within the
// bytes; memcpy is used because the address need not be aligned.
uint32_t readWord(const VelUtils::ByteBuffer &bytes, uint64_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap32(value);
    return value;
}

using Format = VelGpu::Format;

// No code here yields an sRGB format; only the DXGI numbers of the extension do.
std::optional<Format> formatFromFourCC(uint32_t code)
{
    switch (code) {
    case fourCC("DXT1"):
        return Format::BC1_RGBA_UNORM_BLOCK;
    case fourCC("DXT3"):
        return Format::BC2_UNORM_BLOCK;
    case fourCC("DXT5"):
        return Format::BC3_UNORM_BLOCK;
    case fourCC("ATI1"):
    case fourCC("BC4U"):
        return Format::BC4_UNORM_BLOCK;
    case fourCC("BC4S"):
        return Format::BC4_SNORM_BLOCK;
    case fourCC("ATI2"):
    case fourCC("BC5U"):
        return Format::BC5_UNORM_BLOCK;
    case fourCC("BC5S"):
        return Format::BC5_SNORM_BLOCK;
    // Direct3D format numbers that writers put in the FourCC field.
    case 36: // A16B16G16R16
        return Format::R16G16B16A16_UNORM;
    case 111: // R16F
        return Format::R16_SFLOAT;
    case 112: // G16R16F
        return Format::R16G16_SFLOAT;
    case 113: // A16B16G16R16F
        return Format::R16G16B16A16_SFLOAT;
    case 114: // R32F
        return Format::R32_SFLOAT;
    case 115: // G32R32F
        return Format::R32G32_SFLOAT;
    case 116: // A32B32G32R32F
        return Format::R32G32B32A32_SFLOAT;
    default:
        // DXT2 and DXT4 (premultiplied alpha) and everything else have no exact Vulkan format.
        return std::nullopt;
    }
}

std::optional<Format> formatFromMasks(uint32_t flags, uint32_t bitCount, uint32_t red, uint32_t green, uint32_t blue,
                                      uint32_t alpha)
{
    if (!(flags & pixelRgb))
        return std::nullopt; // luminance, alpha-only, YUV
    // Without its flag the alpha mask is ignored. Zeroing it makes 32-bit colour with an unused
    // fourth byte fail the next test, while red-only data can still match further down.
    if (!(flags & pixelAlphaPixels))
        alpha = 0;
    if (bitCount == 32 && alpha == 0xFF000000u) {
        // The masks apply to a little-endian word: red 0xFF is the first byte in memory, giving R,
        // G, B, A order, and red 0xFF0000 is the third, giving B, G, R, A.
        if (red == 0xFFu && green == 0xFF00u && blue == 0xFF0000u)
            return Format::R8G8B8A8_UNORM;
        if (red == 0xFF0000u && green == 0xFF00u && blue == 0xFFu)
            return Format::B8G8R8A8_UNORM;
    }
    if (green == 0 && blue == 0 && alpha == 0) {
        if (bitCount == 8 && red == 0xFFu)
            return Format::R8_UNORM;
        if (bitCount == 16 && red == 0xFFFFu)
            return Format::R16_UNORM;
    }
    return std::nullopt;
}

// DXGI names packed channels from the lowest bit up, Vulkan's PACK formats from the highest down,
// so the names look reversed though the bits agree: 24, R10G10B10A2, is A2B10G10R10, and 85,
// B5G6R5, is R5G6B5.
std::optional<Format> formatFromDxgi(uint32_t dxgiFormat)
{
    switch (dxgiFormat) {
    case 2:
        return Format::R32G32B32A32_SFLOAT;
    case 6:
        return Format::R32G32B32_SFLOAT;
    case 10:
        return Format::R16G16B16A16_SFLOAT;
    case 11:
        return Format::R16G16B16A16_UNORM;
    case 16:
        return Format::R32G32_SFLOAT;
    case 24:
        return Format::A2B10G10R10_UNORM_PACK32;
    case 26:
        return Format::B10G11R11_UFLOAT_PACK32;
    case 28:
        return Format::R8G8B8A8_UNORM;
    case 29:
        return Format::R8G8B8A8_SRGB;
    case 30:
        return Format::R8G8B8A8_UINT;
    case 31:
        return Format::R8G8B8A8_SNORM;
    case 32:
        return Format::R8G8B8A8_SINT;
    case 34:
        return Format::R16G16_SFLOAT;
    case 35:
        return Format::R16G16_UNORM;
    case 41:
        return Format::R32_SFLOAT;
    case 49:
        return Format::R8G8_UNORM;
    case 54:
        return Format::R16_SFLOAT;
    case 56:
        return Format::R16_UNORM;
    case 61:
        return Format::R8_UNORM;
    case 67:
        return Format::E5B9G9R9_UFLOAT_PACK32;
    case 71:
        return Format::BC1_RGBA_UNORM_BLOCK;
    case 72:
        return Format::BC1_RGBA_SRGB_BLOCK;
    case 74:
        return Format::BC2_UNORM_BLOCK;
    case 75:
        return Format::BC2_SRGB_BLOCK;
    case 77:
        return Format::BC3_UNORM_BLOCK;
    case 78:
        return Format::BC3_SRGB_BLOCK;
    case 80:
        return Format::BC4_UNORM_BLOCK;
    case 81:
        return Format::BC4_SNORM_BLOCK;
    case 83:
        return Format::BC5_UNORM_BLOCK;
    case 84:
        return Format::BC5_SNORM_BLOCK;
    case 85:
        return Format::R5G6B5_UNORM_PACK16;
    case 86:
        return Format::A1R5G5B5_UNORM_PACK16;
    case 87:
        return Format::B8G8R8A8_UNORM;
    case 91:
        return Format::B8G8R8A8_SRGB;
    case 95:
        return Format::BC6H_UFLOAT_BLOCK;
    case 96:
        return Format::BC6H_SFLOAT_BLOCK;
    case 98:
        return Format::BC7_UNORM_BLOCK;
    case 99:
        return Format::BC7_SRGB_BLOCK;
    default:
        return std::nullopt;
    }
}

// The number of levels down to 1 x 1 x 1.
uint32_t fullChainLength(uint32_t width, uint32_t height, uint32_t depth)
{
    // The bit width of the largest extent counts the levels: 256 x 64 gives 9, and an extent of 5
    // gives 3 (5, 2, 1).
    return uint32_t(std::bit_width(std::max({ width, height, depth })));
}

} // namespace

std::unique_ptr<DdsImage> DdsImage::read(VelUtils::ByteBuffer bytes)
{
    // The size test comes first: 128 bytes hold every field of the plain header, so reads before
    // the extension need no further check.
    if (bytes.size() < magicSize + headerSize || readWord(bytes, 0) != fourCC("DDS "))
        return nullptr;
    constexpr uint64_t h = magicSize; // the header follows the magic number
    if (readWord(bytes, h + sizeField) != headerSize || readWord(bytes, h + pixelFormatField) != pixelFormatSize)
        return nullptr;

    auto image = std::make_unique<DdsImage>();
    const uint32_t flags = readWord(bytes, h + flagsField);
    const uint32_t caps2 = readWord(bytes, h + caps2Field);
    const uint32_t pixelFlags = readWord(bytes, h + pixelFormatField + 4);
    const uint32_t code = readWord(bytes, h + pixelFormatField + 8);
    image->width = readWord(bytes, h + widthField);
    image->height = readWord(bytes, h + heightField);
    // The count is valid only with its flag; a missing flag and a stored 0 both mean the base
    // level alone.
    image->levels = (flags & flagMipMapCount) ? std::max(readWord(bytes, h + mipMapCountField), 1u) : 1u;
    image->layers = 1;
    image->faces = 1;
    image->depth = 1;

    uint64_t texelOffset = magicSize + headerSize;
    std::optional<Format> format;
    // The extension holds the DXGI format at +0, the dimension at +4, flags with the cube bit at
    // +8 and the array size at +12.
    if ((pixelFlags & pixelFourCC) && code == fourCC("DX10")) {
        if (bytes.size() < texelOffset + dx10HeaderSize)
            return nullptr;
        format = formatFromDxgi(readWord(bytes, texelOffset));
        const uint32_t dimension = readWord(bytes, texelOffset + 4);
        const bool cube = readWord(bytes, texelOffset + 8) & 0x4;
        // For a cube map this counts whole cubes: an array of 2 cubes has 2 layers of 6 faces
        // each.
        image->layers = readWord(bytes, texelOffset + 12);
        texelOffset += dx10HeaderSize;
        switch (dimension) {
        case 2: // one-dimensional
            image->oneDimensional = true;
            if (cube || image->height != 1)
                return nullptr;
            break;
        case 3: // two-dimensional
            image->faces = cube ? 6 : 1;
            break;
        case 4: // three-dimensional
            if (cube || image->layers != 1)
                return nullptr;
            image->volume = true;
            // Depth comes from the header for volumes only; for other shapes the field is ignored
            // and depth stays 1.
            image->depth = readWord(bytes, h + depthField);
            break;
        default:
            return nullptr;
        }
    } else {
        format = (pixelFlags & pixelFourCC)
                ? formatFromFourCC(code)
                : formatFromMasks(pixelFlags, readWord(bytes, h + pixelFormatField + 12),
                                  readWord(bytes, h + pixelFormatField + 16), readWord(bytes, h + pixelFormatField + 20),
                                  readWord(bytes, h + pixelFormatField + 24), readWord(bytes, h + pixelFormatField + 28));
        if (caps2 & caps2Cubemap) {
            // A cube map must hold all six faces; a partial one has no Vulkan counterpart.
            if ((caps2 & caps2AllFaces) != caps2AllFaces || (caps2 & caps2Volume))
                return nullptr;
            image->faces = 6;
        } else if (caps2 & caps2Volume) {
            image->volume = true;
            image->depth = readWord(bytes, h + depthField);
        }
    }
    if (!format)
        return nullptr;
    image->format = *format;

    if (image->width == 0 || image->height == 0 || image->depth == 0 || image->layers == 0)
        return nullptr;
    // Only a volume can be deeper than 1, and it has one layer and one face, so the depth and
    // layer limits never multiply with each other.
    if (image->width > maxExtent || image->height > maxExtent || image->depth > maxDepth || image->layers > maxLayers)
        return nullptr;
    // Also bounds the loop below: the largest extent, 65536, allows 17 levels.
    if (image->levels > fullChainLength(image->width, image->height, image->depth))
        return nullptr;

    const TexelBlock block = texelBlock(image->format);
    uint64_t surfaceSize = 0; // one face of one layer with all its levels
    for (uint32_t level = 0; level < image->levels; ++level)
        surfaceSize += textureLevelSize(block, image->width, image->height, image->depth, level);
    // If one face with its levels takes 56 bytes, an array of 2 cubes takes 56 x 6 x 2 = 672.
    const uint64_t texelSize = surfaceSize * image->faces * image->layers;
    // The subtraction cannot wrap, since the checks above ensured that the headers fit. Bytes
    // after the last texel are accepted but not counted in texelSize().
    if (texelSize > bytes.size() - texelOffset)
        return nullptr;

    image->m_bytes = std::move(bytes);
    image->m_texelOffset = texelOffset;
    image->m_texelSize = texelSize;
    return image;
}

bool DdsImage::isTwoDimensional() const
{
    // Levels do not matter here: a mipmapped image qualifies, whereas a volume of depth 1 does
    // not.
    return !oneDimensional && !volume && faces == 1 && layers == 1;
}

} // namespace Brisel::Private
