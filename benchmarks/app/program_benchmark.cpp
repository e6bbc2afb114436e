// The program opening and drawing a GLB model of one million triangles, through its real renderer
// in its render window on a private Xvfb and lavapipe (run with the loader pointed at lavapipe and
// no validation layer; scripts/run-program-benchmarks does).
//
// OpenToFirstFrame: from the load request (BriselRenderer::loadModel) to the end of the first frame
// that shows the model, against Assimp's import of the same file alone (the loader's flags) plus
// one raw stereo frame of SteadyStereoFrame_Reference (goal: at most 1.5x).
//
// OpenToFirstFrameAgainstF3d: the same, against the f3d viewer's process rendering the file to an
// image of the window's size on the same display (goal: at most 0.2x, ours at least 5x faster);
// F3dOneTriangle reports f3d's process time for a one-triangle file. Without f3d on the PATH both
// are skipped with a message.
//
// SteadyStereoFrame: a frame of the loaded model in the program (the multisampled multiview scene
// pass, composition into the window, overlay and presentation), against one multiview pass drawing
// the same triangles with the program's Phong shader pair into a two-layer target of the same
// per-eye size, format and samples, made directly on the GPU layer (goal: at most 1.2x).
//
// Counters: load_ms, loadModel's share of an open; frames, the frames until the model was shown;
// import_ms, Assimp's share of the reference; cpu_s, f3d's processor time.
// Between two opens the program shows a one-triangle model, so that each open replaces a small model.
// Times are the wall clock's (the driver draws on threads of its own); run with
// --benchmark_repetitions=5 for medians.
#include "program_benchmark_scene.h"
#include "raw_stereo_draw.h"

#include <glb_model_file.h>

#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/renderer.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

using namespace OkrelBenchmark;

// The model loader's import flags.
constexpr unsigned int LoaderFlags = aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_FlipUVs;
constexpr int SteadyFramesPerIteration = 5;

// The reference draw on the program's own device, made once.
RawStereoDraw &rawDraw()
{
    static RawStereoDraw *draw = [] {
        ProgramScene &scene = programScene();
        Brisel::Renderer *renderer = scene.renderer().renderAspect()->renderer();
        return new RawStereoDraw(*renderer->device(), *renderer->queue(), scene.stereoTarget(),
                                 programShaderFolder(), millionTriangleMesh(), scene.eyes());
    }();
    return *draw;
}

struct OpenTimes {
    double total = 0; // from the load request to the end of the first frame showing the model
    double load = 0; // loadModel alone: import, conversion, entities
    int frames = 0; // frames until the model was shown
};

// One open of the model after the one-triangle model, timed from the load request to the end of the
// frame that first shows it.
std::optional<OpenTimes> timedOpen(ProgramScene &scene)
{
    if (!scene.openAndShow(oneTriangleFile()))
        return std::nullopt;
    scene.waitUntilIdle();
    OpenTimes times;
    const Clock::time_point start = Clock::now();
    scene.renderer().loadModel(millionTriangleFile());
    times.load = secondsSince(start);
    do {
        scene.frame();
        if (++times.frames > 20)
            return std::nullopt;
    } while (!scene.modelShown());
    scene.waitUntilIdle();
    times.total = secondsSince(start);
    return times;
}

void measureOpen(benchmark::State &state)
{
    ProgramScene &scene = programScene();
    millionTriangleFile();
    for (auto _ : state) {
        const std::optional<OpenTimes> times = timedOpen(scene);
        if (!times) {
            state.SkipWithError("the program drew no frame showing the model");
            return;
        }
        state.SetIterationTime(times->total);
        state.counters["load_ms"] = times->load * 1000.0;
        state.counters["frames"] = times->frames;
    }
    state.counters["triangles"] = double(millionTriangleMesh().triangleCount());
}

void OpenToFirstFrame(benchmark::State &state)
{
    measureOpen(state);
}

void OpenToFirstFrame_Reference(benchmark::State &state)
{
    RawStereoDraw &draw = rawDraw();
    const std::string file = millionTriangleFile().string();
    if (!draw.isValid()) {
        state.SkipWithError("the raw draw has no pipeline (are the program's shaders beside the benchmark?)");
        return;
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            Assimp::Importer importer;
            const aiScene *imported = importer.ReadFile(file, LoaderFlags);
            if (!imported || imported->mNumMeshes != 1
                || imported->mMeshes[0]->mNumFaces != millionTriangleMesh().triangleCount()) {
                state.SkipWithError("Assimp did not import the million triangles");
                return;
            }
        }
        const double import = secondsSince(start);
        draw.frame();
        state.SetIterationTime(secondsSince(start));
        state.counters["import_ms"] = import * 1000.0;
    }
}

// f3d on the PATH, or empty.
std::string f3dPath()
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/f3d";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

struct ProcessRun {
    double seconds = 0; // wall clock, start to exit
    double cpuSeconds = 0; // user and system time of the process
    bool succeeded = false;
};

// f3d renders the file offscreen into a PNG of the window's size on the benchmark's display.
ProcessRun runF3d(const std::string &f3d, const std::filesystem::path &model)
{
    const std::filesystem::path image = model.parent_path() / "f3d.png";
    std::filesystem::remove(image);
    const std::vector<std::string> arguments = { f3d, "--output=" + image.string(),
                                                 "--resolution=" + std::to_string(WindowWidth) + ","
                                                         + std::to_string(WindowHeight),
                                                 model.string() };
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ProcessRun run;
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, f3d.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = secondsSince(start);
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(image);
    return run;
}

constexpr const char *NoF3d = "f3d is not installed (scripts/run-program-benchmarks installs the Debian package)";

void OpenToFirstFrameAgainstF3d(benchmark::State &state)
{
    if (f3dPath().empty()) {
        state.SkipWithError(NoF3d);
        return;
    }
    measureOpen(state);
}

void measureF3d(benchmark::State &state, const std::filesystem::path &model)
{
    const std::string f3d = f3dPath();
    if (f3d.empty()) {
        state.SkipWithError(NoF3d);
        return;
    }
    startApplication(); // the display f3d draws on
    ProcessRun run;
    for (auto _ : state) {
        run = runF3d(f3d, model);
        if (!run.succeeded) {
            state.SkipWithError("f3d failed to render the model to an image");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    state.counters["cpu_s"] = run.cpuSeconds;
}

void OpenToFirstFrameAgainstF3d_Reference(benchmark::State &state)
{
    measureF3d(state, millionTriangleFile());
}

void F3dOneTriangle(benchmark::State &state)
{
    measureF3d(state, oneTriangleFile());
}

void SteadyStereoFrame(benchmark::State &state)
{
    ProgramScene &scene = programScene();
    const bool loaded = scene.renderer().drawnVertices == millionTriangleMesh().vertexCount() && scene.modelShown();
    if (!loaded && !scene.openAndShow(millionTriangleFile())) {
        state.SkipWithError("the program drew no frame showing the model");
        return;
    }
    for (int i = 0; i < 2; ++i)
        scene.frame();
    for (auto _ : state) {
        scene.waitUntilIdle();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < SteadyFramesPerIteration; ++i)
            scene.frame();
        scene.waitUntilIdle();
        state.SetIterationTime(secondsSince(start) / SteadyFramesPerIteration);
    }
}

void SteadyStereoFrame_Reference(benchmark::State &state)
{
    RawStereoDraw &draw = rawDraw();
    if (!draw.isValid()) {
        state.SkipWithError("the raw draw has no pipeline (are the program's shaders beside the benchmark?)");
        return;
    }
    draw.frame();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < SteadyFramesPerIteration; ++i)
            draw.frame();
        state.SetIterationTime(secondsSince(start) / SteadyFramesPerIteration);
    }
}

const bool registered = [] {
    for (auto *benchmark : {
                 benchmark::RegisterBenchmark("OpenToFirstFrame", OpenToFirstFrame),
                 benchmark::RegisterBenchmark("OpenToFirstFrame_Reference", OpenToFirstFrame_Reference),
                 benchmark::RegisterBenchmark("OpenToFirstFrameAgainstF3d", OpenToFirstFrameAgainstF3d),
                 benchmark::RegisterBenchmark("OpenToFirstFrameAgainstF3d_Reference", OpenToFirstFrameAgainstF3d_Reference),
                 benchmark::RegisterBenchmark("F3dOneTriangle", F3dOneTriangle),
                 benchmark::RegisterBenchmark("SteadyStereoFrame", SteadyStereoFrame),
                 benchmark::RegisterBenchmark("SteadyStereoFrame_Reference", SteadyStereoFrame_Reference),
         })
        benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
