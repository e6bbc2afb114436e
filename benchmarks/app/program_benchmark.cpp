// The program opening and drawing a GLB model of one million triangles, through its real renderer
// in its render window on a private Xvfb and lavapipe (run with the loader pointed at lavapipe and
// no validation layer; scripts/run-program-benchmarks does).
//
// The program here draws in a render window of WindowWidth x WindowHeight, each eye as large, and
// the references draw each eye at that size too.
//
// OpenToFirstFrame: from the load request (BriselRenderer::loadModel) to the end of the first frame
// that shows the model, against Assimp's import of the same file alone (the loader's flags) plus
// one raw stereo frame of SteadyStereoFrame_Reference (goal: at most 1.5x). The process has drawn
// the model before, so its pipelines exist: program_benchmark_fresh_process.cpp times the first
// open in a fresh process, where they are compiled and each eye is larger.
//
// OpenObjToFirstFrame: the same with the OBJ form of the model, against Assimp's import of it plus
// the raw frame (goal: at most 1.5x).
//
// F3dOneTriangle: the f3d viewer's whole process rendering a one-triangle file to an image of the
// window's size on the same display; skipped with a message without f3d on the PATH. The program's
// whole process against f3d's is program_benchmark_fresh_process.cpp.
//
// SteadyStereoFrame: a frame of the loaded model in the program drawn whole (the multisampled
// multiview scene pass, composition into the window, overlay and presentation; the model's kept
// picture turned off), against one multiview pass drawing the same triangles with the program's
// Phong shader pair into a two-layer target of the same per-eye size, format and samples, made
// directly on the GPU layer (goal: at most 1.2x).
//
// PointerMoveOverModel: the pointer moved 10 px over the model, each eye PointerEyeWidth x
// PointerEyeHeight, timed from the move to the present of the first frame that shows the 3D cursor
// at its new place: what a user waits for. Its reference, in the same iteration, is the same move
// drawn as a whole stereo frame (the model's kept picture turned off), as every frame was drawn
// before: counter ratio (goal: at most 0.1), whole_ms; cpu_ms and whole_cpu_ms, the process's
// processor time over each (lavapipe draws on threads of the process) until the last frame the
// move asked for is presented, and cpu_ratio their ratio (goal: at most 0.07); frames, the frames
// the kept move drew (one); reused, those drawn over the kept picture; model_frame_ms, a frame
// that draws the model again and keeps its picture, as the first after a change of the model does.
// frustum_view:0 as the program starts, frustum_view:1 with the frustum view on (a backdrop blended
// over the whole of both views).
//
// Counters: load_ms, loadModel's share of an open; frames, the frames until the model was shown;
// import_ms, Assimp's share of the reference; cpu_s, f3d's processor time.
// Between two opens the program shows a one-triangle model, so that each open replaces a small model.
// Times are the wall clock's (the driver draws on threads of its own); run with
// --benchmark_repetitions=5 for medians.
#include "program_benchmark_processes.h"
#include "program_benchmark_scene.h"
#include "raw_stereo_draw.h"

#include <glb_model_file.h>

#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/renderer.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#include <glm/geometric.hpp>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace OkrelBenchmark {

namespace {

// The model loader's import flags.
constexpr unsigned int LoaderFlags = aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_FlipUVs;

} // namespace

RawStereoDraw &rawDraw()
{
    const RawStereoTarget target = programScene().stereoTarget();
    return rawDraw(target.width, target.height);
}

RawStereoDraw &rawDraw(uint32_t width, uint32_t height)
{
    // Never destroyed, as the scene whose device they draw on.
    static std::map<std::pair<uint32_t, uint32_t>, RawStereoDraw *> draws;
    RawStereoDraw *&draw = draws[{ width, height }];
    if (!draw) {
        ProgramScene &scene = programScene();
        Brisel::Renderer *renderer = scene.renderer().renderAspect()->renderer();
        RawStereoTarget target = scene.stereoTarget();
        target.width = width;
        target.height = height;
        draw = new RawStereoDraw(*renderer->device(), *renderer->queue(), target, programShaderFolder(),
                                 millionTriangleMesh(), scene.eyes(float(width) / float(height)));
    }
    return *draw;
}

void measureImportAndRawFrame(benchmark::State &state, const std::filesystem::path &model, RawStereoDraw &draw)
{
    const std::string file = model.string();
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

} // namespace OkrelBenchmark

namespace {

using namespace OkrelBenchmark;

constexpr int SteadyFramesPerIteration = 5;

// One open of the model after the one-triangle model.
std::optional<OpenTimes> timedOpenAfterSmallModel(ProgramScene &scene, const std::filesystem::path &file)
{
    if (!scene.openAndShow(oneTriangleFile()))
        return std::nullopt;
    scene.waitUntilIdle();
    return timedOpen(scene, file);
}

void measureOpen(benchmark::State &state, const std::filesystem::path &file = millionTriangleFile())
{
    ProgramScene &scene = programScene();
    for (auto _ : state) {
        const std::optional<OpenTimes> times = timedOpenAfterSmallModel(scene, file);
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
    measureImportAndRawFrame(state, millionTriangleFile(), rawDraw());
}

void OpenObjToFirstFrame(benchmark::State &state)
{
    measureOpen(state, millionTriangleObjFile());
}

void OpenObjToFirstFrame_Reference(benchmark::State &state)
{
    measureImportAndRawFrame(state, millionTriangleObjFile(), rawDraw());
}

void F3dOneTriangle(benchmark::State &state)
{
    measureF3d(state, oneTriangleFile(), F3dCaches::User, WindowWidth, WindowHeight);
}

void SteadyStereoFrame(benchmark::State &state)
{
    ProgramScene &scene = programScene();
    const bool loaded = scene.renderer().drawnVertices == millionTriangleMesh().vertexCount() && scene.modelShown();
    if (!loaded && !scene.openAndShow(millionTriangleFile())) {
        state.SkipWithError("the program drew no frame showing the model");
        return;
    }
    // Every frame draws the model: without a change the model's kept picture would be drawn over.
    tav::brisel::StereoRenderAlgorithm &algorithm = *scene.renderer().algorithm();
    const int firstOverlayPhase = algorithm.firstOverlayPhase.get();
    algorithm.firstOverlayPhase.set(-1);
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
    algorithm.firstOverlayPhase.set(firstOverlayPhase);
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

constexpr int PointerEyeWidth = 1544;
constexpr int PointerEyeHeight = 1080;
constexpr int PointerStep = 10;

double processorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct PointerMoveTimes {
    double seconds = 0;
    double processorSeconds = 0;
    bool cursorMoved = false;
    // Every frame the move drew, the first that shows it and those it asked for after it.
    uint64_t frames = 0;
};

// From the move to the present of the frame that shows the cursor moved, and the processor time
// until the last frame the move asked for is presented.
PointerMoveTimes timedPointerMove(ProgramScene &scene, int x, int y)
{
    const Brisel::AspectEngine &engine = scene.renderer().aspectEngine();
    const glm::vec3 before = scene.renderer().cursorPosition();
    PointerMoveTimes times;
    const uint64_t framesBefore = engine.frameCount();
    const Clock::time_point start = Clock::now();
    const double processorStart = processorSeconds();
    if (!scene.pointAt(x, y))
        return times;
    do {
        scene.frame();
        times.cursorMoved = scene.renderer().cursorPosition() != before;
    } while (!times.cursorMoved && secondsSince(start) < ShowLimitSeconds);
    times.seconds = secondsSince(start);
    while (engine.updatePending() && secondsSince(start) < ShowLimitSeconds)
        scene.frame();
    times.processorSeconds = processorSeconds() - processorStart;
    times.frames = engine.frameCount() - framesBefore;
    return times;
}

void measurePointerMoves(benchmark::State &state, ProgramScene &scene)
{
    tav::brisel::StereoRenderAlgorithm &algorithm = *scene.renderer().algorithm();
    const int firstOverlayPhase = algorithm.firstOverlayPhase.get();
    // The middle of the right eye's picture of the window's two, where the sphere is.
    const int x = PointerEyeWidth * 3 / 4;
    const int y = PointerEyeHeight / 2;
    if (!scene.pointAt(x, y)) {
        state.SkipWithError("the window did not hear of the pointer's move");
        return;
    }
    scene.frame();
    scene.frame();
    if (std::abs(glm::length(scene.renderer().cursorPosition()) - 1.0f) > 0.01f) {
        state.SkipWithError("the 3D cursor is not on the sphere: the pointer is not over the model");
        return;
    }
    for (auto _ : state) {
        algorithm.firstOverlayPhase.set(-1);
        const PointerMoveTimes whole = timedPointerMove(scene, x + PointerStep, y);
        algorithm.firstOverlayPhase.set(firstOverlayPhase);
        // Draws the model once more, and keeps its picture.
        const Clock::time_point modelStart = Clock::now();
        scene.frame();
        const double modelFrame = secondsSince(modelStart);
        const uint64_t reusedBefore = algorithm.modelPicturesReused();
        const PointerMoveTimes kept = timedPointerMove(scene, x, y);
        if (!whole.cursorMoved || !kept.cursorMoved) {
            state.SkipWithError("the 3D cursor did not follow the pointer");
            return;
        }
        state.SetIterationTime(kept.seconds);
        state.counters["whole_ms"] = whole.seconds * 1000.0;
        state.counters["model_frame_ms"] = modelFrame * 1000.0;
        state.counters["ratio"] = kept.seconds / whole.seconds;
        state.counters["cpu_ms"] = kept.processorSeconds * 1000.0;
        state.counters["whole_cpu_ms"] = whole.processorSeconds * 1000.0;
        state.counters["reused"] = double(algorithm.modelPicturesReused() - reusedBefore);
        state.counters["frames"] = double(kept.frames);
        state.counters["cpu_ratio"] = kept.processorSeconds / whole.processorSeconds;
    }
}

void PointerMoveOverModel(benchmark::State &state)
{
    ProgramScene &scene = programScene();
    const bool loaded = scene.renderer().drawnVertices == millionTriangleMesh().vertexCount() && scene.modelShown();
    if (!loaded && !scene.openAndShow(millionTriangleFile())) {
        state.SkipWithError("the program drew no frame showing the model");
        return;
    }
    if (!scene.resize(PointerEyeWidth, PointerEyeHeight)) {
        state.SkipWithError("the stereo target did not take the window's new size");
        return;
    }
    // The program starts with the frustum view off (its menu turns it on); the renderer alone, as
    // the scene makes it, starts with it on. Its backdrop blends over the whole of both views.
    scene.renderer().setProperty("frustum_view_enabled", state.range(0) != 0);
    measurePointerMoves(state, scene);
    scene.renderer().setProperty("frustum_view_enabled", true);
    // The other benchmarks draw at the scene's own size.
    scene.resize(WindowWidth, WindowHeight);
    scene.pointAtMiddle();
}

const bool registered = [] {
    if (std::getenv(FirstOpenModelVariable))
        return false; // a process started for an open in a fresh process (program_benchmark_fresh_process.cpp)
    for (auto *benchmark : {
                 benchmark::RegisterBenchmark("OpenToFirstFrame", OpenToFirstFrame),
                 benchmark::RegisterBenchmark("OpenToFirstFrame_Reference", OpenToFirstFrame_Reference),
                 benchmark::RegisterBenchmark("OpenObjToFirstFrame", OpenObjToFirstFrame),
                 benchmark::RegisterBenchmark("OpenObjToFirstFrame_Reference", OpenObjToFirstFrame_Reference),
                 benchmark::RegisterBenchmark("F3dOneTriangle", F3dOneTriangle),
                 benchmark::RegisterBenchmark("SteadyStereoFrame", SteadyStereoFrame),
                 benchmark::RegisterBenchmark("SteadyStereoFrame_Reference", SteadyStereoFrame_Reference),
                 benchmark::RegisterBenchmark("PointerMoveOverModel", PointerMoveOverModel)
                         ->ArgName("frustum_view")
                         ->Arg(0)
                         ->Arg(1),
         })
        benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
