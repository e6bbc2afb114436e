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
// new one (debugger sink and coloured console) with the given level, registered so that every later
// request of the name shares it.
std::shared_ptr<spdlog::logger> logger(const std::string &name, spdlog::level::level_enum defaultLevel);

} // namespace VelUtils::Logger
