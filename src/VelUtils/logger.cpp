/*
 * Hands out spdlog loggers by name and keeps a process-wide minimum level for them. logger() asks
 * the installed factory first; otherwise it looks in spdlog's registry, then creates and registers
 * what is not there. The floor acts twice: setLevelFloor() raises the registered loggers, and
 * logger() applies it to each one it creates itself.
 */
#include <VelUtils/logger.h>

#include <VelUtils/debugger_sink.h>
#include <VelUtils/logger_floor.h>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>

namespace VelUtils {

namespace Private {

bool isDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads "TracerPid:" followed by a tab and a number; substr(10) drops the label
        // and stoi skips the tab. Zero means no tracer.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stoi(line.substr(10)) != 0;
    }
    return false;
}

} // namespace Private

namespace Logger {

LoggerFactory loggerFactory;

namespace {
std::atomic<int> floorLevel{ spdlog::level::trace };
} // namespace

void setLevelFloor(spdlog::level::level_enum floor)
{
    // Stored before the sweep, so a logger created afterwards starts from the new floor.
    floorLevel.store(floor);
    spdlog::apply_all([floor](const std::shared_ptr<spdlog::logger> &registered) {
        if (registered->level() < floor)
            registered->set_level(floor);
    });
}

spdlog::level::level_enum levelFloor()
{
    return static_cast<spdlog::level::level_enum>(floorLevel.load());
}

std::shared_ptr<spdlog::logger> logger(const std::string &name, spdlog::level::level_enum defaultLevel)
{
    if (loggerFactory)
        return loggerFactory(name, defaultLevel);

    // Two threads asking for a new name at once must still end up sharing one logger.
    static std::mutex creationMutex;
    std::lock_guard lock(creationMutex);
    if (auto existing = spdlog::get(name))
        return existing;

    auto debuggerSink = std::make_shared<Private::DebuggerSinkMt>();
    auto consoleSink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto created = std::make_shared<spdlog::logger>(name, spdlog::sinks_init_list{ debuggerSink, consoleSink });
    // A larger level is more severe: default debug (1) with floor warn (3) starts at warn.
    created->set_level(std::max(defaultLevel, levelFloor()));
    try {
        spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex &) {
        // Registered by someone else between the lookup and now: share theirs.
        if (auto existing = spdlog::get(name))
            return existing;
    }
    return created;
}

} // namespace Logger
} // namespace VelUtils
