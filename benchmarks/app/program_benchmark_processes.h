// Other processes the program benchmarks start and time: the f3d viewer, and the benchmark itself
// for an open in a fresh process.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace OkrelBenchmark {

struct ProcessRun {
    double seconds = 0; // wall clock, start to exit
    double cpuSeconds = 0; // user and system time of the process
    bool succeeded = false; // exited with 0
};

// Makes the folder, or empties it when it exists; returns it.
std::filesystem::path emptiedFolder(const std::filesystem::path &folder);

// This process's environment with the given "NAME=value" entries in place of those of their names.
std::vector<std::string> environmentWith(const std::vector<std::string> &entries);

// Runs arguments[0] with the arguments and environment ("NAME=value" entries), its output thrown
// away, and waits for it; nothing when it could not be started.
std::optional<ProcessRun> runProcess(const std::vector<std::string> &arguments, const std::vector<std::string> &environment);

// Set in the environment of a benchmark process started for an open in a fresh process: the model
// it opens. Such a process runs only that open.
constexpr const char *FirstOpenModelVariable = "OKREL_FIRST_OPEN_MODEL";

// f3d on the PATH, or empty.
std::string f3dPath();
constexpr const char *NoF3d = "f3d is not installed (scripts/run-program-benchmarks installs the Debian package)";

// The caches f3d runs with: the user's, a private folder kept between runs, or an empty folder for
// every run (XDG_CACHE_HOME, where the driver keeps its compiled shaders).
enum class F3dCaches { User, Kept, EmptyEachRun };

// Times f3d's whole process rendering the model offscreen into an image of the given size on the
// benchmark's display, once per iteration; skips with a message without f3d or when it fails.
// Counter cpu_s: f3d's processor time.
void measureF3d(benchmark::State &state, const std::filesystem::path &model, F3dCaches caches, int width, int height);

} // namespace OkrelBenchmark
