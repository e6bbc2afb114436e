#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace OkrelTest {

// Picture files of each kind the program decodes, made in memory for the decoding tests; their
// texels follow a pattern of the position, so that a row or a channel out of place shows.
struct PngLayout {
    int colorType = 2; // libpng's PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
};
std::vector<uint8_t> pngPicture(uint32_t width, uint32_t height, PngLayout layout);
// channels 1 (grey) or 3 (colour).
std::vector<uint8_t> jpegPicture(uint32_t width, uint32_t height, int channels);

struct TiffLayout {
    int channels = 3; // 3 or 4, eight bits each
    uint32_t tileSide = 0; // strips when 0
    int orientation = 1; // libtiff's ORIENTATION_*
    int compression = 1; // libtiff's COMPRESSION_*
};
// Written to file, then read back: libtiff writes files.
std::vector<uint8_t> tiffPicture(const std::filesystem::path &file, uint32_t width, uint32_t height,
                                 TiffLayout layout);

// Files that claim width x height in their header and hold no texels: a picture too large to show
// costs a few hundred bytes.
std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height);
std::vector<uint8_t> jpegClaiming(uint32_t width, uint32_t height);
std::vector<uint8_t> tiffClaiming(const std::filesystem::path &file, uint32_t width, uint32_t height);

} // namespace OkrelTest
