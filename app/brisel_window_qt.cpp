#include <app/brisel_window_qt.h>

#include <app/device_choice.h>

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_instance.h>

#include <QtCore/QStandardPaths>
#include <QtCore/QVersionNumber>
#include <QtCore/QtDebug>
#include <QtGui/QCursor>
#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QVulkanInstance>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <xcb/xcb.h>
// Needs xcb's types, declared above.
#include <vulkan/vulkan_xcb.h>

namespace {

constexpr const char *InstanceFailure = "Failed to create QVulkanInstance";

} // namespace

class BriselWindowQt::PointerWatcher : public QObject
{
public:
    explicit PointerWatcher(BriselWindowQt &bridge)
        : m_bridge(bridge)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            m_bridge.m_pointer = static_cast<const QMouseEvent *>(event)->position();
            break;
        case QEvent::Wheel:
            // A wheel turned over the window tells where the pointer is, as a move does.
            m_bridge.m_pointer = static_cast<const QWheelEvent *>(event)->position();
            break;
        case QEvent::Enter:
            m_bridge.m_pointer = static_cast<const QEnterEvent *>(event)->position();
            break;
        case QEvent::Leave:
            // No event tells where the pointer goes outside the window: asked once, as it leaves.
            m_bridge.m_pointer = m_bridge.m_window->mapFromGlobal(QCursor::pos()).toPointF();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    BriselWindowQt &m_bridge;
};

BriselWindowQt::BriselWindowQt(const QByteArrayList &layers)
    : m_vulkanInstance(std::make_unique<QVulkanInstance>())
    , m_window(new QWindow)
{
    m_vulkanInstance->setApiVersion(QVersionNumber(1, 2, 0));
    m_vulkanInstance->setLayers(layers);
    // The GPU layer names its objects and labels its commands whenever the loader offers debug
    // utilities, and cannot see what an adopted instance enabled: the instance enables them then.
    if (m_vulkanInstance->supportedExtensions().contains(QByteArrayLiteral("VK_EXT_debug_utils")))
        m_vulkanInstance->setExtensions({ QByteArrayLiteral("VK_EXT_debug_utils") });
    if (!m_vulkanInstance->create()) {
        delete m_window.data();
        qCritical() << InstanceFailure;
        throw std::runtime_error(InstanceFailure);
    }

    m_window->setSurfaceType(QSurface::VulkanSurface);
    m_window->setVulkanInstance(m_vulkanInstance.get());
    m_window->create();
    m_pointerWatcher = std::make_unique<PointerWatcher>(*this);
    m_window->installEventFilter(m_pointerWatcher.get());

    m_api = std::make_unique<VelGpu::VulkanGraphicsApi>();
    m_gpuInstance = m_api->createInstanceFromExistingVkInstance(m_vulkanInstance->vkInstance());
    if (!adoptSurfaceOnOwnConnection())
        m_surface = m_api->createSurfaceFromExistingVkSurface(m_gpuInstance.handle(),
                                                              QVulkanInstance::surfaceForWindow(m_window));
}

void BriselWindowQt::XConnectionClose::operator()(xcb_connection_t *connection) const
{
    xcb_disconnect(connection);
}

bool BriselWindowQt::adoptSurfaceOnOwnConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    // The display Qt opened, unless Qt was given another one on its command line.
    m_surfaceConnection.reset(xcb_connect(nullptr, nullptr));
    if (const int error = xcb_connection_has_error(m_surfaceConnection.get())) {
        qCritical().nospace() << "Cannot open a connection of its own to the X display " << qgetenv("DISPLAY")
                              << " for the render window (xcb error " << error
                              << "); it draws through Qt's connection, whose calls then wait while each "
                                 "picture is sent";
        m_surfaceConnection.reset();
        return false;
    }
    // A display other than Qt's would not know the window.
    const xcb_window_t window = static_cast<xcb_window_t>(m_window->winId());
    xcb_generic_error_t *geometryError = nullptr;
    std::free(xcb_get_geometry_reply(m_surfaceConnection.get(), xcb_get_geometry(m_surfaceConnection.get(), window),
                                     &geometryError));
    if (geometryError) {
        std::free(geometryError);
        qCritical().nospace() << "The X display " << qgetenv("DISPLAY") << " does not know the render window, which "
                              << "Qt made on another display; it draws through Qt's connection";
        m_surfaceConnection.reset();
        return false;
    }
    const auto createXcbSurface = reinterpret_cast<PFN_vkCreateXcbSurfaceKHR>(
            m_vulkanInstance->getInstanceProcAddr("vkCreateXcbSurfaceKHR"));
    VkXcbSurfaceCreateInfoKHR info{ VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR };
    info.connection = m_surfaceConnection.get();
    info.window = window;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    const VkResult result = createXcbSurface
            ? createXcbSurface(m_vulkanInstance->vkInstance(), &info, nullptr, &surface)
            : VK_ERROR_EXTENSION_NOT_PRESENT;
    if (result != VK_SUCCESS) {
        qCritical() << "Cannot make the render window's surface on a connection of its own, error" << result
                    << "; it draws through Qt's connection";
        m_surfaceConnection.reset();
        return false;
    }
    m_surface = m_api->createSurfaceFromExistingVkSurface(m_gpuInstance.handle(), surface,
                                                          VelGpu::VulkanGraphicsApi::SurfaceOwnership::Owned);
    return true;
}

BriselWindowQt::~BriselWindowQt()
{
    if (m_window)
        m_window->removeEventFilter(m_pointerWatcher.get());
    m_pointerWatcher.reset();
    m_surface = {};
    m_gpuInstance = {};
    m_api.reset();
    m_surfaceConnection.reset();
    // Qt destroys a window's Vulkan surface with its native window, through the window's instance.
    // The window object outlives the bridge in its container, so its native window goes now, while
    // the instance still exists; a window nobody took over goes altogether.
    if (m_window) {
        if (m_window->QObject::parent()) {
            m_window->destroy();
            m_window->setVulkanInstance(nullptr);
        } else {
            delete m_window.data();
        }
    }
    m_vulkanInstance.reset();
}

uint32_t BriselWindowQt::width() const
{
    return currentExtent().width;
}

uint32_t BriselWindowQt::height() const
{
    return currentExtent().height;
}

tav::brisel::SurfaceRect BriselWindowQt::surfaceRect() const
{
    const Extent extent = currentExtent();
    return { 0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height) };
}

glm::vec2 BriselWindowQt::cursorPosition() const
{
    // Mapping from global coordinates already gives window-local ones, whatever the frame's origin.
    if (!m_pointer)
        m_pointer = m_window->mapFromGlobal(QCursor::pos()).toPointF();
    // Whole pixels, as the X server reports the pointer.
    const QPoint position = m_pointer->toPoint();
    const float ratio = devicePixelRatio();
    return glm::vec2(static_cast<float>(position.x()) * ratio, static_cast<float>(position.y()) * ratio);
}

float BriselWindowQt::devicePixelRatio() const
{
    const QScreen *screen = m_window->screen();
    return screen ? static_cast<float>(screen->devicePixelRatio()) : 1.0f;
}

VelGpu::Device BriselWindowQt::createDevice()
{
    std::vector<tav::qt::AdapterSummary> summaries;
    for (const VelGpu::Adapter *adapter : m_gpuInstance.adapters())
        summaries.push_back({ adapter->properties().deviceType, adapter->properties().deviceName });
    // Kept in the user's cache folder, so that the next run makes its pipelines from it.
    const QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const std::string pipelineCacheFile =
            cacheFolder.isEmpty() ? std::string() : (cacheFolder + QStringLiteral("/pipeline_cache")).toStdString();
    VelGpu::AdapterAndDevice result =
            m_gpuInstance.createDefaultDevice(m_surface, tav::qt::chooseAdapterType(summaries), pipelineCacheFile);
    m_device = result.device.handle();
    return std::move(result.device);
}

BriselWindowQt::Extent BriselWindowQt::currentExtent() const
{
    if (!m_device.isValid() || isMinimized())
        return {};
    // Qt keeps the size from the window's configure events; in device pixels, as the surface has it.
    const QSize size = m_window->size() * m_window->devicePixelRatio();
    return { static_cast<uint32_t>(std::max(size.width(), 0)), static_cast<uint32_t>(std::max(size.height(), 0)) };
}

bool BriselWindowQt::isMinimized() const
{
    // A minimised top-level keeps its size on X; the embedded render window is minimised with it.
    const QWindow *topLevel = m_window;
    while (topLevel->parent())
        topLevel = topLevel->parent();
    return topLevel->windowStates().testFlag(Qt::WindowMinimized);
}
