// The render window under Xvfb on lavapipe: adoption of Qt's instance, the surface on an X
// connection of its own or Qt's, the device choice, the size queries, the cursor position and the
// order of teardown.
#include "bridge_test_fixture.h"
#include "qt_message_capture.h"
#include "shell_test_fixture.h"

#include <log_capture.h>

#include <VelGpu/device.h>
#include <VelGpu/logger.h>

#include <QtCore/QProcess>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QtGui/QVulkanInstance>
#include <QtTest/QTest>
#include <QtWidgets/QDockWidget>

#include <cstdlib>
#include <stdexcept>

#include <xcb/xcb.h>

namespace OkrelTest {
namespace {

// Which device lavapipe is: the only driver the tests' loader sees.
constexpr const char *CpuDeviceLine = "No discrete or integrated GPU found; using the CPU device \"llvmpipe";

TEST(BriselWindowQtTest, AdoptsQtsInstanceAndMakesASurfaceOnItsOwnConnectionThatADevicePresentsTo)
{
    QtMessageCapture messages;
    LogCapture gpuLog({ VelGpu::Logger::logger() });
    auto bridge = makeValidatedBridge();
    ASSERT_NE(bridge->window(), nullptr);
    EXPECT_TRUE(bridge->hasOwnSurfaceConnection());
    EXPECT_EQ(bridge->window()->surfaceType(), QSurface::VulkanSurface);
    EXPECT_EQ(bridge->window()->vulkanInstance(), bridge->vulkanInstance());
    EXPECT_EQ(bridge->vulkanInstance()->apiVersion(), QVersionNumber(1, 2, 0));
    // The GPU layer names objects whenever the loader offers debug utilities: the instance has them.
    EXPECT_TRUE(bridge->vulkanInstance()->extensions().contains("VK_EXT_debug_utils"));
    EXPECT_TRUE(bridge->gpuInstance()->isValid());
    EXPECT_TRUE(bridge->surface()->isValid());
    // The same objects for the window's whole life.
    EXPECT_EQ(bridge->gpuInstance(), bridge->gpuInstance());
    EXPECT_EQ(bridge->surface(), bridge->surface());
    ASSERT_FALSE(bridge->gpuInstance()->adapters().empty());

    {
        // The GPU layer's default choice never takes lavapipe; the window falls back to it.
        VelGpu::Device device = bridge->createDevice();
        EXPECT_TRUE(device.isValid());
        ASSERT_NE(device.adapter(), nullptr);
        EXPECT_EQ(device.adapter()->properties().deviceType, VelGpu::AdapterDeviceType::Cpu);
        EXPECT_TRUE(device.adapter()->supportsPresentation(bridge->surface()->handle(), 0));
    }
    EXPECT_EQ(messages.count(QtInfoMsg, CpuDeviceLine), 1) << messages.text();
    EXPECT_EQ(messages.count(QtCriticalMsg, ""), 0) << messages.text();
    EXPECT_EQ(gpuLog.count("critical"), 0) << gpuLog.text();
}

// The display cannot be opened a second time: the window says so and draws on Qt's surface, which
// Qt destroys with the window (the validation layer would report it left or destroyed twice).
TEST(BriselWindowQtTest, FallsBackToQtsSurfaceWhenItsOwnConnectionCannotBeOpened)
{
    QtMessageCapture messages;
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    auto bridge = makeValidatedBridge();
    qputenv("DISPLAY", display);
    EXPECT_FALSE(bridge->hasOwnSurfaceConnection());
    EXPECT_EQ(messages.count(QtCriticalMsg, "Cannot open a connection of its own to the X display \":9999\""), 1)
            << messages.text();
    ASSERT_TRUE(bridge->surface()->isValid());
    VelGpu::Device device = bridge->createDevice();
    ASSERT_TRUE(device.isValid());
    EXPECT_TRUE(device.adapter()->supportsPresentation(bridge->surface()->handle(), 0));
}

TEST(BriselWindowQtTest, SizeQueriesSeeAResizeAtTheNextCallAndAMinimisedWindowAsEmpty)
{
    auto bridge = makeValidatedBridge();
    QWindow *window = bridge->window();
    window->resize(320, 200);
    window->show();
    ASSERT_TRUE(waitUntilExposed(window));
    VelGpu::Device device = bridge->createDevice();
    ASSERT_TRUE(device.isValid());
    const float ratio = bridge->devicePixelRatio();
    const auto pixels = [ratio](int logical) { return static_cast<uint32_t>(static_cast<float>(logical) * ratio); };

    EXPECT_EQ(bridge->width(), pixels(320));
    EXPECT_EQ(bridge->height(), pixels(200));
    EXPECT_EQ(bridge->surfaceRect(), (tav::brisel::SurfaceRect{ 0.0f, 0.0f, float(pixels(320)), float(pixels(200)) }));

    // The size follows the window's resize event.
    window->resize(500, 260);
    QTRY_COMPARE_WITH_TIMEOUT(bridge->width(), pixels(500), 5000);
    EXPECT_EQ(bridge->height(), pixels(260));
    EXPECT_EQ(bridge->surfaceRect(), (tav::brisel::SurfaceRect{ 0.0f, 0.0f, float(pixels(500)), float(pixels(260)) }));

    window->showMinimized();
    EXPECT_EQ(bridge->width(), 0u);
    EXPECT_EQ(bridge->height(), 0u);
    EXPECT_EQ(bridge->surfaceRect(), tav::brisel::SurfaceRect{});

    window->showNormal();
    EXPECT_EQ(bridge->width(), pixels(500));
}

// The number of requests sent on an X connection since the last call: each request takes the next
// sequence number, and the no-operation asked here takes one too.
class RequestCounter
{
public:
    explicit RequestCounter(xcb_connection_t *connection)
        : m_connection(connection)
        , m_last(xcb_no_operation(connection).sequence)
    {
    }
    unsigned requestsSince()
    {
        const unsigned now = xcb_no_operation(m_connection).sequence;
        const unsigned requests = now - m_last - 1;
        m_last = now;
        return requests;
    }

private:
    xcb_connection_t *m_connection;
    unsigned m_last;
};

// A frame asks the window its size several times and the pointer's position once: none of it goes
// to the X server, neither on Qt's connection nor on the surface's, whose round trips would hold
// the window's thread. The values follow the window's events all the same.
TEST(BriselWindowQtTest, SizeAndPointerFollowTheirEventsWithoutAskingTheXServer)
{
    auto bridge = makeValidatedBridge();
    ASSERT_TRUE(bridge->hasOwnSurfaceConnection());
    QWindow *window = bridge->window();
    window->setPosition(0, 0);
    window->resize(320, 200);
    window->show();
    ASSERT_TRUE(waitUntilExposed(window));
    VelGpu::Device device = bridge->createDevice();
    ASSERT_TRUE(device.isValid());
    const float ratio = bridge->devicePixelRatio();
    const auto pixels = [ratio](int logical) { return static_cast<uint32_t>(static_cast<float>(logical) * ratio); };
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    RequestCounter qtRequests(x11->connection());
    RequestCounter surfaceRequests(bridge->surfaceConnection());

    for (const QPoint local : { QPoint(10, 12), QPoint(231, 97) }) {
        QCursor::setPos(window->mapToGlobal(local));
        const glm::vec2 expected(float(local.x()) * ratio, float(local.y()) * ratio);
        QTRY_COMPARE_WITH_TIMEOUT(bridge->cursorPosition(), expected, 5000);
        qtRequests.requestsSince();
        surfaceRequests.requestsSince();
        for (int frame = 0; frame < 10; ++frame) {
            EXPECT_EQ(bridge->surfaceRect(), (tav::brisel::SurfaceRect{ 0.0f, 0.0f, float(pixels(320)), float(pixels(200)) }));
            EXPECT_EQ(bridge->width(), pixels(320));
            EXPECT_EQ(bridge->height(), pixels(200));
            EXPECT_EQ(bridge->cursorPosition(), expected);
            EXPECT_EQ(bridge->devicePixelRatio(), ratio);
        }
        EXPECT_EQ(qtRequests.requestsSince(), 0u);
        EXPECT_EQ(surfaceRequests.requestsSince(), 0u);
    }

    window->resize(400, 220);
    QTRY_COMPARE_WITH_TIMEOUT(bridge->width(), pixels(400), 5000);
    qtRequests.requestsSince();
    surfaceRequests.requestsSince();
    EXPECT_EQ(bridge->height(), pixels(220));
    EXPECT_EQ(qtRequests.requestsSince(), 0u);
    EXPECT_EQ(surfaceRequests.requestsSince(), 0u);
}

TEST(BriselWindowQtTest, SizeQueriesBeforeTheDeviceGiveEmpty)
{
    auto bridge = makeValidatedBridge();
    bridge->window()->resize(320, 200);
    EXPECT_EQ(bridge->width(), 0u);
    EXPECT_EQ(bridge->height(), 0u);
    EXPECT_EQ(bridge->surfaceRect(), tav::brisel::SurfaceRect{});
}

// The render window embedded in the main window, with the menu's dock moved to its left.
class EmbeddedBridgeTest : public ShellTest
{
protected:
    EmbeddedBridgeTest()
        : ShellTest()
    {
        window.setRenderWindow(bridge->window());
        window.addDockWidget(Qt::LeftDockWidgetArea, window.dock());
        window.resize(1200, 700);
        window.show();
    }

    std::unique_ptr<BriselWindowQt> bridge = makeValidatedBridge();
};

TEST_F(EmbeddedBridgeTest, CursorPositionIsTheWindowMappedPositionInDevicePixels)
{
    QWindow *renderWindow = bridge->window();
    ASSERT_TRUE(waitUntilExposed(renderWindow));
    // Right of the dock, the render window's frame does not start at the main window's origin.
    ASSERT_GT(renderWindow->geometry().x(), 0);

    const float ratio = static_cast<float>(qgetenv("QT_SCALE_FACTOR").isEmpty() ? 1.0 : qgetenv("QT_SCALE_FACTOR").toDouble());
    EXPECT_FLOAT_EQ(bridge->devicePixelRatio(), ratio);
    for (const QPoint local : { QPoint(10, 12), QPoint(0, 0), QPoint(231, 97) }) {
        QCursor::setPos(renderWindow->mapToGlobal(local));
        // Once the pointer's event has come.
        QTRY_COMPARE_WITH_TIMEOUT(bridge->cursorPosition(), glm::vec2(float(local.x()) * ratio, float(local.y()) * ratio),
                                  5000);
    }
}

TEST_F(EmbeddedBridgeTest, TeardownDestroysTheSurfaceAndQtsInstanceOnceAndKeepsTheWindowObject)
{
    ASSERT_TRUE(waitUntilExposed(bridge->window()));
    {
        VelGpu::Device device = bridge->createDevice();
        ASSERT_TRUE(device.isValid());
    }
    // As at the program's end: the bridge goes before the main window, which still holds the
    // render window's object and destroys it afterwards.
    QPointer<QWindow> renderWindow = bridge->window();
    bridge.reset();
    ASSERT_FALSE(renderWindow.isNull());
    EXPECT_EQ(renderWindow->handle(), nullptr);
    EXPECT_EQ(renderWindow->vulkanInstance(), nullptr);
    QCoreApplication::processEvents();
}

TEST(BriselWindowQtTest, AWindowNeverEmbeddedGoesWithTheBridge)
{
    auto bridge = makeValidatedBridge();
    QPointer<QWindow> window = bridge->window();
    window->show();
    ASSERT_TRUE(waitUntilExposed(window));
    bridge.reset();
    EXPECT_TRUE(window.isNull());
}

// Without a driver Qt cannot create its instance. Run in a process of its own whose loader is
// pointed at no driver; in this process the test starts that one and checks its result.
TEST(BriselWindowQtWithoutDriver, ThrowsAndLogsTheFailureAndLeaksNothing)
{
    if (qEnvironmentVariableIsSet("OKREL_WITHOUT_VULKAN_DRIVER")) {
        QtMessageCapture messages;
        try {
            BriselWindowQt bridge;
            ADD_FAILURE() << "the window was made without a driver";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "Failed to create QVulkanInstance");
        }
        EXPECT_EQ(messages.count(QtCriticalMsg, "Failed to create QVulkanInstance"), 1) << messages.text();
        return;
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OKREL_WITHOUT_VULKAN_DRIVER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VK_DRIVER_FILES"), QStringLiteral("/nonexistent/no_driver.json"));
    environment.insert(QStringLiteral("VK_ICD_FILENAMES"), QStringLiteral("/nonexistent/no_driver.json"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"),
                { QStringLiteral("--gtest_filter=BriselWindowQtWithoutDriver.ThrowsAndLogsTheFailureAndLeaksNothing") });
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    // LeakSanitizer makes the child fail when anything leaked.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
} // namespace OkrelTest
