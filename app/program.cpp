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
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>

#include <exception>

// The image bundle (icon, logos, cursor images) lives in a static library; the linker keeps it only
// when something refers to its initializer. At global scope, where the bundle's initializer is.
static void registerImageResources()
{
    Q_INIT_RESOURCE(images);
}

namespace tav::qt {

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
    return QApplication::exec();
}

} // namespace tav::qt
