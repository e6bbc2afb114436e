// The program's log is one log: Qt's messages, the side menu's among them, through the logger "qt"
// at their levels, and the level the loggers write from: info in a release build unless
// OKREL_LOG_LEVEL asks for another.
#include <app/program_log.h>

#include <VelGpu/logger.h>
#include <VelUtils/logger.h>
#include <VelUtils/logger_floor.h>

#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>

#include <log_capture.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace OkrelTest {
namespace {

using Level = spdlog::level::level_enum;

std::vector<std::pair<Level, std::string>> linesOf(const LogCapture &log)
{
    std::vector<std::pair<Level, std::string>> lines;
    for (const LogCapture::Line &line : log.lines())
        lines.emplace_back(line.level, line.text);
    return lines;
}

// The logger Qt's messages go through, at the level the program's log gives it; captured.
std::shared_ptr<spdlog::logger> qtLogger()
{
    return VelUtils::Logger::logger("qt", spdlog::level::trace);
}

TEST(ProgramLogTest, LevelNamesAreSpdlogsInAnyLetterCase)
{
    const std::vector<std::pair<const char *, std::optional<Level>>> cases = {
        { "trace", spdlog::level::trace }, { "DEBUG", spdlog::level::debug },  { "Info", spdlog::level::info },
        { "warning", spdlog::level::warn }, { "warn", spdlog::level::warn },    { "error", spdlog::level::err },
        { "err", spdlog::level::err },       { "critical", spdlog::level::critical }, { "off", spdlog::level::off },
        { "", std::nullopt },                { "verbose", std::nullopt },      { "2", std::nullopt },
    };
    for (const auto &[name, level] : cases)
        EXPECT_EQ(tav::qt::logLevelNamed(name), level) << name;
}

TEST(ProgramLogTest, QtMessagesGoThroughTheQtLoggerAtTheirLevelsALineARecord)
{
    qputenv("OKREL_LOG_LEVEL", "debug");
    std::optional<tav::qt::ProgramLog> programLog;
    programLog.emplace();
    ASSERT_EQ(qtLogger()->level(), spdlog::level::debug);
    LogCapture log({ "qt" });
    testing::internal::CaptureStderr();
    qDebug() << "FileSelected" << 3;
    qInfo("Using Aspect Ratio stereo content auto detection");
    qWarning("Refusing nan for Camera.focusDistance: not a finite number\nsecond line");
    qCritical("Okrel Skelvor could not start");
    const QLoggingCategory qml("qml");
    qCDebug(qml) << "Current Item Changed";
    programLog.reset();
    qWarning("after the program's log");
    const std::string standardError = testing::internal::GetCapturedStderr();

    const std::vector<std::pair<Level, std::string>> expected = {
        { spdlog::level::debug, "FileSelected 3" },
        { spdlog::level::info, "Using Aspect Ratio stereo content auto detection" },
        { spdlog::level::warn, "Refusing nan for Camera.focusDistance: not a finite number" },
        { spdlog::level::warn, "second line" },
        { spdlog::level::critical, "Okrel Skelvor could not start" },
        { spdlog::level::debug, "qml: Current Item Changed" },
    };
    EXPECT_EQ(linesOf(log), expected) << log.text();
    // Qt's default handler writes to the error stream: only after the program's log went.
    EXPECT_EQ(standardError.find("FileSelected"), std::string::npos) << standardError;
    EXPECT_NE(standardError.find("after the program's log"), std::string::npos) << standardError;
}

TEST(ProgramLogTest, AReleaseBuildLogsInfoAndAboveUnlessAskedForMore)
{
#ifdef NDEBUG
    constexpr Level unasked = spdlog::level::info;
#else
    constexpr Level unasked = spdlog::level::debug;
#endif
    EXPECT_EQ(tav::qt::defaultProgramLogLevel(), unasked);
    qunsetenv("OKREL_LOG_LEVEL");
    // Loggers made before the program's log and after it, as the framework's are.
    const auto before = VelUtils::Logger::logger("made before", spdlog::level::trace);
    const tav::qt::ProgramLog programLog;
    const auto after = VelUtils::Logger::logger("made after", spdlog::level::debug);
    EXPECT_EQ(before->level(), unasked);
    EXPECT_EQ(after->level(), unasked);
    EXPECT_EQ(VelUtils::Logger::logger("quiet", spdlog::level::warn)->level(), spdlog::level::warn);
    EXPECT_EQ(qtLogger()->level(), unasked);
    LogCapture log({ "qt" });
    qDebug("FileSelected");
    qInfo("Keeping freed heap memory");
    EXPECT_EQ(log.count("debug: FileSelected"), unasked == spdlog::level::debug ? 1 : 0) << log.text();
    EXPECT_EQ(log.count("info: Keeping freed heap memory"), 1) << log.text();
}

TEST(ProgramLogTest, DebugLinesAreThereForThoseWhoAsk)
{
    qputenv("OKREL_LOG_LEVEL", "Debug");
    const auto before = VelUtils::Logger::logger("swapchain", spdlog::level::trace);
    const tav::qt::ProgramLog programLog;
    EXPECT_EQ(before->level(), spdlog::level::debug);
    EXPECT_EQ(qtLogger()->level(), spdlog::level::debug);
    LogCapture log({ "qt" });
    qDebug("FileSelected");
    EXPECT_EQ(log.count("debug: FileSelected"), 1) << log.text();
}

// The GPU layer makes its logger through a factory of its own; it follows the level as the others
// do, and writes nothing below it.
TEST(ProgramLogTest, TheGpuLayersLoggerFollowsTheLevelAsked)
{
    // Levels only rise within a process: from the lowest asked to the highest. The layer's logger
    // writes info and above of its own.
    for (const auto &[asked, level] : { std::pair{ "debug", spdlog::level::info }, std::pair{ "warning", spdlog::level::warn },
                                        std::pair{ "off", spdlog::level::off } }) {
        SCOPED_TRACE(asked);
        qputenv("OKREL_LOG_LEVEL", asked);
        const tav::qt::ProgramLog programLog;
        const std::shared_ptr<spdlog::logger> gpuLogger = VelGpu::Logger::logger();
        EXPECT_EQ(gpuLogger->name(), "VelGpu");
        EXPECT_EQ(gpuLogger->level(), level);
        // The same logger for every line the layer writes.
        EXPECT_EQ(VelGpu::Logger::logger(), gpuLogger);
    }
}

TEST(ProgramLogTest, ALevelTheVariableDoesNotNameIsWarnedAboutAndTheDefaultHolds)
{
    qputenv("OKREL_LOG_LEVEL", "verbose");
    const auto before = VelUtils::Logger::logger("made before", spdlog::level::trace);
    // Made at its own level first: the warning comes as the program's log starts.
    qtLogger();
    LogCapture log({ "qt" });
    const tav::qt::ProgramLog programLog;
    EXPECT_EQ(before->level(), tav::qt::defaultProgramLogLevel());
    EXPECT_EQ(log.count("warning: OKREL_LOG_LEVEL \"verbose\" names no level"), 1) << log.text();
}

} // namespace
} // namespace OkrelTest
