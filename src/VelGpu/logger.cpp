/*
 * Finds or builds the spdlog logger of the GPU layer and caches the first one obtained. Sources
 * are tried in order of precedence: installed factory, spdlog's registry, then a logger made here.
 */
#include "logger.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#if defined(_WIN32)
#include <spdlog/sinks/msvc_sink.h>
#endif

namespace VelGpu {

Logger::LoggerFactory Logger::s_loggerFactory;
std::shared_ptr<spdlog::logger> Logger::s_cachedLogger;

std::shared_ptr<spdlog::logger> Logger::logger()
{
    static const std::string name = "VelGpu";
    if (s_loggerFactory)
        return s_loggerFactory(name);
    if (auto registered = spdlog::get(name))
        return registered;

    std::vector<spdlog::sink_ptr> sinks;
#if defined(_WIN32)
    // Writes only while a debugger is attached.
    sinks.push_back(std::make_shared<spdlog::sinks::msvc_sink_mt>(true));
#endif
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));
    // The new logger is not registered with spdlog, so another direct call to logger() builds
    // another one.
    return std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
}

std::shared_ptr<spdlog::logger> Logger::cachedLogger()
{
    // A null logger from a factory leaves the cache empty, and the next call tries again.
    if (!s_cachedLogger)
        s_cachedLogger = logger();
    return s_cachedLogger;
}

void Logger::setLoggerFactory(LoggerFactory factory)
{
    s_loggerFactory = std::move(factory);
}

} // namespace VelGpu
