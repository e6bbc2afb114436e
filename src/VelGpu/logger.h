#pragma once

#include <functional>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace VelGpu {

// The GPU layer's one logger, "VelGpu". Obtained once and kept for the life of the process.
class Logger
{
public:
    using LoggerFactory = std::function<std::shared_ptr<spdlog::logger>(const std::string &name)>;

    // The factory's logger when a factory is installed, else the registered logger of that name,
    // else a new logger on the debugger output and a coloured console. Does not touch the cache.
    static std::shared_ptr<spdlog::logger> logger();
    // The logger every log line of the layer goes to; filled by logger() on first use.
    static std::shared_ptr<spdlog::logger> cachedLogger();
    // Only loggers obtained after installing it come from the factory.
    static void setLoggerFactory(LoggerFactory factory);

private:
    static LoggerFactory s_loggerFactory;
    static std::shared_ptr<spdlog::logger> s_cachedLogger;
};

} // namespace VelGpu
