// FFmpeg's log as part of the program's: its lines through the logger "ffmpeg" at their levels, put
// together from FFmpeg's pieces, a probe's answers at debug level, and FFmpeg's own level obeyed,
// from the first file the program looks at on.
#include <renderer/brisel/ffmpeg_log.h>
#include <renderer/brisel/video_decoder.h>

#include "log_capture.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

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

// In a process where nothing has used FFmpeg yet, checks a file that has an MP4 header and no
// index on a thread of its own, as the program does when the user opens one. True when FFmpeg's
// complaint came through the program's logger and none of FFmpeg's own lines reached standard error.
bool firstBrokenFileLogsThroughTheProgram()
{
    const std::filesystem::path file =
            std::filesystem::path(testing::TempDir()) / ("no_index_" + std::to_string(getpid()) + ".mp4");
    {
        // An ftyp box, then media data without the moov box that would index it.
        const char bytes[] = "\0\0\0\x14" "ftypisom\0\0\x02\0isom" "\0\0\0\x10" "mdat0123456789ab";
        std::ofstream(file, std::ios::binary).write(bytes, sizeof bytes - 1);
    }
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    std::FILE *errorFile = std::tmpfile();
    dup2(fileno(errorFile), STDERR_FILENO);
    bool logged = false;
    std::optional<std::string> problem;
    {
        LogCapture log({ "ffmpeg" });
        std::thread([&] { problem = tav::brisel::VideoDecoder::fileProblem(file); }).join();
        for (const LogCapture::Line &line : log.lines())
            logged = logged || (line.level == spdlog::level::err && line.text.find("moov atom not found") != std::string::npos);
    }
    std::fflush(stderr);
    dup2(savedError, STDERR_FILENO);
    std::rewind(errorFile);
    std::string error;
    for (int c = std::fgetc(errorFile); c != EOF; c = std::fgetc(errorFile))
        error.push_back(static_cast<char>(c));
    std::filesystem::remove(file);
    // FFmpeg's own lines begin with the name of what logs them, "[mov,mp4,... @ 0x...]".
    bool ffmpegsOwn = error.rfind("[mov,", 0) == 0 || error.find("\n[mov,") != std::string::npos;
    std::fprintf(stderr, "refused: %s; through the logger: %d; standard error:\n%s\n",
                 problem.value_or("no").c_str(), logged, error.c_str());
    return problem.has_value() && logged && !ffmpegsOwn;
}

TEST(FfmpegLogTest, TheFirstBrokenFileCheckedLogsThroughTheProgramsLogger)
{
    // A process of its own, started anew: this one has long routed FFmpeg's log.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(firstBrokenFileLogsThroughTheProgram() ? 0 : 1), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace OkrelTest
