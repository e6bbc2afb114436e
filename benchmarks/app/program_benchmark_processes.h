// Other processes the program benchmarks start and time: the f3d viewer, and the benchmark itself
// for an open in a fresh process.
#pragma once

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

// Runs arguments[0] with the arguments and environment ("NAME=value" entries), its output thrown
// away, and waits for it; nothing when it could not be started.
std::optional<ProcessRun> runProcess(const std::vector<std::string> &arguments, const std::vector<std::string> &environment);

// f3d on the PATH, or empty.
std::string f3dPath();
constexpr const char *NoF3d = "f3d is not installed (scripts/run-program-benchmarks installs the Debian package)";
// f3d's arguments to render the model offscreen into an image of the window's size, beside the model.
std::vector<std::string> f3dArguments(const std::string &f3d, const std::filesystem::path &model);
// Whether the last f3d run of f3dArguments wrote its image; removes it.
bool f3dImageWritten(const std::filesystem::path &model);

} // namespace OkrelBenchmark
