#pragma once

#include <functional>
#include <memory>
#include <string>

namespace spdlog {
class logger;
namespace level {
enum level_enum : int;
} // namespace level
} // namespace spdlog

namespace VelUtils::Logger {

using LoggerFactory =
        std::function<std::shared_ptr<spdlog::logger>(const std::string &name, spdlog::level::level_enum defaultLevel)>;

// A host application may take over logger creation by assigning this before the first logger is asked for.
extern LoggerFactory loggerFactory;

// The named logger: the factory's when one is installed, else the registered logger of that name, else a
// new one (debugger sink and coloured console) with the given level, or the floor when that is higher,
// registered so that every later request of the name shares it.
std::shared_ptr<spdlog::logger> logger(const std::string &name, spdlog::level::level_enum defaultLevel);

// The least severe level the named loggers write, whatever their defaults: every registered logger
// below it is raised to it now, and every logger made later starts at it at least. Lowering the
// floor lowers no logger. Trace, the lowest, until set.
void setLevelFloor(spdlog::level::level_enum floor);
spdlog::level::level_enum levelFloor();

} // namespace VelUtils::Logger
