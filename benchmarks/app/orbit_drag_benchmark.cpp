// One move of a left drag over a model, as the window event watcher announces it: the renderer
// initializer's mouse handler turns it into an orbit of the program camera, whose view notification
// reaches the renderer and the 3D mouse. Against the camera's orbit called directly with the same
// angles, with the same notification handlers.
#include "shell_benchmark_support.h"

#include <app/main_window.h>
#include <app/renderer_initializer.h>
#include <app/side_menu.h>
#include <app/window_event_watcher.h>

#include <controllers/scene_controller.h>
#include <navigation/spacemouse.h>
#include <renderer/brisel/renderer_callback.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace {

using OkrelBenchmark::Clock;
using OkrelBenchmark::secondsBetween;

using OkrelBenchmark::BenchmarkWindow;

// A model at (0, 0, 1) with the 3D cursor on it, so that the drag orbits about a point.
class CountingRenderer : public OkrelBenchmark::CountingRenderer
{
public:
    using OkrelBenchmark::CountingRenderer::CountingRenderer;
    glm::vec3 cursorPosition() const { return glm::vec3(0.0f, 0.0f, 1.0f); }
    glm::vec3 sceneCenter() const { return glm::vec3(0.0f, 0.0f, 1.0f); }
};

using Initializer = tav::qt::RendererInitializer<BenchmarkWindow, CountingRenderer>;

// The main window with its side menu on the offscreen platform, the settings in a folder of the
// benchmark's own, and a left drag over a model begun: the button is down and the first move made.
struct Shell
{
    Shell()
    {
        window.setRenderWindow(renderWindow);
        renderWindow->resize(800, 600);
        initializer = std::make_unique<Initializer>(
                &window, &benchmarkWindow, [](tav::StereoCamera *programCamera, std::shared_ptr<tav::ModelNavParameters> parameters) {
                    return std::make_unique<tav::Spacemouse>(programCamera, std::move(parameters));
                });
        window.sideMenu()->sceneController()->setIsModel(true);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(400, 300), QPointF(400, 300), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        Q_EMIT initializer->watcher()->mouseEvent(&press);
        Q_EMIT initializer->watcher()->mouseEvent(&left);
    }

    tav::qt::MainWindow window{ QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"), QSize(1920, 1080) };
    QWindow *renderWindow = new QWindow;
    BenchmarkWindow benchmarkWindow{ renderWindow };
    std::unique_ptr<Initializer> initializer;
    // The drag goes 40 pixels right and back: half a radian of yaw each way.
    QMouseEvent left{ QEvent::MouseMove, QPointF(400, 300), QPointF(400, 300), Qt::NoButton, Qt::LeftButton, Qt::NoModifier };
    QMouseEvent right{ QEvent::MouseMove, QPointF(440, 300), QPointF(440, 300), Qt::NoButton, Qt::LeftButton, Qt::NoModifier };
};

// Made once and kept to the end of the process: the application's post routines run at exit.
Shell &shell()
{
    static QTemporaryDir settingsFolder;
    static Shell *made = nullptr;
    if (!made) {
        OkrelBenchmark::startOffscreenApplication(settingsFolder.path());
        // No configuration file of the working folder decides the mappings.
        QDir::setCurrent(settingsFolder.path());
        made = new Shell;
    }
    return *made;
}

void OrbitDragMove(benchmark::State &state)
{
    Shell &s = shell();
    const int viewsBefore = s.initializer->renderer()->views;
    bool toRight = true;
    for (auto _ : state) {
        QMouseEvent *move = toRight ? &s.right : &s.left;
        const Clock::time_point start = Clock::now();
        Q_EMIT s.initializer->watcher()->mouseEvent(move);
        const Clock::time_point stop = Clock::now();
        state.SetIterationTime(secondsBetween(start, stop));
        toRight = !toRight;
    }
    // Each orbit notifies once per camera property it changes.
    if (s.initializer->renderer()->views - viewsBefore < int(state.iterations()))
        state.SkipWithError("A move did not reach the renderer");
}

void OrbitDragMove_Reference(benchmark::State &state)
{
    Shell &s = shell();
    tav::OrbitalStereoCamera &camera = s.initializer->camera();
    const int viewsBefore = s.initializer->renderer()->views;
    bool toRight = true;
    for (auto _ : state) {
        const float yaw = toRight ? 0.5f : -0.5f;
        const Clock::time_point start = Clock::now();
        camera.orbit(yaw, 0.0f);
        const Clock::time_point stop = Clock::now();
        state.SetIterationTime(secondsBetween(start, stop));
        toRight = !toRight;
    }
    if (s.initializer->renderer()->views - viewsBefore < int(state.iterations()))
        state.SkipWithError("An orbit did not reach the renderer");
}

} // namespace

BENCHMARK(OrbitDragMove)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(OrbitDragMove_Reference)->UseManualTime()->Unit(benchmark::kNanosecond);
