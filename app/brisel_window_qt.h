#pragma once

#include <renderer/brisel/brisel_window.h>

#include <VelGpu/handle.h>
#include <VelGpu/instance.h>
#include <VelGpu/surface.h>

#include <QtCore/QByteArrayList>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QWindow>

#include <memory>
#include <optional>

class QVulkanInstance;
struct xcb_connection_t;

namespace VelGpu {
class VulkanGraphicsApi;
}

// The render window of the program: a Qt window with a Vulkan surface. Qt creates the instance,
// which the GPU layer adopts without owning it. On X the surface is made on an X connection of the
// window's own, which the driver's swapchain writes whole pictures to: on Qt's connection, each
// call Qt makes on the window's thread would wait while a picture goes out. The GPU layer owns that
// surface; elsewhere, or when the display cannot be reached, Qt makes the surface and the GPU layer
// borrows it. Created before the renderer and destroyed after it; the renderer's device (with its
// swapchain) must be gone first.
class BriselWindowQt : public tav::brisel::BriselWindow
{
public:
    // Qt's instance asks for Vulkan 1.2 with the given layers (the tests' validation layer). Throws
    // std::runtime_error when the instance cannot be created.
    explicit BriselWindowQt(const QByteArrayList &layers = {});
    // The GPU layer's records go with the surface they own, then the surface's X connection, then
    // the native window with any surface Qt made, then Qt's instance. The window object stays for
    // its owner, the main window's container.
    ~BriselWindowQt() override;
    BriselWindowQt(const BriselWindowQt &) = delete;
    BriselWindowQt &operator=(const BriselWindowQt &) = delete;

    // The render window, for the main window to embed.
    QWindow *window() const { return m_window.data(); }
    QVulkanInstance *vulkanInstance() const { return m_vulkanInstance.get(); }
    // Whether the surface is made on an X connection of the window's own rather than by Qt.
    bool hasOwnSurfaceConnection() const { return m_surfaceConnection != nullptr; }
    // That connection, which the driver asks the window's size on; null without one.
    xcb_connection_t *surfaceConnection() const { return m_surfaceConnection.get(); }

    // The size the window's last resize event gave it: a frame asks the size and the pointer
    // several times, and each question to the X server or the driver (which asks the server) would
    // hold the window's thread for a round trip. A minimised window, or no device yet, gives 0 by 0.
    uint32_t width() const override;
    uint32_t height() const override;
    tav::brisel::SurfaceRect surfaceRect() const override;
    // Where the window's last mouse event put the pointer, in device pixels; once it has left the
    // window, where it was when it left. Before any event, asked of the X server once.
    glm::vec2 cursorPosition() const override;
    float devicePixelRatio() const override;
    VelGpu::Instance *gpuInstance() override { return &m_gpuInstance; }
    VelGpu::Surface *surface() override { return &m_surface; }
    // On the GPU layer's default adapter, or on a CPU device when the machine has no GPU.
    VelGpu::Device createDevice() override;

private:
    struct XConnectionClose {
        void operator()(xcb_connection_t *connection) const;
    };
    // Adopts a surface made on a connection of the window's own; false when it cannot be made.
    bool adoptSurfaceOnOwnConnection();

    struct Extent {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    Extent currentExtent() const;
    bool isMinimized() const;
    // Keeps the pointer's position from the render window's mouse events.
    class PointerWatcher;

    std::unique_ptr<QVulkanInstance> m_vulkanInstance;
    QPointer<QWindow> m_window;
    // Outlives the surface made on it and every swapchain of that surface.
    std::unique_ptr<xcb_connection_t, XConnectionClose> m_surfaceConnection;
    std::unique_ptr<VelGpu::VulkanGraphicsApi> m_api;
    VelGpu::Instance m_gpuInstance;
    VelGpu::Surface m_surface;
    VelGpu::Handle<VelGpu::Device_t> m_device;
    std::unique_ptr<QObject> m_pointerWatcher;
    // In the window's own (device-independent) pixels; none before the first event.
    mutable std::optional<QPointF> m_pointer;
};
