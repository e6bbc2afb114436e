/*
 * Besides writing images, these helpers can alter a finished TIFF so that its tags no longer
 * describe its data. setTiffExtent goes through setTiffTag, which loads the whole file with
 * readBytes, patches it in memory and stores it with writeBytes. The image writers report failure
 * by returning false, while the byte helpers report nothing. Pixel buffers are tightly packed
 * rows, and their length is not checked against the given size.
 */
#pragma once

// Writes the small image files the texture tests load: PNG and JPEG through stb's writer, TIFF
// through libtiff.
#include <stb_image_write.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace OkrelTest {

inline bool writePng(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba)
{
    return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

// Takes three bytes per pixel, not four. Even at quality 100 JPEG is lossy, so tests should not
// expect the exact bytes back.
inline bool writeJpeg(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb)
{
    return stbi_write_jpg(path.c_str(), width, height, 3, rgb.data(), 100) != 0;
}

// samples 4 with photometric RGB writes RGBA; samples 1 with photometric min-is-black writes grey.
inline bool writeTiff(const std::string &path, uint32_t width, uint32_t height, const std::vector<uint8_t> &samples,
                      uint16_t samplesPerPixel = 4, uint16_t photometric = PHOTOMETRIC_RGB)
{
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Puts the whole image in a single strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    if (samplesPerPixel == 4) {
        // RGB accounts for three samples, so the fourth has to be declared. Unassociated alpha
        // means the colours are not multiplied by it.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    bool written = true;
    // libtiff takes a writable buffer, so each row is copied out of the const samples. At width 3
    // with 4 samples a row is 12 bytes, and row 2 starts at byte 24.
    std::vector<uint8_t> row(width * samplesPerPixel);
    for (uint32_t y = 0; y < height && written; ++y) {
        std::memcpy(row.data(), samples.data() + size_t(y) * row.size(), row.size());
        written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    // Also reached after a failed row, so the handle is released either way.
    TIFFClose(tiff);
    return written;
}

inline void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes, which formatted reading would skip. A file
    // that cannot be opened gives an empty vector.
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Rewrites one tag of a little-endian TIFF file: a short stays short when the value fits, anything
// else becomes a long.
inline void setTiffTag(const std::string &path, uint16_t tag, uint32_t value)
{
    std::vector<uint8_t> bytes = readBytes(path);
    uint32_t directory = 0;
    // Bytes 4 to 7 of the header hold the offset of the first directory, the only one changed
    // here.
    std::memcpy(&directory, bytes.data() + 4, 4);
    uint16_t entries = 0;
    std::memcpy(&entries, bytes.data() + directory, 2);
    for (uint16_t i = 0; i < entries; ++i) {
        // The directory starts with a two-byte entry count, followed by entries of 12 bytes: tag,
        // type, count and value. With the directory at 8, entry 1 starts at 22.
        uint8_t *entry = bytes.data() + directory + 2 + 12 * i;
        uint16_t entryTag = 0;
        uint16_t type = 0;
        std::memcpy(&entryTag, entry, 2);
        std::memcpy(&type, entry + 2, 2);
        if (entryTag != tag)
            continue;
        const uint32_t count = 1;
        std::memcpy(entry + 4, &count, 4);
        // A short fills only the first two of the four value bytes, so the old value must not
        // remain in the others.
        std::memset(entry + 8, 0, 4);
        // Type 3 is a short. A width of 70000 exceeds 65535, so the entry is retyped as a long.
        if (type == 3 && value <= 0xFFFF) {
            const uint16_t shortValue = uint16_t(value);
            std::memcpy(entry + 8, &shortValue, 2);
        } else {
            const uint16_t longType = 4;
            std::memcpy(entry + 2, &longType, 2);
            std::memcpy(entry + 8, &value, 4);
        }
    }
    writeBytes(path, bytes);
}

inline void setTiffExtent(const std::string &path, uint32_t width, uint32_t height)
{
    // Only the declared size changes; the strip tags and pixel data stay as written.
    setTiffTag(path, TIFFTAG_IMAGEWIDTH, width);
    setTiffTag(path, TIFFTAG_IMAGELENGTH, height);
}

} // namespace OkrelTest
