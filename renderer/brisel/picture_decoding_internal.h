#pragma once

#include "cancel_flag.h"
#include "picture_decoding.h"

namespace tav::brisel::Private {

// Rows decoded between two looks at the cancel: a few milliseconds of the largest pictures.
constexpr uint32_t rowsPerBand = 64;

// Where a decoder writes: rows of RGBA texels rowPitch bytes apart, checked to hold the picture.
struct PictureRows {
    uint8_t *first = nullptr;
    size_t rowPitch = 0;

    uint8_t *row(uint32_t y) const { return first + size_t(y) * rowPitch; }
};

bool isPng(std::span<const uint8_t> bytes);
bool isJpeg(std::span<const uint8_t> bytes);
bool isTiff(std::span<const uint8_t> bytes);

// Each format's reader, as readPictureHeader and decodePicture describe them; the decoders check
// that the picture still has header's size.
std::optional<PictureHeader> readPngHeader(std::span<const uint8_t> bytes, std::string &problem);
bool decodePng(std::span<const uint8_t> bytes, const PictureHeader &header, const PictureRows &rows,
               const std::atomic<bool> *cancelled, std::string &problem);
std::optional<PictureHeader> readJpegHeader(std::span<const uint8_t> bytes, std::string &problem);
bool decodeJpeg(std::span<const uint8_t> bytes, const PictureHeader &header, const PictureRows &rows,
                const std::atomic<bool> *cancelled, std::string &problem);
std::optional<PictureHeader> readTiffHeader(std::span<const uint8_t> bytes, std::string &problem);
bool decodeTiff(std::span<const uint8_t> bytes, const PictureHeader &header, const PictureRows &rows,
                const std::atomic<bool> *cancelled, std::string &problem);

// The problem of a decoder that found another size than its header gave.
std::string sizeChanged(const PictureHeader &header, uint32_t width, uint32_t height);

} // namespace tav::brisel::Private
