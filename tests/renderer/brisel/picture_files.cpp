/*
 * Makes PNG, JPEG and TIFF test pictures and returns each as the bytes of its file. The picture
 * functions fill their samples from one position-dependent pattern and hand them to libpng, stb or
 * libtiff; the first two write through callbacks that append to a vector, while libtiff writes a
 * real file that is read back once closed. The claiming functions give a header a size its data
 * does not have: PNG and JPEG by overwriting bytes of a tiny picture, TIFF by writing a directory
 * with a one-byte strip.
 */
#include "picture_files.h"

#include <png.h>
#include <stb_image_write.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace OkrelTest {

namespace {

// Keeps the low eight bits of the sum, so values wrap at 256. Steps of 7, 13 and 71 tell
// neighbouring columns, rows and channels apart, and a checkerboard of cells 9 wide and 5 high
// adds 90 to alternate cells: (8, 0, 0) gives 56, (9, 0, 0) gives 63 + 90 = 153, (9, 5, 0) gives
// 128.
uint8_t picturePattern(uint32_t x, uint32_t y, uint32_t channel)
{
    return uint8_t(x * 7 + y * 13 + channel * 71 + ((x / 9 + y / 5) % 2) * 90);
}

void appendPictureBytes(std::vector<uint8_t> &bytes, const void *data, size_t size)
{
    const auto *first = static_cast<const uint8_t *>(data);
    bytes.insert(bytes.end(), first, first + size);
}

// Samples stored per pixel: a palette pixel is one index, though it stands for a colour and an
// alpha. The default serves RGBA.
int pngChannelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// Overwrites four bytes in place, so later offsets stay valid; at() throws past the end. 2048
// becomes 00 00 08 00.
void putBigEndianWord(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = uint8_t(value >> (24 - 8 * i));
}

// The writer must have closed the file, because its size is taken before reading; a failed open or
// a short read throws.
std::vector<uint8_t> readPictureBack(const std::filesystem::path &file)
{
    std::vector<uint8_t> bytes(std::filesystem::file_size(file));
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> read(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!read || std::fread(bytes.data(), 1, bytes.size(), read.get()) != bytes.size())
        throw std::runtime_error("the test picture " + file.string() + " could not be read back");
    return bytes;
}

} // namespace

// The bit depth must be 8 or 16, since sampleBytes counts whole bytes; a palette picture needs 8.
std::vector<uint8_t> pngPicture(uint32_t width, uint32_t height, PngLayout layout)
{
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the test picture");
    }
    // A lambda without captures converts to the plain function pointer libpng wants, so the vector
    // travels as the io pointer.
    png_set_write_fn(
            png, &bytes,
            [](png_structp writer, png_bytep data, size_t size) {
                appendPictureBytes(*static_cast<std::vector<uint8_t> *>(png_get_io_ptr(writer)), data, size);
            },
            nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        // All 256 entries are filled, so that any index byte is valid. Alphas fall from 255 to
        // 128, two neighbouring entries sharing each value.
        png_color palette[256];
        png_byte alphas[256];
        for (uint32_t i = 0; i < 256; ++i) {
            palette[i] = { picturePattern(i, 0, 0), picturePattern(i, 1, 1), picturePattern(i, 2, 2) };
            alphas[i] = uint8_t(255 - i / 2);
        }
        png_set_PLTE(png, info, palette, 256);
        png_set_tRNS(png, info, alphas, 256, nullptr);
    }
    png_write_info(png, info);
    const uint32_t samples = width * uint32_t(pngChannelsOf(layout.colorType));
    const uint32_t sampleBytes = uint32_t(layout.bitDepth) / 8;
    std::vector<uint8_t> rows(size_t(samples) * sampleBytes * height);
    // s counts bytes, so x is the sample index, not the pixel index, and the channel is s % 4
    // whatever the colour type. At 16 bits the two bytes of a sample differ and a swap shows:
    // bytes 2 and 3 of row 0 are 149 and 220.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t s = 0; s < samples * sampleBytes; ++s)
            rows[(size_t(y) * samples * sampleBytes) + s] = picturePattern(s / sampleBytes, y, s % 4);
    std::vector<png_bytep> rowPointers(height);
    for (uint32_t y = 0; y < height; ++y)
        rowPointers[y] = rows.data() + size_t(y) * samples * sampleBytes;
    // Makes the seven Adam7 passes itself when interlaced, so the same row pointers serve both
    // layouts.
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Samples are interleaved by pixel. JPEG is lossy even at quality 95, so decoded texels come near
// the pattern rather than equal to it.
std::vector<uint8_t> jpegPicture(uint32_t width, uint32_t height, int channels)
{
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                samples.push_back(picturePattern(x, y, uint32_t(c)));
    std::vector<uint8_t> bytes;
    const auto append = [](void *context, void *data, int size) {
        appendPictureBytes(*static_cast<std::vector<uint8_t> *>(context), data, size_t(size));
    };
    if (!stbi_write_jpg_to_func(append, &bytes, int(width), int(height), channels, samples.data(), 95))
        throw std::runtime_error("stb could not write the test picture");
    return bytes;
}

std::vector<uint8_t> tiffPicture(const std::filesystem::path &file, uint32_t width, uint32_t height,
                                 TiffLayout layout)
{
    {
        // The inner block ends before the read: TIFFClose writes the directory and flushes, and
        // without it the file would be incomplete.
        const std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(TIFFOpen(file.c_str(), "w"), &TIFFClose);
        if (!tiff)
            throw std::runtime_error("libtiff could not write " + file.string());
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, layout.channels);
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, layout.orientation);
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, layout.compression);
        if (layout.channels == 4) {
            // A fourth sample has no meaning under RGB until named; this marks it as alpha not
            // multiplied into the colours.
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        const auto texel = [&](uint32_t x, uint32_t y, uint8_t *out) {
            for (int c = 0; c < layout.channels; ++c)
                out[c] = picturePattern(x, y, uint32_t(c));
        };
        const size_t texelBytes = size_t(layout.channels);
        if (layout.tileSide) {
            const uint32_t side = layout.tileSide;
            TIFFSetField(tiff.get(), TIFFTAG_TILEWIDTH, side);
            TIFFSetField(tiff.get(), TIFFTAG_TILELENGTH, side);
            std::vector<uint8_t> tile(size_t(side) * side * texelBytes);
            for (uint32_t ty = 0; ty < height; ty += side)
                for (uint32_t tx = 0; tx < width; tx += side) {
                    // Tiles are full-sized even at the right and bottom edges, where the pattern
                    // runs on past the picture: at width 100 and side 64 the second tile covers
                    // columns 64 to 127.
                    for (uint32_t y = 0; y < side; ++y)
                        for (uint32_t x = 0; x < side; ++x)
                            texel(tx + x, ty + y, tile.data() + (size_t(y) * side + x) * texelBytes);
                    TIFFWriteTile(tiff.get(), tile.data(), tx, ty, 0, 0);
                }
        } else {
            // The last strip may be shorter: 40 rows make strips of 16, 16 and 8. Rows are written
            // in ascending order, as compressed strips require.
            TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, 16);
            std::vector<uint8_t> row(width * texelBytes);
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x)
                    texel(x, y, row.data() + x * texelBytes);
                TIFFWriteScanline(tiff.get(), row.data(), y, 0);
            }
        }
    }
    return readPictureBack(file);
}

std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height)
{
    // The signature, then IHDR: its length and type, width and height, and its CRC after the data.
    std::vector<uint8_t> bytes = pngPicture(1, 1, {});
    putBigEndianWord(bytes, 16, width);
    putBigEndianWord(bytes, 20, height);
    // The CRC covers the chunk's type and its 13 data bytes, 4 + 13 = 17 from offset 12, and must
    // follow both size changes or a decoder would reject the header.
    putBigEndianWord(bytes, 29, uint32_t(crc32(0, bytes.data() + 12, 17)));
    return bytes;
}

// Each side must fit the header's 16 bits, so 65535 is the largest.
std::vector<uint8_t> jpegClaiming(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes = jpegPicture(8, 8, 3);
    // The baseline frame header: marker, length, precision, then height and width.
    const uint8_t frame[] = { 0xFF, 0xC0 };
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(frame), std::end(frame));
    if (found == bytes.end())
        throw std::runtime_error("the test JPEG has no baseline frame header");
    // Two bytes of marker, two of length and one of precision precede the height. 1920 x 1080 is
    // stored as 04 38 07 80; no checksum needs renewing.
    const size_t at = size_t(found - bytes.begin()) + 5;
    bytes.at(at) = uint8_t(height >> 8);
    bytes.at(at + 1) = uint8_t(height);
    bytes.at(at + 2) = uint8_t(width >> 8);
    bytes.at(at + 3) = uint8_t(width);
    return bytes;
}

std::vector<uint8_t> tiffClaiming(const std::filesystem::path &file, uint32_t width, uint32_t height)
{
    {
        const std::unique_ptr<TIFF, void (*)(TIFF *)> tiff(TIFFOpen(file.c_str(), "w"), &TIFFClose);
        if (!tiff)
            throw std::runtime_error("libtiff could not write " + file.string());
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // One strip spans the full height, so the directory stays small whatever size is claimed.
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, height);
        // One strip of one byte where its texels would be: the directory must name a strip.
        uint8_t texel = 0;
        // The raw call stores the byte as given, without encoding it or needing a strip's worth of
        // texels.
        TIFFWriteRawStrip(tiff.get(), 0, &texel, 1);
    }
    return readPictureBack(file);
}

} // namespace OkrelTest
