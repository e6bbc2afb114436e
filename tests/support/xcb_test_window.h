#pragma once

#include "gpu_test_instance.h"
#include "image_comparison.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>

struct xcb_connection_t;

namespace OkrelTest {

// A mapped X window on the display DISPLAY names (the tests' Xvfb) with a Vulkan surface on a test
// instance that has the extensions of instanceOptions(). The instance must outlive the window.
class XcbTestWindow
{
public:
    // Throws std::runtime_error when the X server or the surface cannot be reached.
    XcbTestWindow(VkInstance instance, uint32_t width, uint32_t height);
    ~XcbTestWindow();

    XcbTestWindow(const XcbTestWindow &) = delete;
    XcbTestWindow &operator=(const XcbTestWindow &) = delete;

    static GpuTestInstanceOptions instanceOptions();

    VkSurfaceKHR vkSurface() const { return m_vkSurface; }

    // Each returns once the X server has applied the change.
    void resize(uint32_t width, uint32_t height);
    void minimize();
    void restore();
    void moveCursor(int16_t x, int16_t y);

    bool isViewable() const;
    // The pointer's position relative to the window, or nothing when the server does not answer.
    bool cursorPosition(int16_t &x, int16_t &y) const;
    // What the window shows, width x height from its top left corner, as the X server holds it;
    // empty when the server does not answer or its pixels are not 24-bit colour.
    Image contents(uint32_t width, uint32_t height) const;

private:
    void waitForServer() const;

    VkInstance m_vkInstance = VK_NULL_HANDLE;
    xcb_connection_t *m_connection = nullptr;
    uint32_t m_window = 0;
    VkSurfaceKHR m_vkSurface = VK_NULL_HANDLE;
};

} // namespace OkrelTest
