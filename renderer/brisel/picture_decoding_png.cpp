// PNG pictures through libpng, row by row.
#include "picture_decoding_internal.h"

#include <png.h>

#include <cstring>

namespace tav::brisel::Private {

// Inside a namespace of their own: in a unity build the other formats' helpers share this file.
namespace {
namespace png {

// One session of libpng over bytes. libpng reports a fault by calling errorExit, which keeps its
// words and jumps back into the function that set png_jmpbuf, past no object's destructor: the
// work below is in plain functions over this state.
struct Session {
    std::span<const uint8_t> bytes;
    size_t offset = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;

    explicit Session(std::span<const uint8_t> pictureBytes)
        : bytes(pictureBytes)
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &errorExit, &ignoreWarning);
        if (png)
            info = png_create_info_struct(png);
        if (info)
            png_set_read_fn(png, this, &read);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

    [[noreturn]] static void errorExit(png_structp png, png_const_charp text)
    {
        static_cast<Session *>(png_get_error_ptr(png))->message = text;
        png_longjmp(png, 1);
    }

    // Warnings are of ancillary chunks the picture does without.
    static void ignoreWarning(png_structp, png_const_charp) {}

    static void read(png_structp png, png_bytep data, size_t length)
    {
        auto &session = *static_cast<Session *>(png_get_io_ptr(png));
        if (session.bytes.size() - session.offset < length)
            png_error(png, "the file ends before the picture does");
        std::memcpy(data, session.bytes.data() + session.offset, length);
        session.offset += length;
    }
};

bool readHeaderInto(Session &session, PictureHeader &header)
{
    if (setjmp(png_jmpbuf(session.png)) != 0)
        return false;
    png_read_info(session.png, session.info);
    header = { png_get_image_width(session.png, session.info), png_get_image_height(session.png, session.info) };
    return true;
}

enum class Outcome { Decoded, Damaged, Cancelled, OtherSize };

// Asks libpng for 8-bit RGBA whatever the picture holds, as other decoders give it: palettes and
// grey expanded, 16 bits cut to their high byte, an opaque alpha added where there is none.
void askForRgba(png_structp png, png_infop info)
{
    const png_byte colorType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
}

Outcome decodeInto(Session &session, const PictureHeader &header, const PictureRows &rows,
                   const std::atomic<bool> *cancelled)
{
    png_structp png = session.png;
    if (setjmp(png_jmpbuf(png)) != 0)
        return Outcome::Damaged;
    png_read_info(png, session.info);
    if (png_get_image_width(png, session.info) != header.width
        || png_get_image_height(png, session.info) != header.height)
        return Outcome::OtherSize;
    askForRgba(png, session.info);
    // An interlaced picture comes in passes, each adding texels to every row already there.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, session.info);
    if (png_get_rowbytes(png, session.info) != size_t(header.width) * 4)
        png_error(png, "libpng gives no RGBA rows for it");
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < header.height; ++y) {
            if (y % rowsPerBand == 0 && isCancelled(cancelled))
                return Outcome::Cancelled;
            png_read_row(png, rows.row(y), nullptr);
        }
    }
    return Outcome::Decoded;
}

} // namespace png
} // namespace

std::optional<PictureHeader> readPngHeader(std::span<const uint8_t> bytes, std::string &problem)
{
    png::Session session(bytes);
    PictureHeader header;
    if (!session.info) {
        problem = "libpng could not be started.";
        return std::nullopt;
    }
    if (!png::readHeaderInto(session, header)) {
        problem = "Its PNG header is damaged: " + session.message;
        return std::nullopt;
    }
    return header;
}

bool decodePng(std::span<const uint8_t> bytes, const PictureHeader &header, const PictureRows &rows,
               const std::atomic<bool> *cancelled, std::string &problem)
{
    png::Session session(bytes);
    if (!session.info) {
        problem = "libpng could not be started.";
        return false;
    }
    switch (png::decodeInto(session, header, rows, cancelled)) {
    case png::Outcome::Decoded:
        return true;
    case png::Outcome::Damaged:
        problem = "Its PNG data is damaged or cut short: " + session.message;
        return false;
    case png::Outcome::OtherSize:
        problem = sizeChanged(header, png_get_image_width(session.png, session.info),
                              png_get_image_height(session.png, session.info));
        return false;
    case png::Outcome::Cancelled:
        return false;
    }
    return false;
}

} // namespace tav::brisel::Private
