#pragma once

// Log calls that carry the source location and check the level before anything is formatted.
#include <spdlog/spdlog.h>

// The level test comes first and inline: a suppressed call costs one load and compare.
#define VEL_LOG(logger, level, ...)                                                                                    \
    do {                                                                                                               \
        auto *velLogTarget = &*(logger);                                                                               \
        if (velLogTarget->should_log(level))                                                                           \
            SPDLOG_LOGGER_CALL(velLogTarget, level, __VA_ARGS__);                                                      \
    } while (false)
#define VEL_LOG_TRACE(logger, ...) VEL_LOG(logger, spdlog::level::trace, __VA_ARGS__)
#define VEL_LOG_DEBUG(logger, ...) VEL_LOG(logger, spdlog::level::debug, __VA_ARGS__)
#define VEL_LOG_INFO(logger, ...) VEL_LOG(logger, spdlog::level::info, __VA_ARGS__)
#define VEL_LOG_WARN(logger, ...) VEL_LOG(logger, spdlog::level::warn, __VA_ARGS__)
#define VEL_LOG_ERROR(logger, ...) VEL_LOG(logger, spdlog::level::err, __VA_ARGS__)
#define VEL_LOG_CRITICAL(logger, ...) VEL_LOG(logger, spdlog::level::critical, __VA_ARGS__)

// On the process-wide default logger, for code without a logger of its own.
#define VEL_DEFAULT_LOG_TRACE(...) VEL_LOG_TRACE(spdlog::default_logger_raw(), __VA_ARGS__)
#define VEL_DEFAULT_LOG_DEBUG(...) VEL_LOG_DEBUG(spdlog::default_logger_raw(), __VA_ARGS__)
#define VEL_DEFAULT_LOG_INFO(...) VEL_LOG_INFO(spdlog::default_logger_raw(), __VA_ARGS__)
#define VEL_DEFAULT_LOG_WARN(...) VEL_LOG_WARN(spdlog::default_logger_raw(), __VA_ARGS__)
#define VEL_DEFAULT_LOG_ERROR(...) VEL_LOG_ERROR(spdlog::default_logger_raw(), __VA_ARGS__)
#define VEL_DEFAULT_LOG_CRITICAL(...) VEL_LOG_CRITICAL(spdlog::default_logger_raw(), __VA_ARGS__)
