/*
 * Presents an X test window to the renderer through its window interface. The constructor wraps
 * the existing Vulkan instance and surface for the GPU layer, and createDevice() then records the
 * adapter. Both sizes and the surface rectangle go through currentExtent(), which needs that
 * adapter, so they are zero until a device has been made.
 */
#include "xcb_brisel_window.h"

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>

namespace OkrelTest {

XcbBriselWindow::XcbBriselWindow(VkInstance instance, uint32_t width, uint32_t height)
    : m_window(instance, width, height)
{
    m_api = std::make_unique<VelGpu::VulkanGraphicsApi>();
    m_gpuInstance = m_api->createInstanceFromExistingVkInstance(instance);
    m_surface = m_api->createSurfaceFromExistingVkSurface(m_gpuInstance.handle(), m_window.vkSurface());
}

XcbBriselWindow::~XcbBriselWindow()
{
    // The GPU layer only adopted the instance and surface: its records go first, then the Vulkan
    // surface and the X window with m_window.
    m_surface = {};
    m_gpuInstance = {};
    m_api.reset();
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
    int16_t x = 0;
    int16_t y = 0;
    if (!m_window.cursorPosition(x, y))
        return glm::vec2(0.0f);
    return glm::vec2(x, y);
}

VelGpu::Device XcbBriselWindow::createDevice()
{
    VelGpu::AdapterAndDevice result = m_gpuInstance.createDefaultDevice(m_surface, VelGpu::AdapterDeviceType::Cpu);
    m_adapter = result.adapter;
    // The device is a member of a local, which a plain return would copy rather than move.
    return std::move(result.device);
}

VelGpu::Extent2D XcbBriselWindow::currentExtent() const
{
    // Unmapping leaves an X window's geometry as it was, so the map state is what makes a
    // minimised window 0 by 0.
    if (!m_adapter || !m_window.isViewable())
        return {};
    return m_adapter->swapchainProperties(m_surface.handle()).capabilities.currentExtent;
}

} // namespace OkrelTest
