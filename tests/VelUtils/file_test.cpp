/*
 * Exercises opening and reading through real files, which the fixture keeps in a temporary
 * directory of its own for each test. A test writes content with the standard library, opens it
 * through the class under test and compares the bytes. Failed or incomplete reads are expected to
 * give an empty result.
 */
#include <VelUtils/file.h>

#include "log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class FileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes running at the same time out of
        // each other's directories.
        m_dir = std::filesystem::temp_directory_path() /
                ("velutils_file_test_" + std::to_string(::getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string write(const std::string &name, const std::string &content)
    {
        const auto path = m_dir / name;
        // The stream is a temporary, destroyed at the end of this statement, so the content is
        // flushed and closed before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path m_dir;
};

TEST_F(FileTest, ExistsOnlyForRegularFiles)
{
    EXPECT_TRUE(VelUtils::File(write("a.txt", "a")).exists());
    EXPECT_FALSE(VelUtils::File(m_dir.string()).exists());
    EXPECT_FALSE(VelUtils::File((m_dir / "missing").string()).exists());
}

TEST_F(FileTest, ReadAllReturnsTheWholeFile)
{
    // The fill covers every byte value, including zero and line breaks, which a text-mode or
    // zero-terminated read would spoil. At index 37, for example, 37 * 7 = 259 is stored as 3.
    std::string content(100000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    VelUtils::File file(write("data.bin", content));
    ASSERT_TRUE(file.open(std::ios::in | std::ios::binary));
    const auto data = file.readAll();
    ASSERT_EQ(data.size(), content.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), content.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    EXPECT_EQ(file.readAll(), data) << "a second read starts again at offset 0";
}

TEST_F(FileTest, ReadAllIsEmptyForUnopenedEmptyAndMissingFiles)
{
    VelUtils::File unopened(write("unopened.txt", "content"));
    EXPECT_TRUE(unopened.readAll().empty());

    VelUtils::File empty(write("empty.txt", ""));
    ASSERT_TRUE(empty.open(std::ios::in | std::ios::binary));
    EXPECT_TRUE(empty.readAll().empty());

    VelUtils::File missing((m_dir / "missing").string());
    EXPECT_FALSE(missing.open(std::ios::in | std::ios::binary));
    EXPECT_TRUE(missing.readAll().empty());
}

TEST_F(FileTest, OpenOnAnOpenFileReopensWithTheNewMode)
{
    const std::string path = (m_dir / "reopen.txt").string();
    VelUtils::File file(path);
    // Truncating output mode creates the file, which does not exist yet, so the reopening for
    // input has something to find.
    ASSERT_TRUE(file.open(std::ios::out | std::ios::binary | std::ios::trunc));
    ASSERT_TRUE(file.open(std::ios::in | std::ios::binary)) << "closing flushed and reopened the file";
    EXPECT_TRUE(file.readAll().empty());

    std::ofstream(path, std::ios::binary) << "written";
    ASSERT_TRUE(file.open(std::ios::in | std::ios::binary));
    const auto data = file.readAll();
    EXPECT_EQ(std::string(data.begin(), data.end()), "written");
}

TEST_F(FileTest, AShortReadIsAFailureNotZeroPadding)
{
    // Kernel attribute files report a page as their size but hold only a few bytes.
    const std::string path = "/sys/devices/system/cpu/online";
    std::error_code error;
    // On failure file_size returns the largest value, which passes the size comparison, so the
    // error code has to be tested as well.
    if (std::filesystem::file_size(path, error) < 64 || error)
        GTEST_SKIP() << "no attribute file with a larger reported size here";
    OkrelTest::LogCapture capture;
    VelUtils::File file(path);
    ASSERT_TRUE(file.open(std::ios::in | std::ios::binary));
    EXPECT_TRUE(file.readAll().empty());
    EXPECT_EQ(capture.count("error: Read only"), 1) << capture.text();
}

} // namespace
