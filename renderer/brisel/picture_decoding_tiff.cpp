// TIFF pictures through libtiff, read from memory a band of rows (its strips or tiles) at a time.
#include "picture_decoding_internal.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tav::brisel::Private {

// Inside a namespace of their own: in a unity build the other formats' helpers share this file.
namespace {
namespace tiff {

// The bytes libtiff reads, as if from a file.
struct MemoryFile {
    std::span<const uint8_t> bytes;
    uint64_t offset = 0;
    // The first error libtiff reports on this file, instead of its global handler's line on
    // standard error.
    std::string message;
};

MemoryFile &fileOf(thandle_t handle)
{
    return *static_cast<MemoryFile *>(handle);
}

tmsize_t readBytes(thandle_t handle, void *data, tmsize_t size)
{
    MemoryFile &file = fileOf(handle);
    if (size < 0)
        return -1;
    const uint64_t length = std::min<uint64_t>(uint64_t(size), file.bytes.size() - file.offset);
    std::memcpy(data, file.bytes.data() + file.offset, length);
    file.offset += length;
    return tmsize_t(length);
}

tmsize_t refuseWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t seek(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile &file = fileOf(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file.offset;
    else if (whence == SEEK_END)
        base = file.bytes.size();
    // libtiff seeks past the end only to write; reading there finds nothing.
    file.offset = std::min<uint64_t>(base + offset, file.bytes.size());
    return file.offset;
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOf(thandle_t handle)
{
    return fileOf(handle).bytes.size();
}

// The bytes are in memory already: libtiff reads its strips from them without a copy.
int mapBytes(thandle_t handle, void **base, toff_t *size)
{
    MemoryFile &file = fileOf(handle);
    *base = const_cast<uint8_t *>(file.bytes.data());
    *size = file.bytes.size();
    return 1;
}

void unmapNothing(thandle_t, void *, toff_t) {}

int keepError(TIFF *, void *user, const char *, const char *format, va_list arguments)
{
    MemoryFile &file = *static_cast<MemoryFile *>(user);
    if (file.message.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        file.message = text;
    }
    return 1;
}

int ignoreWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

std::unique_ptr<TIFF, TiffCloser> open(MemoryFile &file)
{
    const std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                                   &TIFFOpenOptionsFree);
    if (!options) {
        file.message = "libtiff could not be started";
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &keepError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &ignoreWarning, &file);
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("picture", "r", &file, &readBytes, &refuseWrite, &seek,
                                                               &closeNothing, &sizeOf, &mapBytes, &unmapNothing,
                                                               options.get()));
}

struct RgbaReader {
    TIFFRGBAImage image{};
    bool begun = false;

    RgbaReader() = default;
    RgbaReader(const RgbaReader &) = delete;
    RgbaReader &operator=(const RgbaReader &) = delete;
    ~RgbaReader()
    {
        if (begun)
            TIFFRGBAImageEnd(&image);
    }
};

// Whether libtiff turns the file's rows upside down to give them top row first.
bool flipsRows(uint16_t orientation)
{
    return orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT
        || orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
}

} // namespace tiff
} // namespace

std::optional<PictureHeader> readTiffHeader(std::span<const uint8_t> bytes, std::string &problem)
{
    tiff::MemoryFile file{ bytes };
    const auto opened = tiff::open(file);
    char refusal[1024] = {};
    if (!opened || !TIFFRGBAImageOK(opened.get(), refusal)) {
        problem = "Its TIFF header is damaged or of a kind that cannot be read: "
            + (file.message.empty() ? std::string(refusal) : file.message);
        return std::nullopt;
    }
    PictureHeader header;
    TIFFGetField(opened.get(), TIFFTAG_IMAGEWIDTH, &header.width);
    TIFFGetField(opened.get(), TIFFTAG_IMAGELENGTH, &header.height);
    return header;
}

bool decodeTiff(std::span<const uint8_t> bytes, const PictureHeader &header, const PictureRows &rows,
                const std::atomic<bool> *cancelled, std::string &problem)
{
    tiff::MemoryFile file{ bytes };
    const auto opened = tiff::open(file);
    tiff::RgbaReader reader;
    char refusal[1024] = {};
    if (opened)
        reader.begun = TIFFRGBAImageBegin(&reader.image, opened.get(), 1, refusal) != 0;
    if (!reader.begun) {
        problem = "Its TIFF data is damaged or of a kind that cannot be read: "
            + (file.message.empty() ? std::string(refusal) : file.message);
        return false;
    }
    if (reader.image.width != header.width || reader.image.height != header.height) {
        problem = sizeChanged(header, reader.image.width, reader.image.height);
        return false;
    }
    reader.image.req_orientation = ORIENTATION_TOPLEFT;
    const bool flipped = tiff::flipsRows(reader.image.orientation);
    // libtiff writes packed rows of 32-bit texels: straight into the destination when its rows are
    // packed and aligned so, else through one band's worth.
    const bool direct = rows.rowPitch == size_t(header.width) * 4
        && reinterpret_cast<uintptr_t>(rows.first) % alignof(uint32_t) == 0;
    std::vector<uint32_t> band(direct ? 0 : size_t(header.width) * rowsPerBand);
    for (uint32_t y = 0; y < header.height; y += rowsPerBand) {
        if (isCancelled(cancelled))
            return false;
        const uint32_t count = std::min(rowsPerBand, header.height - y);
        // The rows shown from y come from the file's bottom end when it stores the picture upside down.
        reader.image.row_offset = int(flipped ? header.height - y - count : y);
        reader.image.col_offset = 0;
        auto *raster = direct ? reinterpret_cast<uint32_t *>(rows.row(y)) : band.data();
        if (!TIFFRGBAImageGet(&reader.image, raster, header.width, count)) {
            problem = "Its TIFF data is damaged or cut short: " + file.message;
            return false;
        }
        // Each texel is A << 24 | B << 16 | G << 8 | R: on a little-endian machine its bytes are
        // already R, G, B, A.
        if constexpr (std::endian::native == std::endian::big)
            std::for_each(raster, raster + size_t(header.width) * count, [](uint32_t &texel) {
                texel = __builtin_bswap32(texel);
            });
        if (!direct)
            for (uint32_t row = 0; row < count; ++row)
                std::memcpy(rows.row(y + row), band.data() + size_t(row) * header.width, size_t(header.width) * 4);
    }
    return true;
}

} // namespace tav::brisel::Private
