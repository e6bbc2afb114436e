// The one picture decoder of the program's photos and of the model loader's textures: PNG, JPEG
// and TIFF decoded a band of rows at a time into memory the caller gives, so that a cancel is seen
// within a picture and no second copy of the texels is ever made.
#include "picture_decoding_internal.h"

#include <Brisel/gui/texture.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tav::brisel::Private {

namespace {

bool beginsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> signature)
{
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

std::string gibibytes(uint64_t bytes)
{
    return fmt::format("{:.1f} GiB", double(bytes) / double(uint64_t(1) << 30));
}

} // namespace

bool isPng(std::span<const uint8_t> bytes)
{
    static constexpr std::array<uint8_t, 8> signature{ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    return beginsWith(bytes, signature);
}

bool isJpeg(std::span<const uint8_t> bytes)
{
    static constexpr std::array<uint8_t, 3> signature{ 0xFF, 0xD8, 0xFF };
    return beginsWith(bytes, signature);
}

bool isTiff(std::span<const uint8_t> bytes)
{
    // Little- and big-endian, classic and BigTIFF.
    static constexpr std::array<std::array<uint8_t, 4>, 4> signatures{ { { 'I', 'I', 42, 0 },
                                                                         { 'M', 'M', 0, 42 },
                                                                         { 'I', 'I', 43, 0 },
                                                                         { 'M', 'M', 0, 43 } } };
    return std::any_of(signatures.begin(), signatures.end(),
                       [&](const auto &signature) { return beginsWith(bytes, signature); });
}

bool isDecodablePicture(std::span<const uint8_t> bytes)
{
    return isPng(bytes) || isJpeg(bytes) || isTiff(bytes);
}

std::optional<PictureHeader> readPictureHeader(std::span<const uint8_t> bytes, std::string &problem)
{
    problem.clear();
    std::optional<PictureHeader> header;
    if (isPng(bytes))
        header = readPngHeader(bytes, problem);
    else if (isJpeg(bytes))
        header = readJpegHeader(bytes, problem);
    else if (isTiff(bytes))
        header = readTiffHeader(bytes, problem);
    else
        problem = bytes.empty() ? "The file is empty." : "It is neither a PNG, a JPEG nor a TIFF picture.";
    if (header && (header->width == 0 || header->height == 0)) {
        problem = "Its header gives it no pixels.";
        header.reset();
    }
    return header;
}

bool decodePicture(std::span<const uint8_t> bytes, const PictureHeader &header, std::span<uint8_t> destination,
                   size_t rowPitch, const std::atomic<bool> *cancelled, std::string &problem)
{
    problem.clear();
    const uint64_t rowBytes = uint64_t(header.width) * 4;
    if (header.width == 0 || header.height == 0 || rowPitch < rowBytes
        || destination.size() < uint64_t(rowPitch) * (header.height - 1) + rowBytes) {
        problem = fmt::format("A {} x {} picture does not fit into {} bytes of rows {} bytes apart.", header.width,
                              header.height, destination.size(), rowPitch);
        return false;
    }
    if (isCancelled(cancelled))
        return false;
    const PictureRows rows{ destination.data(), rowPitch };
    if (isPng(bytes))
        return decodePng(bytes, header, rows, cancelled, problem);
    if (isJpeg(bytes))
        return decodeJpeg(bytes, header, rows, cancelled, problem);
    if (isTiff(bytes))
        return decodeTiff(bytes, header, rows, cancelled, problem);
    problem = "It is neither a PNG, a JPEG nor a TIFF picture.";
    return false;
}

TextureDecode decodeIntoTexture(std::span<const uint8_t> bytes, const PictureLimit &limit, Brisel::Texture2D &texture,
                                const std::atomic<bool> *cancelled, std::string &problem)
{
    const std::optional<PictureHeader> header = readPictureHeader(bytes, problem);
    if (!header)
        return TextureDecode::Unreadable;
    problem = pictureTooLarge(*header, limit);
    if (!problem.empty())
        return TextureDecode::TooLarge;
    VelUtils::ByteBuffer texels(rgbaBytes(*header));
    if (!decodePicture(bytes, *header, texels, size_t(header->width) * 4, cancelled, problem))
        return problem.empty() ? TextureDecode::Cancelled : TextureDecode::Unreadable;
    texture.adoptRgba(std::move(texels), header->width, header->height);
    return TextureDecode::Decoded;
}

uint64_t rgbaBytes(const PictureHeader &header)
{
    return uint64_t(header.width) * header.height * 4;
}

PictureLimit devicePictureLimit(uint32_t maxImageDimension2D, uint64_t maxMemoryAllocationSize,
                                uint64_t largestDeviceLocalHeapSize)
{
    PictureLimit limit{ maxImageDimension2D ? maxImageDimension2D : UINT32_MAX, UINT64_MAX };
    if (maxMemoryAllocationSize)
        limit.maxBytes = maxMemoryAllocationSize;
    if (largestDeviceLocalHeapSize)
        limit.maxBytes = std::min(limit.maxBytes, largestDeviceLocalHeapSize / 2);
    return limit;
}

std::string pictureTooLarge(const PictureHeader &header, const PictureLimit &limit)
{
    if (header.width <= limit.maxDimension && header.height <= limit.maxDimension && rgbaBytes(header) <= limit.maxBytes)
        return {};
    return fmt::format("It is too large to show: {} x {} pixels ({} as RGBA), where this device takes at most {} "
                       "pixels a side and {}.",
                       header.width, header.height, gibibytes(rgbaBytes(header)), limit.maxDimension,
                       gibibytes(limit.maxBytes));
}

std::string sizeChanged(const PictureHeader &header, uint32_t width, uint32_t height)
{
    return fmt::format("It is {} x {} pixels where its header said {} x {}.", width, height, header.width,
                       header.height);
}

} // namespace tav::brisel::Private
