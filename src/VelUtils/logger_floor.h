#pragma once

namespace spdlog::level {
enum level_enum : int;
} // namespace spdlog::level

namespace VelUtils::Logger {

// The least severe level the named loggers (logger.h) write, whatever their defaults: every
// registered logger below it is raised to it now, and every logger made later starts at it at
// least. Lowering the floor lowers no logger. Trace, the lowest, until set.
void setLevelFloor(spdlog::level::level_enum floor);
spdlog::level::level_enum levelFloor();

} // namespace VelUtils::Logger
