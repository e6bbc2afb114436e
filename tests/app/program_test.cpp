// The whole program in this process, as main builds it: its application object, names and settings
// format, the main window with the render window in it and the real renderer on lavapipe, run in the
// build folder where the program's shaders, images and "config.json" are; and the executable itself
// on a machine without a Vulkan driver.
#include "controller_test_support.h"

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/brisel_window_qt.h>
#include <app/configuration_file.h>
#include <app/main_window.h>
#include <app/program.h>
#include <app/renderer_initializer.h>
#include <app/side_menu.h>

#include <controllers/camera_controller.h>
#include <controllers/scene_controller.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtQuick/QQuickView>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace OkrelTest {
namespace {

TEST(ProgramSceneGraphBackend, IsVulkanUnlessTheEnvironmentAlreadyChoseOne)
{
    const QByteArray saved = qgetenv("QSG_RHI_BACKEND");
    const bool wasSet = qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    qputenv("QSG_RHI_BACKEND", "opengl");
    tav::qt::chooseSceneGraphBackend();
    EXPECT_EQ(qgetenv("QSG_RHI_BACKEND"), "opengl");
    qunsetenv("QSG_RHI_BACKEND");
    tav::qt::chooseSceneGraphBackend();
    EXPECT_EQ(qgetenv("QSG_RHI_BACKEND"), "vulkan");
    if (wasSet)
        qputenv("QSG_RHI_BACKEND", saved);
    else
        qunsetenv("QSG_RHI_BACKEND");
}

// The program as main starts it, in the build folder, with a private settings folder.
class ProgramTest : public testing::Test
{
protected:
    ProgramTest()
    {
        EXPECT_EQ(chdir(TAV_RUN_FOLDER), 0);
        qunsetenv("QSG_RHI_BACKEND");
        program = tav::qt::startProgram(argc, argv);
    }

    // Runs Qt's loop, the frame pump with it, until the condition holds or some seconds have passed.
    static bool processUntil(const std::function<bool()> &condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    static inline int argc = 1;
    static inline char name[] = "OkrelSkelvor";
    static inline char *argv[] = { name, nullptr };
    SettingsSandbox sandbox;
    std::unique_ptr<tav::qt::Program> program;
};

TEST_F(ProgramTest, StartsWithItsFirstFrameBeforeTheLoopAndEndsCleanlyWhenTheMainWindowCloses)
{
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->application && program->mainWindow && program->window && program->initializer);

    EXPECT_EQ(qgetenv("QSG_RHI_BACKEND"), "vulkan");
    EXPECT_EQ(QCoreApplication::instance(), program->application.get());
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Mervane"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Okrel_Skelvor"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(QGuiApplication::highDpiScaleFactorRoundingPolicy(), Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    EXPECT_EQ(QSettings::defaultFormat(), QSettings::IniFormat);
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    EXPECT_EQ(program->title, QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"));

    tav::qt::MainWindow &mainWindow = *program->mainWindow;
    EXPECT_EQ(mainWindow.windowTitle(), QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"));
    EXPECT_EQ(mainWindow.size(), QSize(1920, 1080));
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(mainWindow.renderWindow(), program->window->window());

    BriselRendererQt *renderer = program->initializer->renderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->window(), program->window->window());
    // The scene's first frame ran while the initializer was built, before the loop.
    const uint64_t firstFrames = renderer->aspectEngine().frameCount();
    EXPECT_GE(firstFrames, 1u);

    // The window closes while the pump keeps frames in flight (each tick asks for one, as a change
    // would); the renderer goes with it, at once, unless the GPU still draws a frame a while after
    // the close: it is then left for the end of the process, which does not wait for the frame.
    uint64_t framesAtClose = 0;
    bool rendererGoneAtClose = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        BriselRendererQt *current = program->initializer->renderer();
        if (current)
            current->aspectEngine().requestFrame();
        if (!current || current->aspectEngine().frameCount() < firstFrames + 10)
            return;
        framesAtClose = current->aspectEngine().frameCount();
        watch.stop();
        mainWindow.close();
        rendererGoneAtClose = program->initializer->renderer() == nullptr;
    });
    watch.start();
    // A loop that never reaches the frames ends with a code of its own.
    QTimer::singleShot(120000, [] { QCoreApplication::exit(7); });

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_GE(framesAtClose, firstFrames + 10);
    const bool leftDrawing = program->initializer->rendererLeftDrawing();
    EXPECT_TRUE(rendererGoneAtClose || leftDrawing);
    EXPECT_EQ(program->initializer->renderer() == nullptr, !leftDrawing);

    // The menu stays usable until teardown; nothing it changes reaches the renderer any more.
    CameraController *camera = mainWindow.sideMenu()->cameraController();
    camera->setFov(camera->fov() + 5.0f);
    camera->setFocusDistance(40.0f);
    QCoreApplication::processEvents();

    // What main tears down after the loop, in reverse order; AddressSanitizer checks every step.
    program.reset();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// Images reach the clipboard at the size the renderer's capture has; the dock shows the side menu,
// drawn beside the window's thread.
TEST_F(ProgramTest, F12PutsTheCaptureOnTheClipboardAndTheDockShowsTheMenu)
{
    ASSERT_TRUE(program);
    BriselRendererQt *renderer = program->initializer->renderer();
    ASSERT_NE(renderer, nullptr);
    QSize captured;
    renderer->screenshot([&](const unsigned char *, unsigned int width, unsigned int height) {
        captured = QSize(int(width), int(height));
    });
    ASSERT_TRUE(processUntil([&] { return captured.isValid(); }));

    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QWindow *renderWindow = program->window->window();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QCoreApplication::sendEvent(renderWindow, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F12, Qt::NoModifier);
    QCoreApplication::sendEvent(renderWindow, &release);
    ASSERT_TRUE(processUntil([&] { return !clipboard->image().isNull(); }));
    EXPECT_EQ(clipboard->image().size(), captured);

    // The menu's window is shown in the dock: its grab holds text and controls, not one flat colour.
    tav::qt::SideMenu &menu = *program->mainWindow->sideMenu();
    EXPECT_TRUE(program->mainWindow->dock()->isVisible());
    EXPECT_TRUE(program->mainWindow->dock()->isAncestorOf(menu.viewContainer()));
    EXPECT_TRUE(menu.view()->isExposed());
    const auto drawnPixels = [&] {
        const QImage image = menu.view()->grabWindow().convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            return 0;
        const QRgb background = image.pixel(0, 0);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += image.pixel(x, y) != background;
        return drawn;
    };
    EXPECT_TRUE(processUntil([&] { return drawnPixels() > 2000; })) << drawnPixels();

    // Qt Quick draws the menu on a render thread of its own: its drawing never holds the window's.
    std::atomic<QThread *> drawingThread = nullptr;
    QQuickWindow *menuWindow = menu.view();
    const QMetaObject::Connection watching = QObject::connect(menuWindow, &QQuickWindow::afterRendering, menuWindow,
            [&drawingThread] { drawingThread = QThread::currentThread(); }, Qt::DirectConnection);
    menuWindow->update();
    EXPECT_TRUE(processUntil([&] { return drawingThread != nullptr; }));
    QObject::disconnect(watching);
    EXPECT_NE(drawingThread.load(), QCoreApplication::instance()->thread());

    program->mainWindow->close();
    EXPECT_EQ(program->initializer->renderer() == nullptr, !program->initializer->rendererLeftDrawing());
}

// A termination signal quits the loop as closing the main window does, and the teardown writes the
// settings file with a change made just before it, which the file would otherwise only get once the
// changes had settled.
TEST_F(ProgramTest, ATerminationSignalQuitsTheLoopAndTheTeardownWritesTheLatestSettings)
{
    ASSERT_TRUE(program);
    tav::qt::quitOnTerminationSignals();
    program->mainWindow->sideMenu()->cameraController()->setPopOut(37.0f);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    // A loop that the signal does not end ends with a code of its own.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
    program.reset();
    EXPECT_TRUE(sandbox.fileText().contains(QStringLiteral("pop_out=37"))) << sandbox.fileText().toStdString();
}

// Watches the main window's first show event: records the root folder the side menu's browser has
// then, and, when asked, closes the window at once (the close is posted from the show event, before
// start-up wires the renderer to it). Installed on the application object from its constructor.
class MainWindowShowWatch : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *mainWindow = qobject_cast<tav::qt::MainWindow *>(watched);
        if (event->type() == QEvent::Show && mainWindow && armed) {
            armed = false;
            rootFolderWhenShown = mainWindow->sideMenu()->sceneController()->rootFolder();
            if (closeWhenShown)
                QMetaObject::invokeMethod(mainWindow, &QWidget::close, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

    // Starts the program with the watch armed.
    static std::unique_ptr<tav::qt::Program> startWatched(bool close)
    {
        EXPECT_EQ(chdir(TAV_RUN_FOLDER), 0);
        qunsetenv("QSG_RHI_BACKEND");
        // Called from the application object's constructor, once it is the instance.
        static bool routineAdded = false;
        if (!routineAdded)
            qAddPreRoutine([] {
                if (!armed)
                    return;
                auto *filter = new MainWindowShowWatch;
                filter->setParent(QCoreApplication::instance());
                QCoreApplication::instance()->installEventFilter(filter);
            });
        routineAdded = true;
        armed = true;
        closeWhenShown = close;
        rootFolderWhenShown = QUrl();
        static int argc = 1;
        static char name[] = "OkrelSkelvor";
        static char *argv[] = { name, nullptr };
        return tav::qt::startProgram(argc, argv);
    }

    static inline bool armed = false;
    static inline bool closeWhenShown = false;
    static inline QUrl rootFolderWhenShown;
};

// A window closed while start-up waits for the side menu's first drawing ends the program as the
// user asked: no renderer is made for it, and main leaves without entering the loop.
TEST(ProgramClosedDuringStartUp, MakesNoRendererAndLeavesTheLoopOut)
{
    SettingsSandbox sandbox;
    std::unique_ptr<tav::qt::Program> program = MainWindowShowWatch::startWatched(true);
    EXPECT_FALSE(MainWindowShowWatch::armed);
    ASSERT_TRUE(program && program->mainWindow);
    EXPECT_FALSE(program->mainWindow->isVisible());
    EXPECT_EQ(program->initializer, nullptr);
    program.reset();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// The browser lists the configured root folder from the window's first showing on: no other folder,
// and no empty list, is shown or takes clicks while start-up builds the renderer.
TEST(ProgramStartUp, TheBrowserHasTheConfiguredRootFolderWhenTheWindowIsFirstShown)
{
    SettingsSandbox sandbox;
    ASSERT_EQ(chdir(TAV_RUN_FOLDER), 0);
    const std::optional<tav::qt::ConfigurationFile> configuration =
            tav::qt::readConfigurationFile(QStringLiteral("config.json"));
    ASSERT_TRUE(configuration);
    const QUrl configured = QUrl::fromLocalFile(configuration->rootFolder);
    ASSERT_FALSE(configured.isEmpty());

    std::unique_ptr<tav::qt::Program> program = MainWindowShowWatch::startWatched(false);
    EXPECT_FALSE(MainWindowShowWatch::armed);
    ASSERT_TRUE(program && program->initializer);
    EXPECT_EQ(MainWindowShowWatch::rootFolderWhenShown.toString().toStdString(), configured.toString().toStdString());
    EXPECT_EQ(program->mainWindow->sideMenu()->sceneController()->rootFolder().toString().toStdString(),
              configured.toString().toStdString());
    program->mainWindow->close();
    program.reset();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// Run with the loader pointed at no driver, the executable reports why it cannot start and ends
// with 1, after tearing down what it had built (LeakSanitizer would fail it otherwise).
// Its messages name their level in the form of the program's loggers, whatever form the
// environment asks of Qt's.
TEST(ProgramWithoutDriver, LogsTheFailureAtCriticalLevelAndExitsWithOne)
{
    int argc = 1;
    static char name[] = "ProgramTests";
    char *argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());

    struct Form
    {
        const char *pattern;
        const char *line;
    };
    for (const Form &form : { Form{ "%{type}: %{message}", "] [qt] [critical] Okrel Skelvor could not start: " },
                              Form{ nullptr, "] [qt] [critical] Okrel Skelvor could not start: " } }) {
        SCOPED_TRACE(form.pattern ? form.pattern : "the program's own form");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VK_DRIVER_FILES"), QStringLiteral("/nonexistent/no_driver.json"));
        environment.insert(QStringLiteral("VK_ICD_FILENAMES"), QStringLiteral("/nonexistent/no_driver.json"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
        environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        if (form.pattern)
            environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QString::fromLatin1(form.pattern));
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(QStringLiteral(TAV_RUN_FOLDER));
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(OKREL_PROGRAM_EXECUTABLE), {});
        ASSERT_TRUE(child.waitForFinished(120000));
        const std::string output = "\n" + child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 1) << output;
        EXPECT_NE(output.find(std::string(form.line) + "Failed to create QVulkanInstance"), std::string::npos)
                << output;
    }
}

} // namespace
} // namespace OkrelTest
