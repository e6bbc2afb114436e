// A change of the focus distance as the side menu's slider makes it: the camera controller's setter
// announces it, the renderer initializer turns the percent into a world distance on the program
// camera, and the camera's view notification reaches the renderer and the 3D mouse. Against the same
// camera change set directly, with the same notification handlers.
//
// FocusDistanceThroughShell times the shell's part alone: from the controller's announcement until
// the initializer's handler has returned. The rest of the setter, the controller's settings
// change, is its counter setter_us; the reference makes the same change between its steps, untimed.
#include "shell_benchmark_support.h"

#include <app/main_window.h>
#include <app/renderer_initializer.h>
#include <app/side_menu.h>

#include <controllers/camera_controller.h>
#include <navigation/spacemouse.h>
#include <renderer/brisel/renderer_callback.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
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
using OkrelBenchmark::CountingRenderer;

using Initializer = tav::qt::RendererInitializer<BenchmarkWindow, CountingRenderer>;

// The main window with the side menu and its controllers on the offscreen platform, the settings in
// a folder of the benchmark's own, and the initializer between two clock readings on the
// controller's focus signal: one connected before the initializer's handler, one after it.
struct Shell
{
    Shell()
    {
        camera = window.sideMenu()->cameraController();
        // Only the focus: with the eye distance tied to it, each step would change that too.
        camera->setSeparationBasedOnFocusDistance(false);
        window.setRenderWindow(renderWindow);
        renderWindow->resize(800, 600);
        QObject::connect(camera, &CameraController::focusDistanceChanged, camera, [this] { start = Clock::now(); },
                         Qt::DirectConnection);
        initializer = std::make_unique<Initializer>(
                &window, &benchmarkWindow, [](tav::StereoCamera *programCamera, std::shared_ptr<tav::ModelNavParameters> parameters) {
                    return std::make_unique<tav::Spacemouse>(programCamera, std::move(parameters));
                });
        QObject::connect(camera, &CameraController::focusDistanceChanged, camera, [this] { stop = Clock::now(); },
                         Qt::DirectConnection);
    }

    tav::qt::MainWindow window{ QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"), QSize(1920, 1080) };
    QWindow *renderWindow = new QWindow;
    BenchmarkWindow benchmarkWindow{ renderWindow };
    CameraController *camera = nullptr;
    // A camera controller of its own, connected to nothing.
    CameraController spare;
    std::unique_ptr<Initializer> initializer;
    Clock::time_point start;
    Clock::time_point stop;
};

Shell &shell()
{
    return OkrelBenchmark::madeOnce<Shell>();
}

void FocusDistanceThroughShell(benchmark::State &state)
{
    Shell &s = shell();
    // Every step is a change: the first one leaves 10 %.
    s.camera->setFocusDistance(10.0f);
    const int viewsBefore = s.initializer->renderer()->views;
    double setterSeconds = 0.0;
    bool high = true;
    for (auto _ : state) {
        const Clock::time_point before = Clock::now();
        s.camera->setFocusDistance(high ? 20.0f : 10.0f);
        const Clock::time_point after = Clock::now();
        const double shellSeconds = secondsBetween(s.start, s.stop);
        state.SetIterationTime(shellSeconds);
        setterSeconds += secondsBetween(before, after) - shellSeconds;
        high = !high;
    }
    // The rest of the setter, its settings change almost all of it.
    state.counters["setter_us"] = benchmark::Counter(setterSeconds * 1e6, benchmark::Counter::kAvgIterations);
    if (s.initializer->renderer()->views - viewsBefore != int(state.iterations()))
        state.SkipWithError("A focus change did not reach the renderer");
}

void FocusDistanceThroughShell_Reference(benchmark::State &state)
{
    Shell &s = shell();
    tav::OrbitalStereoCamera &camera = s.initializer->camera();
    // The world distances of 10 % and 20 % between the default planes.
    const float low = 0.1f + 999.9f * 0.1f;
    const float highDistance = 0.1f + 999.9f * 0.2f;
    camera.focusDistance.set(low);
    s.spare.setFocusDistance(10.0f);
    const int viewsBefore = s.initializer->renderer()->views;
    bool high = true;
    for (auto _ : state) {
        // The same settings change as the shell's steps have around them, left out of the time.
        s.spare.setFocusDistance(high ? 20.0f : 10.0f);
        const Clock::time_point start = Clock::now();
        camera.focusDistance.set(high ? highDistance : low);
        const Clock::time_point stop = Clock::now();
        state.SetIterationTime(secondsBetween(start, stop));
        high = !high;
    }
    if (s.initializer->renderer()->views - viewsBefore != int(state.iterations()))
        state.SkipWithError("A focus change did not reach the renderer");
}

} // namespace

// The count of steps is fixed: the settings file is written once they settle, at the end.
BENCHMARK(FocusDistanceThroughShell)->UseManualTime()->Iterations(2000)->Unit(benchmark::kNanosecond);
BENCHMARK(FocusDistanceThroughShell_Reference)->UseManualTime()->Iterations(2000)->Unit(benchmark::kNanosecond);
