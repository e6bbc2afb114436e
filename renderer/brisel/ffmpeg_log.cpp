#include "ffmpeg_log.h"

#include <VelUtils/logger.h>

#include <spdlog/spdlog.h>

// FFmpeg's headers need the C99 integer macros first.
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace tav::brisel {

namespace {

thread_local int probeDepth = 0;

// The line being put together on this thread, and the most severe FFmpeg level of its pieces.
struct PendingLine {
    std::string text;
    int level = AV_LOG_TRACE;
    // FFmpeg's own flag: the next piece begins a line, so it gets the "[codec @ address]" prefix.
    int printPrefix = 1;
};
thread_local PendingLine pending;

spdlog::level::level_enum levelOf(int ffmpegLevel)
{
    if (ffmpegLevel <= AV_LOG_FATAL)
        return spdlog::level::critical;
    if (ffmpegLevel <= AV_LOG_ERROR)
        return spdlog::level::err;
    if (ffmpegLevel <= AV_LOG_WARNING)
        return spdlog::level::warn;
    if (ffmpegLevel <= AV_LOG_INFO)
        return spdlog::level::info;
    if (ffmpegLevel <= AV_LOG_DEBUG)
        return spdlog::level::debug;
    return spdlog::level::trace;
}

void writeLine(std::string_view text, int ffmpegLevel)
{
    // Made once: decoders log from their threads.
    static const std::shared_ptr<spdlog::logger> logger = VelUtils::Logger::logger("ffmpeg", spdlog::level::trace);
    spdlog::level::level_enum level = levelOf(ffmpegLevel);
    if (probeDepth > 0)
        level = std::min(level, spdlog::level::debug);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty())
        logger->log(level, "{}", text);
}

} // namespace

void logFfmpegMessage(void *context, int level, const char *format, va_list arguments)
{
    // The bits above the level carry a colour FFmpeg may give the line.
    level &= 0xff;
    if (level > av_log_get_level())
        return;
    char buffer[1024];
    const int length = av_log_format_line2(context, level, format, arguments, buffer, sizeof buffer,
                                           &pending.printPrefix);
    if (length < 0)
        return;
    // A longer piece is cut at the buffer's end: the rest of a kilobyte of text is not worth a
    // second formatting, which va_list does not allow.
    pending.text.append(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
    pending.level = std::min(pending.level, level);
    if (pending.text.empty() || pending.text.back() != '\n')
        return;
    size_t start = 0;
    while (start < pending.text.size()) {
        const size_t end = std::min(pending.text.find('\n', start), pending.text.size());
        writeLine(std::string_view(pending.text).substr(start, end - start), pending.level);
        start = end + 1;
    }
    pending.text.clear();
    pending.level = AV_LOG_TRACE;
}

FfmpegProbe::FfmpegProbe()
{
    ++probeDepth;
}

FfmpegProbe::~FfmpegProbe()
{
    --probeDepth;
}

} // namespace tav::brisel
