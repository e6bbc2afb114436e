/*
 * Covers how named loggers are created, shared and limited in level. A request goes through one
 * entry point that returns an existing logger, builds a new one or hands over to an installed
 * factory. The logger registry, the factory and the level floor outlive a single test, so tests
 * take fresh names and put back what they change.
 */
#include <VelUtils/logger.h>
#include <VelUtils/logger_floor.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The counter gives every call another suffix, "shared_0" then "registered_1" for instance, so a
// logger left in the registry by an earlier test cannot be found by a later one.
std::string uniqueName(const char *stem)
{
    static std::atomic<int> counter{ 0 };
    return std::string(stem) + "_" + std::to_string(counter++);
}

TEST(NamedLoggers, FirstRequestFixesTheLevelAndLaterRequestsShareTheLogger)
{
    const std::string name = uniqueName("shared");
    auto first = VelUtils::Logger::logger(name, spdlog::level::warn);
    auto second = VelUtils::Logger::logger(name, spdlog::level::trace);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->name(), name);
    EXPECT_EQ(second->level(), spdlog::level::warn);
}

TEST(NamedLoggers, ALoggerRegisteredElsewhereIsReturnedUnchanged)
{
    const std::string name = uniqueName("registered");
    // Constructing a logger does not register it; the separate call below does.
    auto registered = std::make_shared<spdlog::logger>(name);
    registered->set_level(spdlog::level::err);
    spdlog::register_logger(registered);

    auto obtained = VelUtils::Logger::logger(name, spdlog::level::info);
    EXPECT_EQ(obtained, registered);
    EXPECT_EQ(obtained->level(), spdlog::level::err);
    spdlog::drop(name);
}

TEST(NamedLoggers, AnInstalledFactoryTakesOverCreation)
{
    const std::string name = uniqueName("factory");
    auto made = std::make_shared<spdlog::logger>("made by factory");
    std::string seenName;
    spdlog::level::level_enum seenLevel = spdlog::level::off;
    // The lambda refers to locals of this test, so it has to be uninstalled before they go out of
    // scope. That happens right after the one request, ahead of the checks.
    VelUtils::Logger::loggerFactory = [&](const std::string &requested, spdlog::level::level_enum level) {
        seenName = requested;
        seenLevel = level;
        return made;
    };
    auto obtained = VelUtils::Logger::logger(name, spdlog::level::critical);
    VelUtils::Logger::loggerFactory = nullptr;

    EXPECT_EQ(obtained, made);
    EXPECT_EQ(seenName, name);
    EXPECT_EQ(seenLevel, spdlog::level::critical);
    EXPECT_EQ(spdlog::get(name), nullptr) << "the registry is not consulted nor filled";
}

TEST(NamedLoggers, WithoutADebuggerANewLoggerWritesOnlyToStandardOutput)
{
    auto logger = VelUtils::Logger::logger(uniqueName("console"), spdlog::level::info);
    // Capturing starts after the logger is made, so only what it writes from here on is examined.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    logger->warn("visible {}", 42);
    logger->debug("below the level");
    // Pushes out buffered text while the capture is still active.
    logger->flush();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("visible 42"), std::string::npos);
    EXPECT_EQ(out.find("below the level"), std::string::npos);
    EXPECT_EQ(err, "");
}

TEST(NamedLoggers, ConcurrentFirstRequestsOfOneNameShareOneLogger)
{
    const std::string name = uniqueName("concurrent");
    // Sized up front, so each thread writes its own element and the vector never reallocates under
    // them. The index is captured by value because the loop goes on changing it.
    std::vector<std::shared_ptr<spdlog::logger>> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = VelUtils::Logger::logger(name, spdlog::level::info); });
    for (auto &thread : threads)
        thread.join();
    for (const auto &result : results)
        EXPECT_EQ(result, results.front());
}

// A release build writes info and above: the floor raises the loggers made before it and after it,
// and leaves those that were quieter than it as they are.
TEST(NamedLoggers, TheLevelFloorRaisesLoggersMadeBeforeAndAfterItAndLowersNone)
{
    auto chatty = VelUtils::Logger::logger(uniqueName("chatty"), spdlog::level::debug);
    auto quiet = VelUtils::Logger::logger(uniqueName("quiet"), spdlog::level::err);
    VelUtils::Logger::setLevelFloor(spdlog::level::info);
    auto later = VelUtils::Logger::logger(uniqueName("later"), spdlog::level::trace);
    auto laterQuiet = VelUtils::Logger::logger(uniqueName("later_quiet"), spdlog::level::warn);
    EXPECT_EQ(VelUtils::Logger::levelFloor(), spdlog::level::info);
    // Put back before the checks, which therefore also show that raised loggers keep their level
    // once the floor drops: the debug logger stays at info. Only loggers made afterwards can be at
    // trace again.
    VelUtils::Logger::setLevelFloor(spdlog::level::trace);

    EXPECT_EQ(chatty->level(), spdlog::level::info);
    EXPECT_EQ(quiet->level(), spdlog::level::err);
    EXPECT_EQ(later->level(), spdlog::level::info);
    EXPECT_EQ(laterQuiet->level(), spdlog::level::warn);
    EXPECT_EQ(VelUtils::Logger::logger(uniqueName("after"), spdlog::level::trace)->level(), spdlog::level::trace);
}

} // namespace
