#pragma once

#include "gpu_test_instance.h"
#include "xcb_test_window.h"

#include <renderer/brisel/brisel_window.h>

#include <VelGpu/instance.h>
#include <VelGpu/surface.h>

#include <cstdint>
#include <memory>

namespace VelGpu {
class Adapter;
class VulkanGraphicsApi;
} // namespace VelGpu

namespace OkrelTest {

// A render window backed by an X window on the display DISPLAY names (the tests' Xvfb), with a
// real Vulkan surface on a test instance, handed to the GPU layer as the shell hands over its
// window's. Its device is made on the CPU adapter, lavapipe. Sizes come from the surface, asked
// anew at every call; an unmapped window counts as minimised and reports 0 by 0.
//
// The instance needs the extensions of instanceOptions() and must outlive the window; every
// device made from the window must be destroyed before the window.
class XcbBriselWindow : public tav::brisel::BriselWindow
{
public:
    // Throws std::runtime_error when the X server or the surface cannot be reached.
    XcbBriselWindow(VkInstance instance, uint32_t width, uint32_t height);
    ~XcbBriselWindow() override;

    static GpuTestInstanceOptions instanceOptions() { return XcbTestWindow::instanceOptions(); }

    // Each returns once the X server has applied the change.
    void resize(uint32_t width, uint32_t height) { m_window.resize(width, height); }
    void minimize() { m_window.minimize(); }
    void restore() { m_window.restore(); }
    void moveCursor(int16_t x, int16_t y) { m_window.moveCursor(x, y); }
    // What the window shows, as the X server holds it.
    Image contents() const { return m_window.contents(width(), height()); }

    uint32_t width() const override;
    uint32_t height() const override;
    tav::brisel::SurfaceRect surfaceRect() const override;
    glm::vec2 cursorPosition() const override;
    float devicePixelRatio() const override { return 1.0f; }
    VelGpu::Instance *gpuInstance() override { return &m_gpuInstance; }
    VelGpu::Surface *surface() override { return &m_surface; }
    VelGpu::Device createDevice() override;

private:
    VelGpu::Extent2D currentExtent() const;

    XcbTestWindow m_window; // first in, last out: the GPU layer's records of its surface go before it
    std::unique_ptr<VelGpu::VulkanGraphicsApi> m_api;
    VelGpu::Instance m_gpuInstance;
    VelGpu::Surface m_surface;
    VelGpu::Adapter *m_adapter = nullptr; // of the device made last
};

} // namespace OkrelTest
