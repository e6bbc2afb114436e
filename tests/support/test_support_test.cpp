#include "allocation_counter.h"
#include "gpu_test_instance.h"
#include "xvfb_display.h"

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using OkrelTest::GpuTest;

// The fixture must notice validation errors, or every GPU test would pass vacuously.
TEST_F(GpuTest, CountsValidationErrorsOfTheDriver)
{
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

    m_gpu->setFailOnValidationError(false);
    VkBufferCreateInfo bufferInfo{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
    bufferInfo.size = 0; // not allowed
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    vkCreateBuffer(device, &bufferInfo, nullptr, &buffer);
    if (buffer != VK_NULL_HANDLE)
        vkDestroyBuffer(device, buffer, nullptr);
    m_gpu->setFailOnValidationError(true);
    vkDestroyDevice(device, nullptr);

    EXPECT_GE(m_gpu->validationErrorCount(), 1);
}

// The counter must see allocations, or every "allocates nothing" check would pass vacuously; and it
// counts the calling thread's only.
TEST(AllocationCounter, CountsTheAllocationsOfTheCallingThread)
{
    std::vector<int> values;
    EXPECT_EQ(OkrelTest::allocationsDuring([&] { values.reserve(100); }), 1);
    EXPECT_GE(values.capacity(), 100u);

    long countSeenByAnotherThread = -1;
    std::thread other([&] { countSeenByAnotherThread = OkrelTest::allocationCount(); });
    other.join();
    EXPECT_EQ(countSeenByAnotherThread, 0);
}

TEST(XvfbDisplay, StartsAPrivateServerAndRestoresDisplay)
{
    const char *before = std::getenv("DISPLAY");
    const std::string previous = before ? before : "";
    {
        OkrelTest::XvfbDisplay display;
        ASSERT_TRUE(display.isRunning());
        EXPECT_EQ(std::string(std::getenv("DISPLAY")), display.name());
    }
    const char *after = std::getenv("DISPLAY");
    EXPECT_EQ(after ? std::string(after) : std::string(), previous);
}

} // namespace
