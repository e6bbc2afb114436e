#include <app/program.h>

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/brisel_window_qt.h>
#include <app/configuration_file.h>
#include <app/main_window.h>
#include <app/process_end.h>
#include <app/process_heap.h>
#include <app/program_log.h>
#include <app/renderer_initializer.h>
#include <app/side_menu.h>

#include <controllers/scene_controller.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QSettings>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtQuick/QQuickView>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

// The image bundle (icon, logos, cursor images) lives in a static library; the linker keeps it only
// when something refers to its initializer. At global scope, where the bundle's initializer is.
static void registerImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace tav::qt {
namespace {

// The signal handler writes to the pipe's second descriptor; the event loop reads the first.
int terminationPipe[2] = { -1, -1 };

void writeTermination(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe holds a request already.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

// The longest start-up waits for the side menu's first drawing.
constexpr int SideMenuWaitMilliseconds = 1000;

// Runs Qt's loop until the side menu has been drawn once, the main window was closed, or the wait
// is over. The renderer's device and its first frame take seconds on a CPU device: made after the
// menu's drawing, they no longer keep the window without its controls.
std::optional<std::chrono::steady_clock::time_point> waitForSideMenu(MainWindow &mainWindow)
{
    QQuickWindow *menu = mainWindow.sideMenu()->view();
    // Qt Quick ends the menu's frames on its render thread: the time is taken there, and the loop
    // quits through a queued call, which goes with the loop should the wait end first. The time's
    // holder outlives the wait, in case a frame ends on the render thread while it returns.
    struct FirstDrawing {
        std::mutex mutex;
        std::optional<std::chrono::steady_clock::time_point> time;
    };
    auto first = std::make_shared<FirstDrawing>();
    QEventLoop loop;
    const QMetaObject::Connection timing = QObject::connect(menu, &QQuickWindow::afterFrameEnd, menu, [first] {
        const std::lock_guard lock(first->mutex);
        if (!first->time)
            first->time = std::chrono::steady_clock::now();
    }, Qt::DirectConnection);
    QObject::connect(menu, &QQuickWindow::afterFrameEnd, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &loop, &QEventLoop::quit);
    QTimer::singleShot(SideMenuWaitMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(timing);
    const std::lock_guard lock(first->mutex);
    return first->time;
}

} // namespace

Program::Program() = default;

Program::~Program()
{
    // Qt Quick's render thread and its device end before the renderer and its Vulkan instance.
    if (mainWindow)
        mainWindow->sideMenu()->closeView();
    initializer.reset();
    window.reset();
    mainWindow.reset();
    title.clear();
    application.reset();
}

void chooseSceneGraphBackend()
{
    if (!qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        qputenv("QSG_RHI_BACKEND", "vulkan");
}

std::unique_ptr<Program> startProgram(int &argc, char **argv)
{
    registerImageResources();
    chooseSceneGraphBackend();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    auto program = std::make_unique<Program>();
    program->application = std::make_unique<BriselGuiApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Mervane"));
    QCoreApplication::setApplicationName(QStringLiteral("Okrel_Skelvor"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.ico")));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    program->title = QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10");
    program->mainWindow = std::make_unique<MainWindow>(program->title, QSize(1920, 1080));
    program->window = std::make_unique<BriselWindowQt>();
    program->mainWindow->setRenderWindow(program->window->window());
    // Read from the working directory, where the program is started. The browser lists the
    // configured folder from its first drawing on: a click on a row the user sees opens that row.
    const std::optional<ConfigurationFile> configuration = readConfigurationFile(QStringLiteral("config.json"));
    program->mainWindow->sideMenu()->sceneController()->setRootFolder(
            QUrl::fromLocalFile(browserRootFolder(configuration)));
    program->mainWindow->show();
    program->sideMenuDrawn = waitForSideMenu(*program->mainWindow);
    // Closed before its controls were wired: the program ends as it would have with them.
    if (!program->mainWindow->isVisible())
        return program;
    program->initializer =
            std::make_unique<ProgramInitializer>(program->mainWindow.get(), program->window.get(), configuration);
    return program;
}

void quitOnTerminationSignals()
{
    if (terminationPipe[0] < 0 && ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "Termination signals will end the program without its teardown: no pipe for them";
        return;
    }
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = writeTermination;
    sigemptyset(&action.sa_mask);
    // The handler goes after one signal: should the event loop be held, the next one ends the
    // process at once, as before.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        sigaction(number, &action, nullptr);
}

int runProgram(int &argc, char **argv)
{
    // Outlives the program: its teardown still logs.
    const ProgramLog programLog;
    std::unique_ptr<HeapWarming> warming;
    std::unique_ptr<Program> program;
    try {
        warming = std::make_unique<HeapWarming>(keepFreedHeap() ? WarmedHeapBytes : 0);
        program = startProgram(argc, argv);
    } catch (const std::exception &error) {
        qCritical().nospace() << "Okrel Skelvor could not start: " << error.what();
        return 1;
    }
    if (!program->initializer)
        return 0;
    quitOnTerminationSignals();
    const int exitCode = QApplication::exec();
    // The renderer the close left while the GPU drew, or one still there after a termination
    // signal, may have a frame that the GPU draws for seconds yet: the teardown would wait for it.
    if (const BriselRendererQt *renderer = program->initializer->renderer()) {
        const auto bound = program->initializer->rendererLeftDrawing() ? std::chrono::milliseconds(0) : CloseFrameWait;
        if (!renderer->framesDrawnWithin(bound))
            endProcessWhileDrawing(exitCode);
    }
    return exitCode;
}

} // namespace tav::qt
