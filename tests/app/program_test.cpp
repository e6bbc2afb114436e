// The whole program in this process, as main builds it: its application object, names and settings
// format, the main window with the render window in it and the real renderer on lavapipe, run in the
// build folder where the program's shaders, images and "config.json" are; and the executable itself
// on a machine without a Vulkan driver.
#include "controller_test_support.h"

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/brisel_window_qt.h>
#include <app/main_window.h>
#include <app/program.h>
#include <app/renderer_initializer.h>
#include <app/side_menu.h>

#include <controllers/camera_controller.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(Program, StartsWithItsFirstFrameBeforeTheLoopAndEndsCleanlyWhenTheMainWindowCloses)
{
    ASSERT_EQ(chdir(TAV_RUN_FOLDER), 0);
    SettingsSandbox sandbox;
    qunsetenv("QSG_RHI_BACKEND");
    static int argc = 1;
    static char name[] = "OkrelSkelvor";
    static char *argv[] = { name, nullptr };
    std::unique_ptr<tav::qt::Program> program = tav::qt::startProgram(argc, argv);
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

    // The window closes while the pump keeps frames in flight; the renderer goes with it, at once.
    uint64_t framesAtClose = 0;
    bool rendererGoneAtClose = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        BriselRendererQt *current = program->initializer->renderer();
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
    EXPECT_TRUE(rendererGoneAtClose);
    EXPECT_EQ(program->initializer->renderer(), nullptr);

    // The menu stays usable until teardown; nothing it changes reaches the renderer any more.
    CameraController *camera = mainWindow.sideMenu()->cameraController();
    camera->setFov(camera->fov() + 5.0f);
    camera->setFocusDistance(40.0f);
    QCoreApplication::processEvents();

    // What main tears down after the loop, in reverse order; AddressSanitizer checks every step.
    program.reset();
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// Run with the loader pointed at no driver, the executable reports why it cannot start and ends
// with 1, after tearing down what it had built (LeakSanitizer would fail it otherwise).
TEST(ProgramWithoutDriver, LogsTheFailureAtCriticalLevelAndExitsWithOne)
{
    int argc = 1;
    static char name[] = "ProgramTests";
    char *argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VK_DRIVER_FILES"), QStringLiteral("/nonexistent/no_driver.json"));
    environment.insert(QStringLiteral("VK_ICD_FILENAMES"), QStringLiteral("/nonexistent/no_driver.json"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(QStringLiteral(TAV_RUN_FOLDER));
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(OKREL_PROGRAM_EXECUTABLE), {});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 1) << output;
    EXPECT_NE(output.find("critical: Okrel Skelvor could not start: Failed to create QVulkanInstance"), std::string::npos)
            << output;
}

} // namespace
} // namespace OkrelTest
