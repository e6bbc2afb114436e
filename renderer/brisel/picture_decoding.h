#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Brisel {
class Texture2D;
}

namespace tav::brisel::Private {

// What a picture file's header says, read without decoding a pixel.
struct PictureHeader {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The largest picture a device can show: its largest 2D image side and the bytes of RGBA texels
// it can hold at once.
struct PictureLimit {
    uint32_t maxDimension = 0;
    uint64_t maxBytes = 0;
};

// Whether bytes begin as a PNG, JPEG or TIFF file does: the kinds of picture this decodes.
bool isDecodablePicture(std::span<const uint8_t> bytes);

// nullopt, with why in problem, when bytes hold no PNG, JPEG or TIFF picture this reads.
std::optional<PictureHeader> readPictureHeader(std::span<const uint8_t> bytes, std::string &problem);

// Decodes into destination as 8-bit RGBA rows rowPitch bytes apart, top row first; the cancel is
// looked at between bands of rows (a few ms apart for the largest pictures). False with problem
// set when the data is damaged; false with problem empty when cancelled. Only destination is
// written: a caller may hand mapped GPU memory.
bool decodePicture(std::span<const uint8_t> bytes, const PictureHeader &header, std::span<uint8_t> destination,
                   size_t rowPitch, const std::atomic<bool> *cancelled, std::string &problem);

// The bytes of a picture decoded as RGBA rows packed one after the other.
uint64_t rgbaBytes(const PictureHeader &header);

enum class TextureDecode {
    Decoded,
    Cancelled,
    // Too large for the limit; problem says so, with its size and the limit.
    TooLarge,
    // Not a picture this reads, or a damaged one; problem says why.
    Unreadable,
};

// Reads bytes' header, refuses a picture beyond limit before anything is allocated for it, and
// decodes the rest into texels the texture then owns.
TextureDecode decodeIntoTexture(std::span<const uint8_t> bytes, const PictureLimit &limit, Brisel::Texture2D &texture,
                       const std::atomic<bool> *cancelled, std::string &problem);

// What a device shows: pictures no side of which exceeds its largest 2D image, whose texels fit
// into one allocation and into half its device-local memory, where the picture shown and the one
// replacing it are held together. A size the device does not give (0) limits nothing.
PictureLimit devicePictureLimit(uint32_t maxImageDimension2D, uint64_t maxMemoryAllocationSize,
                                uint64_t largestDeviceLocalHeapSize);

// Empty when a picture of header's size fits within limit; otherwise a message that says it is too
// large and gives its size and the limit.
std::string pictureTooLarge(const PictureHeader &header, const PictureLimit &limit);

} // namespace tav::brisel::Private
