#pragma once

#include <QtCore/QString>

#include <chrono>
#include <memory>
#include <optional>

class BriselGuiApplication;
class BriselRendererQt;
class BriselWindowQt;

namespace tav::qt {

class MainWindow;
template<typename Window, typename Renderer>
class RendererInitializer;
using ProgramInitializer = RendererInitializer<BriselWindowQt, BriselRendererQt>;

// Everything the program consists of, in the order it is built. Destroyed in the reverse order:
// the initializer (the renderer has normally gone already with the main window), the render
// window's Vulkan objects, the main window with the menu, the title, and last the application.
struct Program {
    Program();
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    std::unique_ptr<BriselGuiApplication> application;
    QString title;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<BriselWindowQt> window;
    std::unique_ptr<ProgramInitializer> initializer;
    // When the side menu's first drawing ended, while start-up waited for it; none when the wait
    // ran out first.
    std::optional<std::chrono::steady_clock::time_point> sideMenuDrawn;
};

// Qt Quick draws the side menu on Vulkan, unless the environment already chose a backend.
void chooseSceneGraphBackend();

// Builds the program up to its event loop: the application object with its names and settings
// format, the main window, the render window in it, the configuration file read ("config.json" in
// the working directory) and the browser set to its root folder, the window shown, Qt's loop run
// until the side menu is drawn (at most a second), and the initializer, whose constructor runs the
// scene's first frame; no initializer when the main window was closed before it. argc must outlive
// the program. Throws what a step throws; what was built by then is torn down in reverse order
// before the exception leaves.
std::unique_ptr<Program> startProgram(int &argc, char **argv);

// A termination signal (SIGTERM, SIGINT, SIGHUP) asks the event loop to quit, as closing the main
// window does, so that the teardown writes what the user set; a second one ends the process at once.
// Needs the application object.
void quitOnTerminationSignals();

// The process entry: the program's log (app/program_log.h), the heap setting, start-up and the
// event loop. Returns the event loop's exit code, 0 when the main window was closed during start-up,
// or 1 after logging a start-up failure at critical level. Termination signals quit the loop.
int runProgram(int &argc, char **argv);

} // namespace tav::qt
