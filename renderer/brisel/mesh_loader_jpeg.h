#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tav::brisel::Private {

struct RgbaImage {
    std::vector<uint8_t> texels; // R, G, B, A bytes, row after row from the top
    uint32_t width = 0;
    uint32_t height = 0;
};

// Whether bytes begin as a JPEG file does.
bool isJpeg(std::span<const uint8_t> bytes);

// Decodes a JPEG file's bytes with libjpeg-turbo, a few rows at a time, and gives up between them
// once cancelled is set: a model's textures are often 8192 x 8192 photographs, half a second each
// to decode with the framework's decoder, which cannot be stopped. Null when cancelled, when the
// image would take more than maxBytes of texels, or when this decoder cannot read it (a CMYK
// image, a damaged file); the caller then tries the framework's decoder, which says why.
std::optional<RgbaImage> decodeJpeg(std::span<const uint8_t> bytes, const std::atomic<bool> *cancelled,
                                    uint64_t maxBytes);

} // namespace tav::brisel::Private
