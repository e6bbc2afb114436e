#include "xcb_brisel_window.h"

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>

#include <xcb/xcb.h>
#define VK_USE_PLATFORM_XCB_KHR
#include <vulkan/vulkan_xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace OkrelTest {

XcbBriselWindow::XcbBriselWindow(VkInstance instance, uint32_t width, uint32_t height)
    : m_vkInstance(instance)
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        throw std::runtime_error("XcbBriselWindow: cannot connect to the X server");
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(m_connection, m_window);
    waitForServer();

    VkXcbSurfaceCreateInfoKHR surfaceInfo{ VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR };
    surfaceInfo.connection = m_connection;
    surfaceInfo.window = m_window;
    if (vkCreateXcbSurfaceKHR(m_vkInstance, &surfaceInfo, nullptr, &m_vkSurface) != VK_SUCCESS) {
        xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
        throw std::runtime_error("XcbBriselWindow: cannot create a Vulkan surface");
    }
    m_api = std::make_unique<VelGpu::VulkanGraphicsApi>();
    m_gpuInstance = m_api->createInstanceFromExistingVkInstance(m_vkInstance);
    m_surface = m_api->createSurfaceFromExistingVkSurface(m_gpuInstance.handle(), m_vkSurface);
}

XcbBriselWindow::~XcbBriselWindow()
{
    // The GPU layer only adopted the instance and surface: its records go first, then the Vulkan
    // surface and the X window.
    m_surface = {};
    m_gpuInstance = {};
    m_api.reset();
    vkDestroySurfaceKHR(m_vkInstance, m_vkSurface, nullptr);
    xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
}

GpuTestInstanceOptions XcbBriselWindow::instanceOptions()
{
    GpuTestInstanceOptions options;
    options.extensions = { VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XCB_SURFACE_EXTENSION_NAME };
    return options;
}

void XcbBriselWindow::resize(uint32_t width, uint32_t height)
{
    const uint32_t values[] = { width, height };
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    waitForServer();
}

void XcbBriselWindow::minimize()
{
    // Xvfb runs no window manager to iconify a window; unmapping is what iconifying does to it.
    xcb_unmap_window(m_connection, m_window);
    waitForServer();
}

void XcbBriselWindow::restore()
{
    xcb_map_window(m_connection, m_window);
    waitForServer();
}

void XcbBriselWindow::moveCursor(int16_t x, int16_t y)
{
    xcb_warp_pointer(m_connection, XCB_NONE, m_window, 0, 0, 0, 0, x, y);
    waitForServer();
}

uint32_t XcbBriselWindow::width() const
{
    return currentExtent().width;
}

uint32_t XcbBriselWindow::height() const
{
    return currentExtent().height;
}

tav::brisel::SurfaceRect XcbBriselWindow::surfaceRect() const
{
    const VelGpu::Extent2D extent = currentExtent();
    return { 0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height) };
}

glm::vec2 XcbBriselWindow::cursorPosition() const
{
    xcb_query_pointer_reply_t *reply =
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_window), nullptr);
    if (!reply)
        return glm::vec2(0.0f);
    const glm::vec2 position(reply->win_x, reply->win_y);
    std::free(reply);
    return position;
}

VelGpu::Device XcbBriselWindow::createDevice()
{
    VelGpu::AdapterAndDevice result = m_gpuInstance.createDefaultDevice(m_surface, VelGpu::AdapterDeviceType::Cpu);
    m_adapter = result.adapter;
    return std::move(result.device);
}

VelGpu::Extent2D XcbBriselWindow::currentExtent() const
{
    if (!m_adapter)
        return {};
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, m_window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable)
        return {};
    return m_adapter->swapchainProperties(m_surface.handle()).capabilities.currentExtent;
}

void XcbBriselWindow::waitForServer() const
{
    // A round trip: every request sent before it has been applied when the reply arrives.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace OkrelTest
