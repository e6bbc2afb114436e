/*
 * Drives one X window over its own xcb connection and gives it a Vulkan surface. Calls that change
 * the window queue a request and then wait in waitForServer(), so a later query or a Vulkan call
 * sees the result. Calls that read send a request, block for its reply and free it, and a missing
 * reply becomes false or an empty image.
 */
#include "xcb_test_window.h"

#include <xcb/xcb.h>
#define VK_USE_PLATFORM_XCB_KHR
#include <vulkan/vulkan_xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace OkrelTest {

XcbTestWindow::XcbTestWindow(VkInstance instance, uint32_t width, uint32_t height)
    : m_vkInstance(instance)
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        // xcb_connect returns a connection object even on failure, and it still has to be
        // released.
        xcb_disconnect(m_connection);
        throw std::runtime_error("XcbTestWindow: cannot connect to the X server");
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(m_connection, m_window);
    // Requests sit in xcb's buffer until flushed; this makes sure the window exists on the server
    // before the surface is created on it.
    waitForServer();

    VkXcbSurfaceCreateInfoKHR surfaceInfo{ VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR };
    surfaceInfo.connection = m_connection;
    surfaceInfo.window = m_window;
    if (vkCreateXcbSurfaceKHR(m_vkInstance, &surfaceInfo, nullptr, &m_vkSurface) != VK_SUCCESS) {
        // The destructor does not run when the constructor throws, so the window and connection
        // are released by hand.
        xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
        throw std::runtime_error("XcbTestWindow: cannot create a Vulkan surface");
    }
}

XcbTestWindow::~XcbTestWindow()
{
    // The surface refers to both the window and the connection, so it goes first.
    vkDestroySurfaceKHR(m_vkInstance, m_vkSurface, nullptr);
    xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
}

GpuTestInstanceOptions XcbTestWindow::instanceOptions()
{
    GpuTestInstanceOptions options;
    options.extensions = { VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XCB_SURFACE_EXTENSION_NAME };
    return options;
}

void XcbTestWindow::resize(uint32_t width, uint32_t height)
{
    // The server reads the values in the order of the mask bits, lowest first: width, then height.
    const uint32_t values[] = { width, height };
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    waitForServer();
}

void XcbTestWindow::minimize()
{
    // Xvfb runs no window manager to iconify a window; unmapping is what iconifying does to it.
    xcb_unmap_window(m_connection, m_window);
    waitForServer();
}

void XcbTestWindow::restore()
{
    xcb_map_window(m_connection, m_window);
    waitForServer();
}

void XcbTestWindow::moveCursor(int16_t x, int16_t y)
{
    // With no source window the move is unconditional, and x and y count from the window's top
    // left corner.
    xcb_warp_pointer(m_connection, XCB_NONE, m_window, 0, 0, 0, 0, x, y);
    waitForServer();
}

bool XcbTestWindow::isViewable() const
{
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // Replies are malloc'ed and belong to the caller; free accepts the null of a failed request.
    std::free(attributes);
    return viewable;
}

bool XcbTestWindow::cursorPosition(int16_t &x, int16_t &y) const
{
    xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_window), nullptr);
    if (!reply)
        return false;
    // A pointer left of or above the window gives negative values here.
    x = reply->win_x;
    y = reply->win_y;
    std::free(reply);
    return true;
}

Image XcbTestWindow::contents(uint32_t width, uint32_t height) const
{
    Image image;
    // The server refuses the request when the window is not viewable or the area reaches outside
    // it, which ends as an empty image.
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, 0, 0, uint16_t(width), uint16_t(height),
                          ~0u),
            nullptr);
    if (!reply)
        return image;
    // Xvfb's default visual: 24 bits of colour in 32-bit pixels, blue in the lowest byte.
    const uint8_t *data = xcb_get_image_data(reply);
    const size_t length = size_t(xcb_get_image_data_length(reply));
    // Widening before multiplying keeps the product from overflowing 32 bits; 640 by 480 needs
    // 1228800 bytes.
    if (reply->depth == 24 && length >= size_t(width) * height * 4) {
        image.width = width;
        image.height = height;
        image.pixels.resize(size_t(width) * height);
        // Bytes 10, 20, 30, 0 become red 30, green 20, blue 10; the fourth byte carries no colour,
        // so alpha is set to opaque.
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = { data[i * 4 + 2], data[i * 4 + 1], data[i * 4], 255 };
    }
    std::free(reply);
    return image;
}

void XcbTestWindow::waitForServer() const
{
    // A round trip: every request sent before it has been applied when the reply arrives.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace OkrelTest
