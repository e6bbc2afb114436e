// Writes an X window's own pixels, its children of the same depth included, as a binary PPM (P6,
// maximum 255) to standard output, without grabbing the server. ImageMagick's import grabs the
// server for the whole of a capture (about 0.2 s for a 1920 x 1080 window under Xvfb), so a
// program's answer to a window manager's ping waits that long whatever the program does: checks of
// the window's answers cannot take their pictures that way.
//
//   okrel_capture_window <window id>     (decimal or 0x hexadecimal, as xdotool prints it)
//
// Exit code 0 with the image written; 1 when the window does not exist, is not wholly on the screen
// or the image cannot be read; 2 on bad use.

#include "window_protocols.h"

#include <xcb/xcb.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using OkrelE2e::Reply;

namespace {

struct Channel {
    uint32_t mask = 0;
    int shift = 0;

    explicit Channel(uint32_t channelMask)
        : mask(channelMask)
        , shift(std::countr_zero(channelMask))
    {
    }
    // Scaled to 8 bits; true colour visuals of X servers have 8 bits per channel.
    unsigned char of(uint32_t pixel) const
    {
        const uint32_t value = (pixel & mask) >> shift;
        const int bits = std::popcount(mask);
        return static_cast<unsigned char>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
    }
};

const xcb_visualtype_t *visualOf(const xcb_screen_t *screen, xcb_visualid_t id)
{
    for (xcb_depth_iterator_t depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth))
        for (xcb_visualtype_iterator_t visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual))
            if (visual.data->visual_id == id)
                return visual.data;
    return nullptr;
}

uint8_t bitsPerPixel(const xcb_setup_t *setup, uint8_t depth)
{
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
        if (format.data->depth == depth)
            return format.data->bits_per_pixel;
    return 0;
}

int fail(const char *program, const char *what)
{
    std::fprintf(stderr, "%s: %s\n", program, what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const xcb_window_t window = OkrelE2e::windowArgument(argc, argv);
    if (window == 0)
        return 2;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> owner(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return fail(argv[0], "cannot connect to the X server");
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;

    const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!geometry || !attributes)
        return fail(argv[0], "no such window");
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr));
    if (!origin)
        return fail(argv[0], "the window's position is unknown");
    const int x = origin->dst_x, y = origin->dst_y, width = geometry->width, height = geometry->height;
    if (x < 0 || y < 0 || x + width > screen->width_in_pixels || y + height > screen->height_in_pixels)
        return fail(argv[0], "the window is not wholly on the screen");

    // The window's own pixels, as import reads them: a window with an alpha channel shows on the
    // screen blended with what lies below, and its picture would depend on the server's compositing.
    const xcb_visualtype_t *visual = visualOf(screen, attributes->visual);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || bitsPerPixel(setup, geometry->depth) != 32
        || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return fail(argv[0], "the window's pixel format is not 32-bit true colour, least significant byte first");
    const Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), ~0u),
            nullptr));
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!image || static_cast<size_t>(xcb_get_image_data_length(image.get())) < pixelCount * 4)
        return fail(argv[0], "the server did not give the image");

    const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
    const uint8_t *data = xcb_get_image_data(image.get());
    std::vector<unsigned char> pixels(pixelCount * 3);
    for (size_t i = 0; i < pixelCount; ++i) {
        const uint32_t pixel = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16
                               | uint32_t(data[4 * i + 3]) << 24;
        pixels[3 * i] = red.of(pixel);
        pixels[3 * i + 1] = green.of(pixel);
        pixels[3 * i + 2] = blue.of(pixel);
    }
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (std::fwrite(header.data(), 1, header.size(), stdout) != header.size()
        || std::fwrite(pixels.data(), 1, pixels.size(), stdout) != pixels.size() || std::fflush(stdout) != 0)
        return fail(argv[0], "cannot write the image");
    return 0;
}
