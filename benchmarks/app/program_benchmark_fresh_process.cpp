// The program in a process of its own, as a user meets it: the benchmark starts itself again (one
// process per repetition), and that process builds the whole program as main does (main window,
// side menu, render window, initializer) on the benchmark's display, in the build folder.
// Its main window is larger than the in-process scene's render window, and the render view beside
// the side menu draws each eye at its own size (printed once per run, in device pixels): every
// reference here draws at that size, learnt from the first process started (from one process
// opening a one-triangle model when a reference runs first), so both sides draw as many pixels.
//
// OpenToFirstFrameAgainstF3d: the whole process, from its start to the end of the first frame
// showing the million-triangle GLB, which it opens as soon as its start-up returns, against the f3d
// viewer's whole process rendering the same file into an image of one eye's size (goal: at most
// 1.0x; f3d draws one view where the program draws two). Both keep their caches (XDG_CACHE_HOME) in
// a private folder that one untimed run of each filled first: a user who has run them before.
// Counter menu_s: from the start to the side menu's first drawing. Its parts: startup_s, from the
// start to the open (start-up's return, the first frame of the background included); load_ms, the
// import; shown_s, from the import's hand-over to the end of the model's first frame (its buffers'
// memory, its drawing); drawn, the frames drawn from the open on, the model's included (1 when
// nothing but the model's frame is drawn while it loads).
// FirstOpenColdCaches: the same with an empty cache folder for every process of both, the first run
// on the machine: the program's pipeline cache and the driver's shader cache start empty.
// FirstOpenInFreshProcess: the process starts with nothing open, waits until its side menu is drawn
// and its first frames are over (a quarter of a second without a frame), then opens the GLB; from
// the load request to the end of the first frame showing it, against Assimp's import of the file
// plus one raw stereo frame (two views, the program's samples) of that eye size (goal: at most
// 1.5x). Counter menu_s: from the start to the side menu's first drawing with nothing open (goal:
// at most 1.5 s). FirstOpenObjInFreshProcess: the same with the OBJ form of the model.
// Counters: load_ms, the load request to the import's hand-over; frames, the frames until the model
// was shown; cpu_s, the processor time of the whole process.
#include "program_benchmark_processes.h"
#include "program_benchmark_scene.h"

#include <app/brisel_renderer_qt.h>
#include <app/main_window.h>
#include <app/process_heap.h>
#include <app/program.h>
#include <app/renderer_initializer.h>
#include <app/side_menu.h>

#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/renderer.h>
#include <VelGpu/device.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtQuick/QQuickView>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace OkrelBenchmark;

// Set in the started process beside the model to open: the file its times go to, and whether it
// opens the model at once ("start") or once its start-up is over ("idle").
constexpr const char *ResultVariable = "OKREL_FIRST_OPEN_RESULT";
constexpr const char *WhenVariable = "OKREL_FIRST_OPEN_WHEN";
constexpr const char *ChildBenchmark = "FirstOpenChild";

enum class OpenWhen { AtStart, WhenIdle };

long long steadyNanoseconds(Clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

Clock::time_point fromSteadyNanoseconds(long long nanoseconds)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

// The started processes' cache and settings folders, beside the models, emptied.
std::filesystem::path emptyHome(const std::string &name)
{
    return emptiedFolder(millionTriangleFile().parent_path() / name);
}

struct FreshRun {
    double total = 0; // from the process's start, or from the load request, to the model's first frame
    double menu = 0; // from the process's start to the side menu's first drawing
    double startup = 0; // from the process's start to the load request
    double load = 0;
    double shown = 0; // from the hand-over to the model's first frame
    double cpu = 0;
    int frames = 0;
    int drawn = 0;
};

struct EyeSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// What the started process writes: steady-clock times in nanoseconds and the frame count.
struct ChildTimes {
    long long menuDrawn = 0;
    long long loadRequested = 0;
    long long loadHandedOver = 0;
    long long modelDrawn = 0;
    int frames = 0;
    int drawn = 0; // frames submitted from the load request on
    EyeSize eye; // in the render view, in device pixels
};

// The program's process draws each eye at the size its window leaves the render view, not at the
// in-process scene's; its references draw at this size, learnt from the first process started.
std::optional<EyeSize> programEyeSize;

std::optional<FreshRun> runFresh(const std::filesystem::path &model, const std::filesystem::path &cacheHome,
                                 OpenWhen when)
{
    const std::filesystem::path result = cacheHome.parent_path() / (cacheHome.filename().string() + ".result");
    std::filesystem::remove(result);
    const std::filesystem::path configHome = emptyHome("config_home");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> variables{
        "XDG_CACHE_HOME=" + cacheHome.string(),
        "XDG_CONFIG_HOME=" + configHome.string(),
        std::string(FirstOpenModelVariable) + "=" + model.string(),
        std::string(ResultVariable) + "=" + result.string(),
        std::string(WhenVariable) + "=" + (when == OpenWhen::AtStart ? "start" : "idle"),
    };
    const Clock::time_point start = Clock::now();
    const std::optional<ProcessRun> run =
            runProcess({ self, std::string("--benchmark_filter=^") + ChildBenchmark + "/" }, environmentWith(variables));
    if (!run || !run->succeeded)
        return std::nullopt;
    ChildTimes times;
    std::ifstream in(result);
    if (!(in >> times.menuDrawn >> times.loadRequested >> times.loadHandedOver >> times.modelDrawn >> times.frames
             >> times.drawn >> times.eye.width >> times.eye.height))
        return std::nullopt;
    if (!programEyeSize) {
        programEyeSize = times.eye;
        std::printf("The program's process draws each eye at %u x %u\n", times.eye.width, times.eye.height);
        std::fflush(stdout);
    }
    const auto since = [](Clock::time_point from, long long to) {
        return std::chrono::duration<double>(fromSteadyNanoseconds(to) - from).count();
    };
    FreshRun fresh;
    const Clock::time_point requested = fromSteadyNanoseconds(times.loadRequested);
    fresh.total = when == OpenWhen::AtStart ? since(start, times.modelDrawn) : since(requested, times.modelDrawn);
    fresh.menu = times.menuDrawn > 0 ? since(start, times.menuDrawn) : 0.0;
    fresh.startup = since(start, times.loadRequested);
    fresh.load = since(requested, times.loadHandedOver);
    fresh.shown = since(fromSteadyNanoseconds(times.loadHandedOver), times.modelDrawn);
    fresh.cpu = run->cpuSeconds;
    fresh.frames = times.frames;
    fresh.drawn = times.drawn;
    return fresh;
}

void measureFresh(benchmark::State &state, const std::filesystem::path &model, OpenWhen when, bool coldCaches)
{
    if (when == OpenWhen::AtStart && f3dPath().empty()) {
        state.SkipWithError(NoF3d);
        return;
    }
    startApplication(); // the display the processes draw on
    std::filesystem::path cacheHome = emptyHome("cache_home");
    if (!coldCaches && !runFresh(model, cacheHome, when)) {
        state.SkipWithError("the program's process drew no frame showing the model");
        return;
    }
    for (auto _ : state) {
        if (coldCaches)
            cacheHome = emptyHome("cache_home");
        const std::optional<FreshRun> run = runFresh(model, cacheHome, when);
        if (!run) {
            state.SkipWithError("the program's process drew no frame showing the model");
            return;
        }
        state.SetIterationTime(run->total);
        state.counters["menu_s"] = run->menu;
        if (when == OpenWhen::AtStart)
            state.counters["startup_s"] = run->startup;
        state.counters["load_ms"] = run->load * 1000.0;
        state.counters["shown_s"] = run->shown;
        state.counters["frames"] = run->frames;
        state.counters["drawn"] = run->drawn;
        state.counters["cpu_s"] = run->cpu;
    }
}

// The size the program's process draws each eye at: from the first process started, or from one
// process opening the one-triangle model when no benchmark has started one yet. Skips the benchmark
// with a message when that process drew nothing.
std::optional<EyeSize> eyeSizeOfProgram(benchmark::State &state)
{
    if (!programEyeSize) {
        startApplication();
        runFresh(oneTriangleFile(), emptyHome("cache_home"), OpenWhen::AtStart);
    }
    if (!programEyeSize)
        state.SkipWithError("the program's process drew no frame, so its view's size is unknown");
    return programEyeSize;
}

void measureF3dAtProgramSize(benchmark::State &state, F3dCaches caches)
{
    if (const std::optional<EyeSize> size = eyeSizeOfProgram(state))
        measureF3d(state, millionTriangleFile(), caches, int(size->width), int(size->height));
}

void measureImportAndRawFrameAtProgramSize(benchmark::State &state, const std::filesystem::path &model)
{
    if (const std::optional<EyeSize> size = eyeSizeOfProgram(state))
        measureImportAndRawFrame(state, model, rawDraw(size->width, size->height));
}

void OpenToFirstFrameAgainstF3d(benchmark::State &state)
{
    measureFresh(state, millionTriangleFile(), OpenWhen::AtStart, false);
}

void OpenToFirstFrameAgainstF3d_Reference(benchmark::State &state)
{
    measureF3dAtProgramSize(state, F3dCaches::Kept);
}

void FirstOpenColdCaches(benchmark::State &state)
{
    measureFresh(state, millionTriangleFile(), OpenWhen::AtStart, true);
}

void FirstOpenColdCaches_Reference(benchmark::State &state)
{
    measureF3dAtProgramSize(state, F3dCaches::EmptyEachRun);
}

void FirstOpenInFreshProcess(benchmark::State &state)
{
    measureFresh(state, millionTriangleFile(), OpenWhen::WhenIdle, false);
}

void FirstOpenInFreshProcess_Reference(benchmark::State &state)
{
    measureImportAndRawFrameAtProgramSize(state, millionTriangleFile());
}

void FirstOpenObjInFreshProcess(benchmark::State &state)
{
    measureFresh(state, millionTriangleObjFile(), OpenWhen::WhenIdle, false);
}

void FirstOpenObjInFreshProcess_Reference(benchmark::State &state)
{
    measureImportAndRawFrameAtProgramSize(state, millionTriangleObjFile());
}

// Runs Qt's loop, the program's frame pump with it, until the condition holds; false after a minute.
// The loop sleeps between events: Qt's processEvents with a time limit never waits for one, and its
// spinning took a core from lavapipe's threads. What the condition reads changes only in events; the
// timer wakes the loop now and then so that the minute is kept without any.
bool processUntil(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(100);
    while (!condition()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Start-up returns with its first frame still drawn on lavapipe's queue, and the window's exposure
// asks for more: runs Qt's loop until a quarter of a second passes without a frame, the last one
// drawn and shown. False after a minute.
bool waitForFirstFrames(BriselRendererQt &renderer)
{
    QElapsedTimer clock;
    clock.start();
    for (uint64_t frames = 0; frames == 0 || frames != renderer.aspectEngine().frameCount();) {
        if (clock.elapsed() > 60000)
            return false;
        frames = renderer.aspectEngine().frameCount();
        renderer.renderAspect()->renderer()->device()->waitUntilIdle();
        if (!processUntil([&] { return renderer.presentDrawnFrame(); }))
            return false;
        QEventLoop quiet;
        QTimer::singleShot(250, &quiet, &QEventLoop::quit);
        quiet.exec();
    }
    return true;
}

// In the started process: the program as main builds it, then one open of the model.
void FirstOpenChild(benchmark::State &state)
{
    const std::string model = std::getenv(FirstOpenModelVariable);
    const std::string result = std::getenv(ResultVariable);
    const bool atStart = std::string(std::getenv(WhenVariable)) == "start";
    for (auto _ : state) {
    }
    // The program runs in the build folder, where its shaders, images and "config.json" are.
    if (chdir(std::filesystem::read_symlink("/proc/self/exe").parent_path().c_str()) != 0) {
        state.SkipWithError("cannot enter the build folder");
        return;
    }
    const tav::qt::HeapWarming warming(tav::qt::keepFreedHeap() ? tav::qt::WarmedHeapBytes : 0);
    static int argc = 1;
    static char name[] = "OkrelSkelvor";
    static char *argv[] = { name, nullptr };
    ChildTimes times;
    std::unique_ptr<tav::qt::Program> program = tav::qt::startProgram(argc, argv);
    // Start-up draws the menu before it builds the renderer; otherwise its first drawing comes later.
    if (program->sideMenuDrawn)
        times.menuDrawn = steadyNanoseconds(*program->sideMenuDrawn);
    // Qt Quick ends the menu's frames on its render thread.
    auto menuDrawn = std::make_shared<std::atomic<uint64_t>>(times.menuDrawn);
    QQuickWindow *menu = program->mainWindow->sideMenu()->view();
    QObject::connect(menu, &QQuickWindow::afterFrameEnd, menu, [menuDrawn] {
        uint64_t none = 0;
        menuDrawn->compare_exchange_strong(none, steadyNanoseconds(Clock::now()));
    }, Qt::DirectConnection);
    BriselRendererQt *renderer = program->initializer->renderer();
    if (!atStart && !processUntil([&] { return *menuDrawn != 0; })) {
        state.SkipWithError("the side menu was never drawn");
        return;
    }
    if (!atStart && !waitForFirstFrames(*renderer)) {
        state.SkipWithError("the start-up's frames never ended");
        return;
    }
    times.loadRequested = steadyNanoseconds(Clock::now());
    program->initializer->openFile(QUrl::fromLocalFile(QString::fromStdString(model)));
    const uint64_t framesBefore = renderer->aspectEngine().frameCount();
    const Brisel::Renderer &frameRenderer = *renderer->renderAspect()->renderer();
    const uint64_t submittedBefore = frameRenderer.submittedFrames();
    // The model is shown once a frame submitted after its hand-over is on screen: presented, on a
    // device that draws on the processor, once drawn.
    uint64_t submittedWithoutModel = submittedBefore;
    const bool shown = processUntil([&] {
        if (!renderer->model()) {
            submittedWithoutModel = frameRenderer.submittedFrames();
            return false;
        }
        if (times.loadHandedOver == 0)
            times.loadHandedOver = steadyNanoseconds(Clock::now());
        return modelShownBy(*renderer) && frameRenderer.shownFrames() > submittedWithoutModel;
    });
    if (!shown) {
        state.SkipWithError("the program drew no frame showing the model");
        return;
    }
    renderer->renderAspect()->renderer()->device()->waitUntilIdle();
    times.modelDrawn = steadyNanoseconds(Clock::now());
    times.frames = int(renderer->aspectEngine().frameCount() - framesBefore);
    times.drawn = int(frameRenderer.submittedFrames() - submittedBefore);
    times.menuDrawn = *menuDrawn;
    const RawStereoTarget target = stereoTargetOf(*renderer);
    times.eye = { target.width, target.height };
    // Closing the program as a user does, so that what it keeps for its next run is written.
    program.reset();
    std::ofstream(result) << times.menuDrawn << ' ' << times.loadRequested << ' ' << times.loadHandedOver << ' '
                          << times.modelDrawn << ' ' << times.frames << ' ' << times.drawn << ' ' << times.eye.width
                          << ' ' << times.eye.height << '\n';
}

const bool registered = [] {
    if (std::getenv(FirstOpenModelVariable) && std::getenv(ResultVariable) && std::getenv(WhenVariable)) {
        benchmark::RegisterBenchmark(ChildBenchmark, FirstOpenChild)->Iterations(1)->UseManualTime();
        return true;
    }
    for (auto *benchmark : {
                 benchmark::RegisterBenchmark("OpenToFirstFrameAgainstF3d", OpenToFirstFrameAgainstF3d),
                 benchmark::RegisterBenchmark("OpenToFirstFrameAgainstF3d_Reference", OpenToFirstFrameAgainstF3d_Reference),
                 benchmark::RegisterBenchmark("FirstOpenColdCaches", FirstOpenColdCaches),
                 benchmark::RegisterBenchmark("FirstOpenColdCaches_Reference", FirstOpenColdCaches_Reference),
                 benchmark::RegisterBenchmark("FirstOpenInFreshProcess", FirstOpenInFreshProcess),
                 benchmark::RegisterBenchmark("FirstOpenInFreshProcess_Reference", FirstOpenInFreshProcess_Reference),
                 benchmark::RegisterBenchmark("FirstOpenObjInFreshProcess", FirstOpenObjInFreshProcess),
                 benchmark::RegisterBenchmark("FirstOpenObjInFreshProcess_Reference", FirstOpenObjInFreshProcess_Reference),
         })
        benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
