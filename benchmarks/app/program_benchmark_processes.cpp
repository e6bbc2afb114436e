/*
 * Runs another program as a child process, times it from start to exit, and uses that to measure
 * f3d rendering a model. measureF3d finds the executable, builds arguments and environment for
 * each iteration and hands both to runProcess, which spawns the child and waits for it. The image
 * beside the model is the proof of a render: it is deleted before a run and must exist after it.
 * The private cache folder lies beside the model too, so the model's folder must be writable.
 */
#include "program_benchmark_processes.h"
#include "program_benchmark_scene.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

extern char **environ;

namespace OkrelBenchmark {

namespace {

std::filesystem::path f3dImage(const std::filesystem::path &model)
{
    return model.parent_path() / "f3d.png";
}

std::vector<std::string> f3dArguments(const std::string &f3d, const std::filesystem::path &model, int width,
                                      int height)
{
    return { f3d, "--output=" + f3dImage(model).string(),
             "--resolution=" + std::to_string(width) + "," + std::to_string(height), model.string() };
}

std::filesystem::path emptyCacheHome(const std::filesystem::path &model)
{
    return emptiedFolder(model.parent_path() / "f3d_cache_home");
}

} // namespace

std::filesystem::path emptiedFolder(const std::filesystem::path &folder)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::vector<std::string> environmentWith(const std::vector<std::string> &entries)
{
    std::vector<std::string> environment = entries;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        // The name keeps its '=', so a given "HOME=/x" replaces "HOME=/y" but leaves "HOMEDIR=/z"
        // in place.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        if (std::none_of(entries.begin(), entries.end(), [&](const std::string &given) { return given.starts_with(name); }))
            environment.push_back(variable);
    }
    return environment;
}

std::optional<ProcessRun> runProcess(const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
    // The pointers refer to the caller's strings, which must stay alive and unchanged until the
    // spawn returns; the null pointer marks the end of each array.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    // Unlike posix_spawnp, this does not search the PATH, so arguments must not be empty and its
    // first entry must be a path to the executable.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    ProcessRun run;
    run.seconds = secondsSince(start);
    // Seconds and microseconds are summed apart: 1.9 s user and 0.3 s system give 1 + 1200000 /
    // 1e6 = 2.2.
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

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

void measureF3d(benchmark::State &state, const std::filesystem::path &model, F3dCaches caches, int width, int height)
{
    const std::string f3d = f3dPath();
    if (f3d.empty()) {
        state.SkipWithError(NoF3d);
        return;
    }
    startApplication(); // the display f3d draws on
    const std::filesystem::path keptCacheHome = emptyCacheHome(model);
    ProcessRun run;
    for (auto _ : state) {
        std::vector<std::string> variables;
        // Kept passes the folder emptied once before the loop, so later iterations find what
        // earlier ones cached; EmptyEachRun empties that same folder before each run.
        if (caches != F3dCaches::User)
            variables.push_back("XDG_CACHE_HOME="
                                + (caches == F3dCaches::Kept ? keptCacheHome : emptyCacheHome(model)).string());
        std::filesystem::remove(f3dImage(model));
        run = runProcess(f3dArguments(f3d, model, width, height), environmentWith(variables)).value_or(ProcessRun{});
        std::error_code ignored;
        // remove returns false when there was no file, so a run that exits with 0 but wrote no
        // image counts as failed too.
        if (!run.succeeded || !std::filesystem::remove(f3dImage(model), ignored)) {
            state.SkipWithError("f3d failed to render the model to an image");
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    // run outlives the loop, so this is the last iteration's processor time, not a mean.
    state.counters["cpu_s"] = run.cpuSeconds;
}

} // namespace OkrelBenchmark
