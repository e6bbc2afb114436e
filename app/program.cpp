#include <app/program.h>

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/brisel_window_qt.h>
#include <app/main_window.h>
#include <app/process_heap.h>
#include <app/renderer_initializer.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QSettings>
#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>

#include <cerrno>
#include <csignal>
#include <exception>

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

} // namespace

Program::Program() = default;

Program::~Program()
{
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
    program->mainWindow->show();
    program->initializer = std::make_unique<ProgramInitializer>(program->mainWindow.get(), program->window.get());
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
    keepFreedHeap();
    std::unique_ptr<Program> program;
    try {
        program = startProgram(argc, argv);
    } catch (const std::exception &error) {
        qCritical().nospace() << "Okrel Skelvor could not start: " << error.what();
        return 1;
    }
    quitOnTerminationSignals();
    return QApplication::exec();
}

} // namespace tav::qt
