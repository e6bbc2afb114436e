// JPEG pictures through libjpeg-turbo, a band of rows at a time.
#include "picture_decoding_internal.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tav::brisel::Private {

// Inside a namespace of their own: in a unity build the other formats' helpers share this file.
namespace {
namespace jpeg {

// libjpeg reports a fault by calling error_exit, which must not return: it keeps libjpeg's words
// and jumps back to the start of the decode, which gives up; its caller frees what libjpeg holds.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void leaveDecode(j_common_ptr info)
{
    auto *error = reinterpret_cast<ErrorManager *>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

// A warning means data libjpeg had to make up (a file cut short, a damaged scan): the first one is
// kept as the picture's problem.
void keepWarning(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto *error = reinterpret_cast<ErrorManager *>(info->err);
    if (info->err->num_warnings++ == 0)
        info->err->format_message(info, error->message);
}

// A CMYK picture is decoded as libjpeg gives it, inverted as Adobe writes it, and turned into RGB
// in place: each channel times K, with the rounding other decoders use.
void cmykToRgba(uint8_t *row, uint32_t width)
{
    for (uint32_t x = 0; x < width; ++x, row += 4) {
        const uint32_t k = row[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t t = uint32_t(row[c]) * k + 128;
            row[c] = uint8_t((t + (t >> 8)) >> 8);
        }
        row[3] = 255;
    }
}

// One session of libjpeg over bytes: a fault jumps back into the function that set the jump, past
// no object's destructor, which is why the work below is in plain functions over this state.
struct Session {
    std::span<const uint8_t> bytes;
    jpeg_decompress_struct info{};
    ErrorManager error{};

    explicit Session(std::span<const uint8_t> bytes)
        : bytes(bytes)
    {
        info.err = jpeg_std_error(&error.base);
        error.base.error_exit = &leaveDecode;
        error.base.emit_message = &keepWarning;
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    // Also right for a session never opened: libjpeg then holds nothing.
    ~Session() { jpeg_destroy_decompress(&info); }

    // Called once the jump is set: creating the decompressor may fail too.
    void open()
    {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
    }

    bool damaged() const { return error.base.num_warnings != 0; }
};

bool readHeaderInto(Session &session, PictureHeader &header)
{
    if (setjmp(session.error.jump) != 0)
        return false;
    session.open();
    header = { session.info.image_width, session.info.image_height };
    return !session.damaged();
}

enum class Outcome { Decoded, Damaged, Cancelled, OtherSize };

Outcome decodeInto(Session &session, const PictureHeader &header, const PictureRows &rows,
                   const std::atomic<bool> *cancelled)
{
    jpeg_decompress_struct &info = session.info;
    if (setjmp(session.error.jump) != 0)
        return Outcome::Damaged;
    session.open();
    if (info.image_width != header.width || info.image_height != header.height)
        return Outcome::OtherSize;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        if (info.output_scanline % rowsPerBand == 0 && isCancelled(cancelled))
            return Outcome::Cancelled;
        const JDIMENSION y = info.output_scanline;
        JSAMPROW row = rows.row(y);
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk)
            cmykToRgba(row, info.output_width);
    }
    jpeg_finish_decompress(&info);
    return session.damaged() ? Outcome::Damaged : Outcome::Decoded;
}

} // namespace jpeg
} // namespace

std::optional<PictureHeader> readJpegHeader(std::span<const uint8_t> bytes, std::string &problem)
{
    jpeg::Session session(bytes);
    PictureHeader header;
    if (!jpeg::readHeaderInto(session, header)) {
        problem = std::string("Its JPEG header is damaged: ") + session.error.message;
        return std::nullopt;
    }
    return header;
}

bool decodeJpeg(std::span<const uint8_t> bytes, const PictureHeader &header, const PictureRows &rows,
                const std::atomic<bool> *cancelled, std::string &problem)
{
    jpeg::Session session(bytes);
    switch (jpeg::decodeInto(session, header, rows, cancelled)) {
    case jpeg::Outcome::Decoded:
        return true;
    case jpeg::Outcome::Damaged:
        problem = std::string("Its JPEG data is damaged or cut short: ") + session.error.message;
        return false;
    case jpeg::Outcome::OtherSize:
        problem = sizeChanged(header, session.info.image_width, session.info.image_height);
        return false;
    case jpeg::Outcome::Cancelled:
        return false;
    }
    return false;
}

} // namespace tav::brisel::Private
