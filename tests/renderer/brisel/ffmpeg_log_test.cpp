// FFmpeg's log as part of the program's: its lines through the logger "ffmpeg" at their levels, put
// together from FFmpeg's pieces, a probe's answers at debug level, and FFmpeg's own level obeyed.
#include <renderer/brisel/ffmpeg_log.h>
#include <renderer/brisel/video_decoder.h>

#include "log_capture.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace OkrelTest {
namespace {

using Level = spdlog::level::level_enum;

TEST(FfmpegLogTest, LinesGoThroughTheProgramsLoggerAtTheirLevels)
{
    tav::brisel::Private::routeFfmpegLog();
    // A capture that asked for the logger first would leave it at warnings.
    VelUtils::Logger::logger("ffmpeg", spdlog::level::trace)->set_level(spdlog::level::trace);
    LogCapture log({ "ffmpeg" });
    const int ffmpegLevel = av_log_get_level();
    av_log_set_level(AV_LOG_DEBUG);
    av_log(nullptr, AV_LOG_ERROR, "Cannot load %s\n", "libcuda.so.1");
    av_log(nullptr, AV_LOG_INFO, "first half, ");
    av_log(nullptr, AV_LOG_WARNING, "second half\n");
    av_log(nullptr, AV_LOG_VERBOSE, "two\nlines\n");
    av_log(nullptr, AV_LOG_FATAL, "fatal\n");
    av_log(nullptr, AV_LOG_TRACE, "beyond FFmpeg's level\n");
    {
        // The machine has no such device: the user need not hear of it.
        const tav::brisel::FfmpegProbe probe;
        av_log(nullptr, AV_LOG_ERROR, "Could not dynamically load CUDA\n");
        av_log(nullptr, AV_LOG_TRACE, "still beyond FFmpeg's level\n");
    }
    av_log(nullptr, AV_LOG_ERROR, "after the probe\n");
    av_log_set_level(AV_LOG_QUIET);
    av_log(nullptr, AV_LOG_ERROR, "quiet\n");
    av_log_set_level(ffmpegLevel);

    std::vector<std::pair<Level, std::string>> lines;
    for (const LogCapture::Line &line : log.lines())
        lines.emplace_back(line.level, line.text);
    const std::vector<std::pair<Level, std::string>> expected = {
        { spdlog::level::err, "Cannot load libcuda.so.1" },
        { spdlog::level::warn, "first half, second half" },
        { spdlog::level::debug, "two" },
        { spdlog::level::debug, "lines" },
        { spdlog::level::critical, "fatal" },
        { spdlog::level::debug, "Could not dynamically load CUDA" },
        { spdlog::level::err, "after the probe" },
    };
    EXPECT_EQ(lines, expected) << log.text();
}

} // namespace
} // namespace OkrelTest
