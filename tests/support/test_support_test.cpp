/*
 * Tests the helpers that other tests rely on: the GPU fixture's count of validation errors, the
 * allocation counter, the image comparison and the private X server. Several cases provoke a
 * failure on purpose and then look at how the helper reports it. The image cases share fourByTwo()
 * as the picture under test and use pathAfter() to take the paths of the written images out of the
 * failure message, so that they can check those files and clean up.
 */
#include "allocation_counter.h"
#include "gpu_test_instance.h"
#include "image_comparison.h"
#include "xvfb_display.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using OkrelTest::GpuTest;

// The fixture must notice validation errors, or every GPU test would pass vacuously.
TEST_F(GpuTest, CountsValidationErrorsOfTheDriver)
{
    // queueInfo only points at this value, so it has to live until vkCreateDevice returns.
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{ VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO };
    queueInfo.queueFamilyIndex = 0;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{ VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO };
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    VkDevice device = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDevice(m_gpu->lavapipe(), &deviceInfo, nullptr, &device), VK_SUCCESS);

    // The error below is deliberate: it has to be counted without failing this test, so the check
    // is off just around the invalid call.
    m_gpu->setFailOnValidationError(false);
    VkBufferCreateInfo bufferInfo{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
    bufferInfo.size = 0; // not allowed
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    vkCreateBuffer(device, &bufferInfo, nullptr, &buffer);
    // An invalid size leaves the outcome open, so the result is ignored and a handle is destroyed
    // only if one came back.
    if (buffer != VK_NULL_HANDLE)
        vkDestroyBuffer(device, buffer, nullptr);
    m_gpu->setFailOnValidationError(true);
    vkDestroyDevice(device, nullptr);

    // At least one, because a single invalid call may be reported more than once.
    EXPECT_GE(m_gpu->validationErrorCount(), 1);
}

// The counter must see allocations, or every "allocates nothing" check would pass vacuously; and it
// counts the calling thread's only.
TEST(AllocationCounter, CountsTheAllocationsOfTheCallingThread)
{
    std::vector<int> values;
    // Reserving on an empty vector takes one block and has no old elements to move, hence exactly
    // one allocation.
    EXPECT_EQ(OkrelTest::allocationsDuring([&] { values.reserve(100); }), 1);
    EXPECT_GE(values.capacity(), 100u);

    // No count can be -1, so the check below also fails if the thread never wrote its result.
    long countSeenByAnotherThread = -1;
    // The new thread has to start from 0 although this one has already allocated; the join makes
    // its write visible here.
    std::thread other([&] { countSeenByAnotherThread = OkrelTest::allocationCount(); });
    other.join();
    EXPECT_EQ(countSeenByAnotherThread, 0);
}

// The pixels of tests/support/expected/four_by_two.png.
OkrelTest::Image fourByTwo()
{
    // The tolerance test changes pixels[5], the grey 128, and pixels[6], the only one whose alpha
    // is not 255.
    return { 4, 2, { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 255, 255 },
                     { 0, 0, 0, 255 }, { 128, 128, 128, 255 }, { 10, 20, 30, 40 }, { 200, 100, 50, 255 } } };
}

// The path a failed comparison names after the label, or an empty one.
std::filesystem::path pathAfter(const std::string &message, const std::string &label)
{
    const size_t start = message.find(label);
    if (start == std::string::npos)
        return {};
    const size_t from = start + label.size();
    // Takes the rest of the line. Without a line break, find returns npos and substr stops at the
    // end of the message.
    return message.substr(from, message.find('\n', from) - from);
}

constexpr const char *Expected = "support/expected/four_by_two.png";

TEST(ImageComparison, AcceptsDifferencesWithinTheToleranceOnly)
{
    using OkrelTest::matchesExpectedImage;
    OkrelTest::Image image = fourByTwo();
    EXPECT_TRUE(matchesExpectedImage(image, Expected));

    // Blue goes from 128 to 131, a difference of 3.
    image.pixels[5][2] += 3; // one channel of one pixel
    // Alpha goes from 40 to 39, a difference of 1.
    image.pixels[6][3] -= 1; // alpha counts too
    EXPECT_TRUE(matchesExpectedImage(image, Expected, { .channel = 3 }));
    // Pixel 6 is within 1, pixel 5 is off by 3, so exactly the one allowed pixel differs.
    EXPECT_TRUE(matchesExpectedImage(image, Expected, { .channel = 1, .differingPixels = 1 }));
    EXPECT_TRUE(matchesExpectedImage(image, Expected, { .channel = 0, .differingPixels = 2 }));

    // With no channel tolerance both pixels differ, one more than allowed. The result is kept
    // because its message is examined below.
    const testing::AssertionResult failed = matchesExpectedImage(image, Expected, { .channel = 0, .differingPixels = 1 });
    EXPECT_FALSE(failed);
    EXPECT_THAT(failed.message(), testing::HasSubstr("2 pixels differ"));
    EXPECT_THAT(failed.message(), testing::HasSubstr("largest difference 3"));
    const std::filesystem::path actual = pathAfter(failed.message(), "actual image: ");
    const std::filesystem::path difference = pathAfter(failed.message(), "difference image: ");
    EXPECT_EQ(actual.filename(), "four_by_two.actual.png");
    EXPECT_EQ(difference.filename(), "four_by_two.difference.png");
    EXPECT_TRUE(std::filesystem::exists(actual));
    EXPECT_TRUE(std::filesystem::exists(difference));

    // A later pass removes them, so that only images of failing comparisons get promoted.
    EXPECT_TRUE(matchesExpectedImage(fourByTwo(), Expected));
    EXPECT_FALSE(std::filesystem::exists(actual));
    EXPECT_FALSE(std::filesystem::exists(difference));
}

TEST(ImageComparison, AMissingExpectationOrAnotherSizeFailsAndWritesTheActualImage)
{
    using OkrelTest::matchesExpectedImage;
    const testing::AssertionResult missing = matchesExpectedImage(fourByTwo(), "support/expected/no_such_image.png");
    EXPECT_FALSE(missing);
    EXPECT_THAT(missing.message(), testing::HasSubstr("no readable expected image"));
    const std::filesystem::path actual = pathAfter(missing.message(), "actual image: ");
    EXPECT_EQ(actual.filename(), "no_such_image.actual.png");
    EXPECT_TRUE(std::filesystem::exists(actual));
    // No comparison with this name ever passes, so the test removes the file itself.
    std::filesystem::remove(actual);

    // Its own expected image: the tests run in parallel, and the other one's clean-up would race this
    // one's output.
    const testing::AssertionResult resized = matchesExpectedImage(fourByTwo(), "support/expected/two_by_one.png");
    EXPECT_FALSE(resized);
    EXPECT_THAT(resized.message(), testing::HasSubstr("the image is 4 x 2, the expected one 2 x 1"));
    std::filesystem::remove(pathAfter(resized.message(), "actual image: "));

    // The size promises 4 x 2 = 8 pixels but the vector holds one, which has to be reported as a
    // failure.
    const OkrelTest::Image truncated{ 4, 2, { { 0, 0, 0, 0 } } }; // fewer pixels than its size
    EXPECT_FALSE(matchesExpectedImage(truncated, Expected));
}

TEST(XvfbDisplay, StartsAPrivateServerAndRestoresDisplay)
{
    const char *before = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv may not survive a change of the environment. An
    // unset DISPLAY and an empty one count as the same here.
    const std::string previous = before ? before : "";
    {
        OkrelTest::XvfbDisplay display;
        // An assertion, so that the test ends here if no server started, before DISPLAY is read.
        ASSERT_TRUE(display.isRunning());
        EXPECT_EQ(std::string(std::getenv("DISPLAY")), display.name());
    }
    // The display object is gone by now, so this sees what its destructor left behind.
    const char *after = std::getenv("DISPLAY");
    EXPECT_EQ(after ? std::string(after) : std::string(), previous);
}

} // namespace
