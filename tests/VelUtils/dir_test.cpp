/*
 * Pins down how a directory path is stored, stepped up from and joined with a file name, mostly by
 * comparing the resulting text. The paths are handled as text and need not exist on disk. The
 * expectations are those of a POSIX system, where only the forward slash separates.
 */
#include <VelUtils/dir.h>

#include "log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

TEST(Dir, ATrailingSeparatorNamesTheSameDirectory)
{
    EXPECT_EQ(VelUtils::Dir(std::string("/data/")), VelUtils::Dir(std::string("/data")));
    EXPECT_EQ(VelUtils::Dir(std::string("/data/")).toString(), "/data");
    EXPECT_EQ(VelUtils::Dir(std::filesystem::path("/data/sub/")).toString(), "/data/sub");
}

TEST(Dir, ParentStepsUpAndTheRootIsItsOwnParent)
{
    struct Case
    {
        const char *path;
        const char *parent;
    };
    for (const Case &c : { Case{ "/data/", "/" }, Case{ "/data", "/" }, Case{ "/a/b/c", "/a/b" }, Case{ "/", "/" } })
        EXPECT_EQ(VelUtils::Dir(std::string(c.path)).parent().toString(), c.parent) << c.path;
}

TEST(Dir, ARelativeSingleNameHasNoParent)
{
    // Must exist before parent() is called, since it swaps the default logger that the message
    // goes to. Comparing the full text also shows that nothing else was logged.
    OkrelTest::LogCapture capture;
    const VelUtils::Dir parent = VelUtils::Dir(std::string("data")).parent();
    EXPECT_TRUE(parent.isEmpty());
    EXPECT_EQ(capture.text(), "critical: Parent path not found for data\n");
}

TEST(Dir, AbsoluteFilePathJoinsAgainstTheCurrentDirectory)
{
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(VelUtils::Dir(std::string("/base")).absoluteFilePath("file.txt"), "/base/file.txt");
    EXPECT_EQ(VelUtils::Dir(std::string("rel")).absoluteFilePath("f"), cwd + "/rel/f");
    // The ".." stays in the result: joining does not normalise the path.
    EXPECT_EQ(VelUtils::Dir(std::string("/base")).absoluteFilePath("../assets"), "/base/../assets");
}

TEST(Dir, BackslashesAreKeptWhereThePlatformDoesNotSeparateWithThem)
{
    EXPECT_EQ(VelUtils::Dir(std::string("/data/a\\b")).toString(), "/data/a\\b");
    EXPECT_EQ(VelUtils::Dir(std::string("/data")).absoluteFilePath("x\\y"), "/data/x\\y");
}

TEST(Dir, ApplicationDirIsTheDirectoryOfTheRunningExecutable)
{
    // On Linux this link points at the running binary, which gives an answer independent of the
    // library.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(VelUtils::Dir::applicationDir().path(), executable.parent_path());
}

} // namespace
