#include "mesh_loader_jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace tav::brisel::Private {

namespace {

// Rows decoded between two looks at the cancel flag: a few milliseconds of the largest images.
constexpr JDIMENSION rowsBetweenChecks = 64;

// libjpeg reports a fault by calling error_exit, which must not return: it jumps back to the start
// of the decode (decodeInto), which gives up; its caller frees what libjpeg holds.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void leaveDecode(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// Damaged data is only counted here: such an image goes to the framework's decoder, which decides
// about it and logs its failure as it does for every image.
void countWarning(j_common_ptr info, int level)
{
    if (level < 0)
        ++info->err->num_warnings;
}

bool isCancelled(const std::atomic<bool> *cancelled)
{
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

} // namespace

bool isJpeg(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

namespace {

// The libjpeg calls of one decode into image, which the caller owns: a fault jumps back to the
// start here, past no object's destructor. False when libjpeg gave up, the image is too large or
// not one this decoder reads, or the decode was cancelled.
bool decodeInto(jpeg_decompress_struct &info, ErrorManager &error, std::span<const uint8_t> bytes,
                const std::atomic<bool> *cancelled, uint64_t maxBytes, RgbaImage &image)
{
    if (setjmp(error.jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.jpeg_color_space == JCS_CMYK
        || info.jpeg_color_space == JCS_YCCK || uint64_t(info.image_width) * info.image_height * 4 > maxBytes)
        return false;
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * 4;
    image.texels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        if (info.output_scanline % rowsBetweenChecks == 0 && isCancelled(cancelled))
            return false;
        JSAMPROW row = image.texels.data() + size_t(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    image.width = info.output_width;
    image.height = info.output_height;
    return error.base.num_warnings == 0;
}

} // namespace

std::optional<RgbaImage> decodeJpeg(std::span<const uint8_t> bytes, const std::atomic<bool> *cancelled,
                                    uint64_t maxBytes)
{
    if (!isJpeg(bytes) || isCancelled(cancelled))
        return std::nullopt;
    jpeg_decompress_struct info{};
    ErrorManager error{};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = &leaveDecode;
    error.base.emit_message = &countWarning;
    RgbaImage image;
    bool decoded = false;
    try {
        decoded = decodeInto(info, error, bytes, cancelled, maxBytes, image);
    } catch (...) {
        jpeg_destroy_decompress(&info); // the texels could not be had
        throw;
    }
    jpeg_destroy_decompress(&info);
    if (!decoded)
        return std::nullopt;
    return image;
}

} // namespace tav::brisel::Private
