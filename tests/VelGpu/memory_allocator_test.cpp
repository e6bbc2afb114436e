#include "gpu_core_fixture.h"

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>
#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <functional>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

using namespace VelGpu;
using namespace VelGpu::Private;

struct AllocatedBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    MemoryAllocation *allocation = nullptr;
};

class MemoryAllocatorTest : public VelGpuCoreTest::GpuCoreTest
{
protected:
    void SetUp() override
    {
        GpuCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        DeviceOptions options;
        options.requestedFeatures.bufferDeviceAddress = true;
        m_device = cpuAdapter()->createDevice(options);
        ASSERT_TRUE(m_device.isValid());
        m_record = m_api->resourceManager()->getDevice(m_device.handle());
        m_allocator = m_record->allocator;
        ASSERT_NE(m_allocator, nullptr);
    }

    void TearDown() override
    {
        if (m_commandPool != VK_NULL_HANDLE)
            vkDestroyCommandPool(m_record->device, m_commandPool, nullptr);
        m_device = {};
        GpuCoreTest::TearDown();
    }

    AllocatedBuffer makeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, MemoryUsage memoryUsage)
    {
        VkBufferCreateInfo info{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
        info.size = size;
        info.usage = usage;
        AllocatedBuffer result;
        EXPECT_EQ(createBuffer(m_allocator, info, { 0, memoryUsage }, &result.buffer, &result.allocation), VK_SUCCESS);
        return result;
    }

    void destroy(const AllocatedBuffer &buffer) { destroyBuffer(m_allocator, buffer.buffer, buffer.allocation); }

    void runCommands(const std::function<void(VkCommandBuffer)> &record)
    {
        VkDevice device = m_record->device;
        if (m_commandPool == VK_NULL_HANDLE) {
            VkCommandPoolCreateInfo poolInfo{ VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO };
            ASSERT_EQ(vkCreateCommandPool(device, &poolInfo, nullptr, &m_commandPool), VK_SUCCESS);
        }
        VkCommandBufferAllocateInfo allocateInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO };
        allocateInfo.commandPool = m_commandPool;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
        ASSERT_EQ(vkAllocateCommandBuffers(device, &allocateInfo, &commandBuffer), VK_SUCCESS);
        VkCommandBufferBeginInfo beginInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO };
        beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commandBuffer, &beginInfo);
        record(commandBuffer);
        vkEndCommandBuffer(commandBuffer);
        VkSubmitInfo submit{ VK_STRUCTURE_TYPE_SUBMIT_INFO };
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commandBuffer;
        VkQueue queue = m_api->resourceManager()->getQueue(m_device.queues()[0].handle())->queue;
        ASSERT_EQ(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
        vkQueueWaitIdle(queue);
        vkFreeCommandBuffers(device, m_commandPool, 1, &commandBuffer);
    }

    Device m_device;
    VulkanDevice *m_record = nullptr;
    MemoryAllocator *m_allocator = nullptr;
    VkCommandPool m_commandPool = VK_NULL_HANDLE;
};

TEST_F(MemoryAllocatorTest, BufferDataSurvivesACopyThroughDeviceMemory)
{
    constexpr VkDeviceSize size = 1024;
    const AllocatedBuffer upload = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUsage::CpuToGpu);
    const AllocatedBuffer device = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                              MemoryUsage::GpuOnly);
    const AllocatedBuffer readback = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUsage::GpuToCpu);
    EXPECT_EQ(allocationCount(m_allocator), 3u);

    std::vector<uint8_t> pattern(size);
    std::iota(pattern.begin(), pattern.end(), uint8_t(7));
    void *mapped = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, upload.allocation, &mapped), VK_SUCCESS);
    std::memcpy(mapped, pattern.data(), size);
    unmapMemory(m_allocator, upload.allocation);

    runCommands([&](VkCommandBuffer commandBuffer) {
        const VkBufferCopy region{ 0, 0, size };
        vkCmdCopyBuffer(commandBuffer, upload.buffer, device.buffer, 1, &region);
        VkMemoryBarrier barrier{ VK_STRUCTURE_TYPE_MEMORY_BARRIER };
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1,
                             &barrier, 0, nullptr, 0, nullptr);
        vkCmdCopyBuffer(commandBuffer, device.buffer, readback.buffer, 1, &region);
    });

    void *result = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, readback.allocation, &result), VK_SUCCESS);
    EXPECT_EQ(std::memcmp(result, pattern.data(), size), 0);
    unmapMemory(m_allocator, readback.allocation);

    destroy(upload);
    destroy(device);
    destroy(readback);
    EXPECT_EQ(allocationCount(m_allocator), 0u);
}

TEST_F(MemoryAllocatorTest, ImageDataSurvivesAnUploadAndReadback)
{
    constexpr uint32_t width = 8;
    constexpr uint32_t height = 4;
    constexpr VkDeviceSize size = width * height * 4;
    const AllocatedBuffer upload = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUsage::CpuOnly);
    const AllocatedBuffer readback = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUsage::GpuToCpu);

    VkImageCreateInfo imageInfo{ VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO };
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    imageInfo.extent = { width, height, 1 };
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VkImage image = VK_NULL_HANDLE;
    MemoryAllocation *imageAllocation = nullptr;
    AllocationInfo info;
    ASSERT_EQ(createImage(m_allocator, imageInfo, { 0, MemoryUsage::GpuOnly }, &image, &imageAllocation, &info), VK_SUCCESS);
    EXPECT_NE(info.deviceMemory, VK_NULL_HANDLE);
    EXPECT_GE(info.size, size);
    EXPECT_EQ(info.offset, 0u);

    std::vector<uint8_t> pattern(size);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 37 + 11);
    void *mapped = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, upload.allocation, &mapped), VK_SUCCESS);
    std::memcpy(mapped, pattern.data(), size);
    unmapMemory(m_allocator, upload.allocation);

    runCommands([&](VkCommandBuffer commandBuffer) {
        auto transition = [&](VkImageLayout from, VkImageLayout to, VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
            VkImageMemoryBarrier barrier{ VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER };
            barrier.srcAccessMask = srcAccess;
            barrier.dstAccessMask = dstAccess;
            barrier.oldLayout = from;
            barrier.newLayout = to;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.image = image;
            barrier.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
            vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                                 nullptr, 0, nullptr, 1, &barrier);
        };
        VkBufferImageCopy region{};
        region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
        region.imageExtent = { width, height, 1 };
        transition(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
        vkCmdCopyBufferToImage(commandBuffer, upload.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        transition(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
        vkCmdCopyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &region);
    });

    void *result = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, readback.allocation, &result), VK_SUCCESS);
    EXPECT_EQ(std::memcmp(result, pattern.data(), size), 0);
    unmapMemory(m_allocator, readback.allocation);

    destroyImage(m_allocator, image, imageAllocation);
    destroy(upload);
    destroy(readback);
    EXPECT_EQ(allocationCount(m_allocator), 0u);
}

// The process's resident memory in bytes: anonymous and shared (a processor device's memory is
// shared memory), from /proc/self/status.
size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return size_t(std::stoull(line.substr(6))) * 1024;
    return 0;
}

TEST_F(MemoryAllocatorTest, AProcessorDevicesRenderTargetMemoryIsResidentFromItsCreation)
{
    // A render target's pages would otherwise be faulted in one at a time by the first frame, on
    // the driver's queue thread. A texture's are faulted in by whoever writes its texels, often a
    // thread of its own: making it resident would put that on the thread that makes the image.
    struct Case {
        const char *name;
        VkImageUsageFlags usage;
        bool resident;
    };
    const Case cases[] = {
        { "colour attachment", VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, true },
        { "sampled texture", VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, false },
    };
    // 4096 x 2048 RGBA: 32 MiB.
    constexpr size_t imageBytes = size_t(4096) * 2048 * 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VkImageCreateInfo imageInfo{ VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO };
        imageInfo.imageType = VK_IMAGE_TYPE_2D;
        imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
        imageInfo.extent = { 4096, 2048, 1 };
        imageInfo.mipLevels = 1;
        imageInfo.arrayLayers = 1;
        imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
        imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
        imageInfo.usage = c.usage;

        const size_t before = residentBytes();
        VkImage image = VK_NULL_HANDLE;
        MemoryAllocation *allocation = nullptr;
        ASSERT_EQ(createImage(m_allocator, imageInfo, { 0, MemoryUsage::GpuOnly }, &image, &allocation), VK_SUCCESS);
        const size_t after = residentBytes();
        if (c.resident)
            EXPECT_GE(after, before + imageBytes * 9 / 10) << "resident before " << before << ", after " << after;
        else
            EXPECT_LT(after, before + imageBytes / 2) << "resident before " << before << ", after " << after;
        // The mapping made for it is gone again: the allocation's own mapping starts unmapped.
        EXPECT_EQ(mapCount(allocation), 0u);
        destroyImage(m_allocator, image, allocation);
    }
}

TEST_F(MemoryAllocatorTest, MappingIsReferenceCounted)
{
    const AllocatedBuffer buffer = makeBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, MemoryUsage::CpuToGpu);
    void *first = nullptr;
    void *second = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, buffer.allocation, &first), VK_SUCCESS);
    ASSERT_EQ(mapMemory(m_allocator, buffer.allocation, &second), VK_SUCCESS);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(mapCount(buffer.allocation), 2u);

    unmapMemory(m_allocator, buffer.allocation);
    EXPECT_EQ(mapCount(buffer.allocation), 1u);
    AllocationInfo info;
    getAllocationInfo(m_allocator, buffer.allocation, &info);
    EXPECT_EQ(info.mappedData, first) << "one unmap of two keeps the mapping";

    unmapMemory(m_allocator, buffer.allocation);
    unmapMemory(m_allocator, buffer.allocation); // one too many: ignored
    EXPECT_EQ(mapCount(buffer.allocation), 0u);
    getAllocationInfo(m_allocator, buffer.allocation, &info);
    EXPECT_EQ(info.mappedData, nullptr);
    destroy(buffer);
}

TEST_F(MemoryAllocatorTest, DestroyingAMappedAllocationUnmapsIt)
{
    // A leftover mapping would make the validation layer report the freed memory as still mapped.
    const AllocatedBuffer buffer = makeBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, MemoryUsage::CpuOnly);
    void *mapped = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, buffer.allocation, &mapped), VK_SUCCESS);
    ASSERT_EQ(mapMemory(m_allocator, buffer.allocation, &mapped), VK_SUCCESS);
    destroy(buffer);
    EXPECT_EQ(allocationCount(m_allocator), 0u);
}

TEST_F(MemoryAllocatorTest, SizeZeroAndMissingMemoryTypesAreRefused)
{
    VkBufferCreateInfo info{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
    info.size = 0;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    MemoryAllocation *allocation = nullptr;
    EXPECT_EQ(createBuffer(m_allocator, info, { 0, MemoryUsage::CpuOnly }, &buffer, &allocation),
              VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(buffer, VK_NULL_HANDLE);
    EXPECT_EQ(allocation, nullptr);

    info.size = 64;
    EXPECT_EQ(createBuffer(m_allocator, info, { 0, MemoryUsage::GpuLazilyAllocated }, &buffer, &allocation),
              VK_ERROR_FEATURE_NOT_PRESENT);
    EXPECT_EQ(buffer, VK_NULL_HANDLE) << "the buffer is destroyed when no memory fits";
    EXPECT_EQ(allocationCount(m_allocator), 0u);
}

TEST_F(MemoryAllocatorTest, ANullAllocatorRefusesEverythingWithoutCrashing)
{
    VkBufferCreateInfo info{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
    info.size = 64;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    MemoryAllocation *allocation = nullptr;
    EXPECT_EQ(createBuffer(nullptr, info, { 0, MemoryUsage::CpuOnly }, &buffer, &allocation), VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(buffer, VK_NULL_HANDLE);
    void *mapped = &info;
    EXPECT_NE(mapMemory(nullptr, nullptr, &mapped), VK_SUCCESS);
    EXPECT_EQ(mapped, nullptr);
    unmapMemory(nullptr, nullptr);
    destroyBuffer(nullptr, VK_NULL_HANDLE, nullptr);
    destroyImage(nullptr, VK_NULL_HANDLE, nullptr);
    destroyMemoryAllocator(nullptr);
    AllocationInfo allocationInfo;
    allocationInfo.size = 5;
    getAllocationInfo(nullptr, nullptr, &allocationInfo);
    EXPECT_EQ(allocationInfo.size, 0u);
    EXPECT_EQ(allocationCount(nullptr), 0u);
}

TEST_F(MemoryAllocatorTest, ExportableDedicatedMemoryGivesAFileDescriptor)
{
    MemoryAllocator *exporter = m_record->getOrCreateExternalMemoryAllocator(VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT);
    ASSERT_NE(exporter, nullptr);
    VkExternalMemoryBufferCreateInfo external{ VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO };
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkBufferCreateInfo info{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
    info.pNext = &external;
    info.size = 4096;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    MemoryAllocation *allocation = nullptr;
    AllocationInfo allocationInfo;
    ASSERT_EQ(createBuffer(exporter, info, { AllocationCreateDedicatedMemory, MemoryUsage::GpuOnly }, &buffer,
                           &allocation, &allocationInfo),
              VK_SUCCESS);

    ASSERT_NE(m_record->vkGetMemoryFdKHR, nullptr);
    VkMemoryGetFdInfoKHR fdInfo{ VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR };
    fdInfo.memory = allocationInfo.deviceMemory;
    fdInfo.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    int fd = -1;
    EXPECT_EQ(m_record->vkGetMemoryFdKHR(m_record->device, &fdInfo, &fd), VK_SUCCESS);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    destroyBuffer(exporter, buffer, allocation);
}

TEST_F(MemoryAllocatorTest, DeviceAddressesWorkWhenTheDeviceAsksForThem)
{
    const AllocatedBuffer buffer = makeBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                              MemoryUsage::GpuOnly);
    VkBufferDeviceAddressInfo addressInfo{ VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO };
    addressInfo.buffer = buffer.buffer;
    EXPECT_NE(vkGetBufferDeviceAddress(m_record->device, &addressInfo), 0u);
    destroy(buffer);
}

} // namespace
