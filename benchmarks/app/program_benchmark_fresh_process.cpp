// The first open of a model in a fresh program process, which is what a user meets: the program has
// just started with nothing open, so the model's pipelines are compiled during the open.
//
// FirstOpenInFreshProcess: the benchmark starts itself again (one process per repetition); that
// process shows its window with nothing open, as the program starts, then opens the million-triangle
// GLB once and reports the time from the load request to the end of the first frame showing it.
// The processes share a private cache folder (XDG_CACHE_HOME), filled by one untimed process
// first: a user who has run the program before. Reference: the f3d viewer's whole process on the
// same file (goal: at most 0.5x).
// FirstOpenColdCaches: the same with an empty cache folder for every process, the program's first
// run on the machine: the driver compiles every shader anew (lavapipe keeps the machine code it
// compiles at the first draw in its own disk cache there); f3d likewise gets an empty folder.
// FirstOpenObjInFreshProcess: the first case with the OBJ form of the model.
// Counters: load_ms, loadModel's share; frames, the frames until the model was shown; cpu_s, f3d's
// processor time. Without f3d on the PATH the cases are skipped with a message.
#include "program_benchmark_processes.h"
#include "program_benchmark_scene.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace OkrelBenchmark;

// Set in the started process beside the model to open: the file its times go to.
constexpr const char *ResultVariable = "OKREL_FIRST_OPEN_RESULT";
constexpr const char *ChildBenchmark = "FirstOpenChild";

// The started processes' cache folder, beside the models, emptied.
std::filesystem::path emptyCacheHome()
{
    return emptiedFolder(millionTriangleFile().parent_path() / "cache_home");
}

// Runs the benchmark again with XDG_CACHE_HOME set to cacheHome and the other variables given;
// false when it could not start or did not end normally.
bool runSelf(const std::vector<std::string> &arguments, const std::filesystem::path &cacheHome,
             const std::vector<std::string> &variables)
{
    std::vector<std::string> entries{ "XDG_CACHE_HOME=" + cacheHome.string() };
    entries.insert(entries.end(), variables.begin(), variables.end());
    const std::optional<ProcessRun> run = runProcess(arguments, environmentWith(entries));
    return run && run->succeeded;
}

struct FreshOpen {
    double total = 0;
    double load = 0;
    int frames = 0;
};

std::optional<FreshOpen> openInFreshProcess(const std::filesystem::path &model, const std::filesystem::path &cacheHome)
{
    const std::filesystem::path result = cacheHome.parent_path() / (cacheHome.filename().string() + ".result");
    std::filesystem::remove(result);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (!runSelf({ self, std::string("--benchmark_filter=^") + ChildBenchmark + "/" }, cacheHome,
                          { std::string(FirstOpenModelVariable) + "=" + model.string(),
                            std::string(ResultVariable) + "=" + result.string() }))
        return std::nullopt;
    FreshOpen open;
    std::ifstream in(result);
    if (!(in >> open.total >> open.load >> open.frames))
        return std::nullopt;
    return open;
}

void measureFreshOpen(benchmark::State &state, const std::filesystem::path &model, bool coldCaches)
{
    if (f3dPath().empty()) {
        state.SkipWithError(NoF3d);
        return;
    }
    std::filesystem::path cacheHome = emptyCacheHome();
    if (!coldCaches && !openInFreshProcess(model, cacheHome)) {
        state.SkipWithError("the program's process drew no frame showing the model");
        return;
    }
    for (auto _ : state) {
        if (coldCaches)
            cacheHome = emptyCacheHome();
        const std::optional<FreshOpen> open = openInFreshProcess(model, cacheHome);
        if (!open) {
            state.SkipWithError("the program's process drew no frame showing the model");
            return;
        }
        state.SetIterationTime(open->total);
        state.counters["load_ms"] = open->load * 1000.0;
        state.counters["frames"] = open->frames;
    }
}

void FirstOpenInFreshProcess(benchmark::State &state)
{
    measureFreshOpen(state, millionTriangleFile(), false);
}

void FirstOpenInFreshProcess_Reference(benchmark::State &state)
{
    measureF3d(state, millionTriangleFile(), F3dCaches::Kept);
}

void FirstOpenColdCaches(benchmark::State &state)
{
    measureFreshOpen(state, millionTriangleFile(), true);
}

void FirstOpenColdCaches_Reference(benchmark::State &state)
{
    measureF3d(state, millionTriangleFile(), F3dCaches::EmptyEachRun);
}

void FirstOpenObjInFreshProcess(benchmark::State &state)
{
    measureFreshOpen(state, millionTriangleObjFile(), false);
}

void FirstOpenObjInFreshProcess_Reference(benchmark::State &state)
{
    measureF3d(state, millionTriangleObjFile(), F3dCaches::Kept);
}

// In the started process: the program's window with nothing open, then one open of the model.
void FirstOpenChild(benchmark::State &state)
{
    const char *model = std::getenv(FirstOpenModelVariable);
    const char *result = std::getenv(ResultVariable);
    startApplication();
    auto scene = std::make_unique<ProgramScene>();
    scene->pointAtMiddle(); // as programScene() does
    scene->waitUntilIdle();
    std::optional<OpenTimes> times;
    for (auto _ : state)
        times = timedOpen(*scene, model);
    if (!times) {
        state.SkipWithError("the program drew no frame showing the model");
        return;
    }
    // Closing the program as a user does, so that what it keeps for its next run is written.
    scene.reset();
    std::ofstream(result) << times->total << ' ' << times->load << ' ' << times->frames << '\n';
}

const bool registered = [] {
    if (std::getenv(FirstOpenModelVariable) && std::getenv(ResultVariable)) {
        benchmark::RegisterBenchmark(ChildBenchmark, FirstOpenChild)->Iterations(1)->UseManualTime();
        return true;
    }
    for (auto *benchmark : {
                 benchmark::RegisterBenchmark("FirstOpenInFreshProcess", FirstOpenInFreshProcess),
                 benchmark::RegisterBenchmark("FirstOpenInFreshProcess_Reference", FirstOpenInFreshProcess_Reference),
                 benchmark::RegisterBenchmark("FirstOpenColdCaches", FirstOpenColdCaches),
                 benchmark::RegisterBenchmark("FirstOpenColdCaches_Reference", FirstOpenColdCaches_Reference),
                 benchmark::RegisterBenchmark("FirstOpenObjInFreshProcess", FirstOpenObjInFreshProcess),
                 benchmark::RegisterBenchmark("FirstOpenObjInFreshProcess_Reference", FirstOpenObjInFreshProcess_Reference),
         })
        benchmark->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
