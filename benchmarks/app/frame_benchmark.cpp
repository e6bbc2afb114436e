// The program's frames in its render window on Xvfb and lavapipe, pumped as Qt's loop pumps them.
//
// SizeQueries: the size queries of the render window that one frame of the clear-only scene makes
// (counted first, reported as "queries"), against that frame (goal: at most 0.02x).
//
// ProgramFrames/<triangles>: frames of a generated sphere with the process keeping its freed heap,
// against the same run with the C library's defaults (goal: at most 0.9x on 10^6 triangles). The
// setting is process-wide, so each side runs in a child process of its own; each reports its time
// per frame (the benchmark's time), minor page faults per frame and peak resident memory.
#include "program_renderer.h"

#include <app/brisel_gui_application.h>
#include <app/brisel_renderer_qt.h>
#include <app/brisel_window_qt.h>
#include <app/process_heap.h>

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/stereo_camera.h>

#include <xvfb_display.h>

#include <QtCore/QProcess>
#include <QtGui/QWindow>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>

namespace {

constexpr int WindowWidth = 960;
constexpr int WindowHeight = 540;
constexpr const char *ChildVariable = "OKREL_FRAME_BENCHMARK_CHILD";


// The render window, counting the size queries made of it.
class CountingWindow : public BriselWindowQt
{
public:
    mutable uint64_t widthQueries = 0;
    mutable uint64_t heightQueries = 0;
    mutable uint64_t rectQueries = 0;

    uint32_t width() const override
    {
        ++widthQueries;
        return BriselWindowQt::width();
    }
    uint32_t height() const override
    {
        ++heightQueries;
        return BriselWindowQt::height();
    }
    tav::brisel::SurfaceRect surfaceRect() const override
    {
        ++rectQueries;
        return BriselWindowQt::surfaceRect();
    }
    uint64_t queries() const { return widthQueries + heightQueries + rectQueries; }
};

// The renderer in its window, shown, looking at the origin from 3 units away.
struct ProgramScene {
    ProgramScene() { renderer = OkrelBenchmark::showProgramRenderer(window, camera, WindowWidth, WindowHeight); }
    ~ProgramScene() { renderer.reset(); }

    void frame() { OkrelBenchmark::renderOneFrame(*renderer); }

    // The application exists before any window.
    struct ApplicationFirst {
        ApplicationFirst() { OkrelBenchmark::programApplication(); }
    } applicationFirst;
    CountingWindow window;
    tav::OrbitalStereoCamera camera;
    std::unique_ptr<BriselRendererQt> renderer;
};

ProgramScene &clearOnlyScene()
{
    static ProgramScene *scene = [] {
        auto *made = new ProgramScene;
        for (int i = 0; i < 10; ++i)
            made->frame();
        return made;
    }();
    return *scene;
}

void SizeQueries(benchmark::State &state)
{
    ProgramScene &scene = clearOnlyScene();
    CountingWindow &window = scene.window;
    constexpr int CountedFrames = 20;
    window.widthQueries = window.heightQueries = window.rectQueries = 0;
    for (int i = 0; i < CountedFrames; ++i)
        scene.frame();
    const uint64_t widths = (window.widthQueries + CountedFrames - 1) / CountedFrames;
    const uint64_t heights = (window.heightQueries + CountedFrames - 1) / CountedFrames;
    const uint64_t rects = (window.rectQueries + CountedFrames - 1) / CountedFrames;

    uint64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (uint64_t i = 0; i < widths; ++i)
            sum += window.BriselWindowQt::width();
        for (uint64_t i = 0; i < heights; ++i)
            sum += window.BriselWindowQt::height();
        for (uint64_t i = 0; i < rects; ++i)
            sum += uint64_t(window.BriselWindowQt::surfaceRect().width);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(sum);
    const uint64_t perFrame = widths + heights + rects;
    state.counters["queries"] = double(perFrame);
    state.counters["width"] = double(widths);
    state.counters["height"] = double(heights);
    state.counters["rect"] = double(rects);
    if (perFrame > 0)
        state.counters["us_per_query"] = seconds * 1e6 / double(state.iterations() * perFrame);
}

void SizeQueries_Reference(benchmark::State &state)
{
    ProgramScene &scene = clearOnlyScene();
    for (auto _ : state)
        scene.frame();
}

// A UV sphere of radius 1 about the origin with about the given number of triangles, written once
// into the build folder beside the executable.
std::filesystem::path sphereFile(int triangles)
{
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "generated_spheres";
    const std::filesystem::path path = folder / ("sphere_" + std::to_string(triangles) + ".obj");
    if (std::filesystem::exists(path))
        return path;
    std::filesystem::create_directories(folder);
    // 2 * segments * (rings - 1) triangles, with segments = 2 * rings.
    const int rings = int(std::lround(0.5 + std::sqrt(0.25 + triangles / 4.0)));
    const int segments = 2 * rings;
    std::ofstream out(path.string() + ".part");
    out << "v 0 1 0\n";
    for (int ring = 1; ring < rings; ++ring) {
        const double theta = std::numbers::pi * ring / rings;
        for (int segment = 0; segment < segments; ++segment) {
            const double phi = 2.0 * std::numbers::pi * segment / segments;
            out << "v " << std::sin(theta) * std::cos(phi) << ' ' << std::cos(theta) << ' '
                << std::sin(theta) * std::sin(phi) << '\n';
        }
    }
    out << "v 0 -1 0\n";
    const int bottom = 2 + (rings - 1) * segments;
    const auto at = [segments](int ring, int segment) { return 2 + (ring - 1) * segments + segment % segments; };
    for (int segment = 0; segment < segments; ++segment)
        out << "f 1 " << at(1, segment + 1) << ' ' << at(1, segment) << '\n';
    for (int ring = 1; ring < rings - 1; ++ring) {
        for (int segment = 0; segment < segments; ++segment) {
            out << "f " << at(ring, segment) << ' ' << at(ring, segment + 1) << ' ' << at(ring + 1, segment + 1) << '\n';
            out << "f " << at(ring, segment) << ' ' << at(ring + 1, segment + 1) << ' ' << at(ring + 1, segment) << '\n';
        }
    }
    for (int segment = 0; segment < segments; ++segment)
        out << "f " << bottom << ' ' << at(rings - 1, segment) << ' ' << at(rings - 1, segment + 1) << '\n';
    out.close();
    std::filesystem::rename(path.string() + ".part", path);
    return path;
}

struct FrameRun {
    double millisecondsPerFrame = 0;
    double minorFaultsPerFrame = 0;
    double peakResidentMiB = 0;
};

// The child's side: the program's frames of one sphere, printed for the parent.
void ChildFrames(benchmark::State &state, int triangles, bool keepHeap)
{
    if (keepHeap)
        tav::qt::keepFreedHeap();
    ProgramScene scene;
    scene.renderer->loadModel(sphereFile(triangles));
    for (int i = 0; i < 3; ++i)
        scene.frame(); // uploads and first frames
    // lavapipe takes about a second for a frame of these here; a few frames give a steady figure.
    const int frames = triangles >= 1000000 ? 4 : 8;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i)
            scene.frame();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("FRAMES %f %f %f\n", seconds * 1000.0 / frames, double(after.ru_minflt - before.ru_minflt) / frames,
                double(after.ru_maxrss) / 1024.0);
    std::fflush(stdout);
}

FrameRun runChild(int triangles, bool keepHeap)
{
    OkrelBenchmark::programApplication(); // the X server, whose DISPLAY the child inherits
    sphereFile(triangles);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(ChildVariable),
                       QStringLiteral("%1,%2").arg(triangles).arg(keepHeap ? 1 : 0));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral("/proc/self/exe"), { QStringLiteral("--benchmark_filter=^ChildFrames/") });
    child.waitForFinished(-1);
    FrameRun run;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("FRAMES ")) {
            const QList<QByteArray> fields = line.split(' ');
            run.millisecondsPerFrame = fields.value(1).toDouble();
            run.minorFaultsPerFrame = fields.value(2).toDouble();
            run.peakResidentMiB = fields.value(3).toDouble();
        }
    }
    return run;
}

void reportRun(benchmark::State &state, int triangles, bool keepHeap)
{
    FrameRun run;
    for (auto _ : state) {
        run = runChild(triangles, keepHeap);
        if (run.millisecondsPerFrame <= 0) {
            state.SkipWithError("the child process reported no frames");
            return;
        }
        state.SetIterationTime(run.millisecondsPerFrame / 1000.0);
    }
    state.counters["faults_per_frame"] = run.minorFaultsPerFrame;
    state.counters["peak_MiB"] = run.peakResidentMiB;
}

void ProgramFrames(benchmark::State &state)
{
    reportRun(state, int(state.range(0)), true);
}

void ProgramFrames_Reference(benchmark::State &state)
{
    reportRun(state, int(state.range(0)), false);
}

// A child registers only its own run; the parent registers the comparisons.
const bool registered = [] {
    if (const char *child = std::getenv(ChildVariable)) {
        int triangles = 0;
        int keep = 0;
        std::sscanf(child, "%d,%d", &triangles, &keep);
        benchmark::RegisterBenchmark("ChildFrames", ChildFrames, triangles, keep != 0)->Iterations(1);
        return true;
    }
    // A frame's time is the wall clock's: the driver draws on threads of its own.
    // The reporter compares times in the benchmarks' own unit, which is the same for both sides.
    benchmark::RegisterBenchmark("SizeQueries", SizeQueries)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("SizeQueries_Reference", SizeQueries_Reference)->UseRealTime()->Unit(benchmark::kMicrosecond);
    for (auto *benchmark : { benchmark::RegisterBenchmark("ProgramFrames", ProgramFrames),
                             benchmark::RegisterBenchmark("ProgramFrames_Reference", ProgramFrames_Reference) })
        benchmark->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
