/*
 * Exercises the device memory allocator on a real CPU device, from buffers and images through
 * mapping and refusals to exported memory. Data tests write a pattern through a mapping, copy it
 * on the queue and compare what comes back. The residency tests replace the allocator's background
 * worker with one they can hold still, then ask the kernel which pages are in memory. Most tests
 * end by checking that the allocation count is back at zero, so each resource has to be destroyed
 * through the allocator that made it.
 */
#include "gpu_core_fixture.h"

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>
#include <VelGpu/vulkan/vulkan_memory_allocator_state.h>
#include <VelGpu/vulkan/vulkan_memory_residency.h>
#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <wait_until.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace VelGpu;
using namespace VelGpu::Private;

// Both members stay null when creation fails.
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
        // The one feature requested; the device address test at the end depends on it.
        options.requestedFeatures.bufferDeviceAddress = true;
        m_device = cpuAdapter()->createDevice(options);
        ASSERT_TRUE(m_device.isValid());
        // The record and the allocator are borrowed from the device, so both pointers are dead
        // once m_device is reset.
        m_record = m_api->resourceManager()->getDevice(m_device.handle());
        m_allocator = m_record->allocator;
        ASSERT_NE(m_allocator, nullptr);
    }

    void TearDown() override
    {
        // The pool is made on first use, so many tests have none. Destroying it needs m_record,
        // hence before m_device is reset.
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
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. After a failure the test goes on with null members.
        EXPECT_EQ(createBuffer(m_allocator, info, { 0, memoryUsage }, &result.buffer, &result.allocation), VK_SUCCESS);
        return result;
    }

    void destroy(const AllocatedBuffer &buffer) { destroyBuffer(m_allocator, buffer.buffer, buffer.allocation); }

    void runCommands(const std::function<void(VkCommandBuffer)> &record)
    {
        VkDevice device = m_record->device;
        // Created once and kept for later calls. The queue family index stays at its zero default
        // and has to be the family of the device's first queue, to which the buffer is submitted.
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
        // Later steps rely on this wait: the command buffer can be freed, and the caller can map
        // the result.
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
    // The data passes through three kinds of memory: written by the host, held on the device, read
    // back by the host. The middle buffer needs both transfer usages because it is first a
    // destination and then a source.
    const AllocatedBuffer upload = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryUsage::CpuToGpu);
    const AllocatedBuffer device = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                              MemoryUsage::GpuOnly);
    const AllocatedBuffer readback = makeBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryUsage::GpuToCpu);
    EXPECT_EQ(allocationCount(m_allocator), 3u);

    std::vector<uint8_t> pattern(size);
    // The byte counter wraps after 255, so the pattern runs 7, 8, ... 255, 0, ... and repeats
    // every 256 bytes, four times in 1024.
    std::iota(pattern.begin(), pattern.end(), uint8_t(7));
    void *mapped = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, upload.allocation, &mapped), VK_SUCCESS);
    std::memcpy(mapped, pattern.data(), size);
    unmapMemory(m_allocator, upload.allocation);

    runCommands([&](VkCommandBuffer commandBuffer) {
        const VkBufferCopy region{ 0, 0, size };
        vkCmdCopyBuffer(commandBuffer, upload.buffer, device.buffer, 1, &region);
        // Commands in one buffer may overlap, so without this barrier the second copy could read
        // the device buffer before the first has written it.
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
    // 8 x 4 texels of 4 bytes: 128 bytes.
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
    // The driver may ask for more than the bare texels, so the size is a lower bound. The offset
    // of zero means the image begins its memory block.
    EXPECT_GE(info.size, size);
    EXPECT_EQ(info.offset, 0u);

    std::vector<uint8_t> pattern(size);
    // The step of 37 is odd, so values repeat only after 256 entries and all 128 bytes differ: 11,
    // 48, 85 and so on. A shifted or swapped row would show in the comparison.
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 37 + 11);
    void *mapped = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, upload.allocation, &mapped), VK_SUCCESS);
    std::memcpy(mapped, pattern.data(), size);
    unmapMemory(m_allocator, upload.allocation);

    runCommands([&](VkCommandBuffer commandBuffer) {
        // Moves the whole image, which has one mip level and one layer, to another layout and
        // orders the transfers on either side of it. The queue family fields say IGNORED because
        // the image stays on one queue.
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
        // Zeroed row length and image height mean that the buffer's rows are tightly packed, as
        // the pattern is.
        VkBufferImageCopy region{};
        region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
        region.imageExtent = { width, height, 1 };
        // Coming from UNDEFINED lets the driver discard the old contents, which is fine for a new
        // image; there is no earlier write to wait for, so the source access is 0.
        transition(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
        vkCmdCopyBufferToImage(commandBuffer, upload.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // Besides changing the layout, this makes the upload's writes visible to the copy that
        // reads them.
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

// 4096 x 2048 RGBA: 32 MiB, eight chunks of the residency thread.
VkImageCreateInfo largeImage(VkImageUsageFlags usage)
{
    VkImageCreateInfo info{ VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO };
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = { 4096, 2048, 1 };
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    return info;
}

constexpr VkImageUsageFlags RenderTargetUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
constexpr VkImageUsageFlags TextureUsage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

// A residency thread held before each chunk until the test lets it go; the holds are counted.
struct HeldResidency {
    // Counts calls of the hook, including those let through. It is atomic, as is released, because
    // the residency thread and the test both use it.
    std::atomic<int> holds{ 0 };
    std::atomic<bool> released{ false };
    // Chunks taken without a hold first.
    int freeChunks = 0;

    // The hook keeps a pointer to this object, which must therefore be alive whenever the hook
    // runs. Set freeChunks before the thread has work: it is a plain int that the thread reads.
    std::unique_ptr<MemoryResidency> make()
    {
        return std::make_unique<MemoryResidency>([this] {
            // fetch_add gives the count before this call. With freeChunks at 1, the first call
            // sees 0 and passes, the second sees 1 and waits, so holds > 1 means that one chunk
            // was let through and the thread stands before the next.
            if (holds.fetch_add(1) < freeChunks)
                return;
            while (!released.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
};

class RenderTargetResidencyTest : public MemoryAllocatorTest
{
protected:
    struct Image {
        VkImage image = VK_NULL_HANDLE;
        MemoryAllocation *allocation = nullptr;
    };

    Image makeImage(VkImageUsageFlags usage)
    {
        Image result;
        EXPECT_EQ(createImage(m_allocator, largeImage(usage), { 0, MemoryUsage::GpuOnly }, &result.image,
                              &result.allocation),
                  VK_SUCCESS);
        return result;
    }

    // Hides the base overload for buffers, so in this class and those derived from it a plain
    // destroy() takes an image.
    void destroy(const Image &image) { destroyImage(m_allocator, image.image, image.allocation); }

    // The residency the allocator hands render targets to, replaced while none is queued.
    void replaceResidency(std::unique_ptr<MemoryResidency> residency) { m_allocator->residency = std::move(residency); }
    // Whether a target is queued or being made resident, or a release is.
    bool makingResident() const { return m_allocator->residency->busy(); }

    // The share of the image's memory pages in memory, through a mapping of the allocator's.
    double residentShare(const Image &image)
    {
        // The kernel is asked about addresses of this process, so the memory has to be mapped
        // while its pages are counted.
        void *data = nullptr;
        EXPECT_EQ(mapMemory(m_allocator, image.allocation, &data), VK_SUCCESS);
        AllocationInfo info;
        getAllocationInfo(m_allocator, image.allocation, &info);
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        // mincore wants a page-aligned start, so the range shrinks to the whole pages inside it:
        // the start is rounded up and the end down. With 4096-byte pages, a start of 0x1010
        // becomes 0x2000. The mask works because page sizes are powers of two.
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + info.size) & ~(page - 1);
        std::vector<unsigned char> pages((end - begin) / page);
        // Writes one byte for each page without touching the pages, so measuring does not itself
        // bring memory in.
        const bool read = mincore(reinterpret_cast<void *>(begin), end - begin, pages.data()) == 0;
        unmapMemory(m_allocator, image.allocation);
        EXPECT_TRUE(read);
        // Only the lowest bit of each byte says whether the page is resident. The divisor is at
        // least 1, so an empty range gives 0 and not a division by zero.
        return double(std::count_if(pages.begin(), pages.end(), [](unsigned char entry) { return entry & 1; }))
                / double(std::max<size_t>(pages.size(), 1));
    }
};

// A render target's pages would otherwise be faulted in one at a time by the first frame, on the
// driver's queue thread; making them resident on the thread that makes the image held the window's
// thread at every resize. A texture's are faulted in by whoever writes its texels.
TEST_F(RenderTargetResidencyTest, AProcessorDevicesRenderTargetIsMadeResidentOffTheThreadThatMakesIt)
{
    HeldResidency held;
    // Has to come before the images, since the allocator hands a render target over when it is
    // made.
    replaceResidency(held.make());
    // Made before the target and left alone: had it been queued too, it would be resident by the
    // time the thread is idle, and the last share check would fail.
    const Image texture = makeImage(TextureUsage);
    const Image target = makeImage(RenderTargetUsage);
    // The residency thread waits before its first chunk: the making thread left the memory alone.
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return held.holds.load() > 0; }, std::chrono::seconds(30)));
    // The thread is held, so the share can't change during the measurement. The bounds of 0.5 and
    // 0.9 leave room for pages that are touched or missed for other reasons.
    EXPECT_LT(residentShare(target), 0.5);
    EXPECT_TRUE(makingResident());

    held.released.store(true);
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return !makingResident(); }, std::chrono::seconds(30)));
    EXPECT_GT(residentShare(target), 0.9);
    EXPECT_LT(residentShare(texture), 0.5);
    // The residency's mapping is its own: the allocation's starts unmapped, and maps and unmaps as
    // any other.
    EXPECT_EQ(mapCount(target.allocation), 0u);
    AllocationInfo info;
    getAllocationInfo(m_allocator, target.allocation, &info);
    EXPECT_EQ(info.mappedData, nullptr);
    destroy(texture);
    destroy(target);
    EXPECT_EQ(allocationCount(m_allocator), 0u);
}

// Whether the page at the address is mapped in the process.
bool pageMapped(void *address)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    // mincore fails when the page is not mapped, so the return value is the answer and the
    // residency byte is ignored. The address is rounded down to its page, and a length of 1 covers
    // that page.
    return mincore(reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(address) & ~(page - 1)), 1, &resident) == 0;
}

// A window resized again frees the targets it just made: their memory is let go while the residency
// thread is before its next chunk, without waiting for the rest, which is never touched. Unmapping
// resident memory takes about as long as filling it: that is left to the residency thread too.
TEST_F(RenderTargetResidencyTest, ARenderTargetFreedWhileMadeResidentIsLetGoWithoutWaitingForTheRest)
{
    HeldResidency held;
    // One chunk is let through, so the free below meets memory that is already partly resident.
    // Must be set before the thread gets work.
    held.freeChunks = 1;
    replaceResidency(held.make());
    const Image target = makeImage(RenderTargetUsage);
    // Kept as a bare address for pageMapped. It is not read through after the unmap below, which
    // ends the allocation's own mapping.
    void *memory = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, target.allocation, &memory), VK_SUCCESS);
    unmapMemory(m_allocator, target.allocation);
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return held.holds.load() > 1; }, std::chrono::seconds(30)));
    // Should the free wait for the range, the thread is let go after a while, and the free returns late.
    std::atomic<bool> destroyed{ false };
    // A watchdog that turns a deadlock into a failure. If destroy() returns at once, released is
    // still false when it is checked. If destroy() waits for the held thread, this one lets it go
    // after ten seconds, destroy() returns, and the check fails.
    std::thread release([&] {
        OkrelTest::waitUntil([&] { return destroyed.load(); }, std::chrono::seconds(10));
        held.released.store(true);
    });
    // No fatal assertion may stand between here and the join: returning early would destroy a
    // joinable std::thread, which ends the process.
    destroy(target);
    EXPECT_FALSE(held.released.load()) << "the free waited for the residency thread";
    EXPECT_TRUE(pageMapped(memory)) << "unmapped by the thread that freed it";
    // Set after both checks, because it lets the watchdog release the residency thread, which may
    // then unmap the memory.
    destroyed.store(true);
    release.join();
    // Busy covers a pending release as well, so when it turns false the unmapping checked next is
    // done.
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return !makingResident(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(pageMapped(memory));

    // The thread goes on with the next target.
    const Image next = makeImage(RenderTargetUsage);
    // The released flag is still set, so the hook lets every chunk of this target through.
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return !makingResident(); }, std::chrono::seconds(30)));
    EXPECT_GT(residentShare(next), 0.9);
    destroy(next);
}

// A system that will not start the residency thread leaves the memory to the driver's first frame:
// logged once, and render targets are made, used and freed as before.
TEST_F(RenderTargetResidencyTest, AResidencyThreadThatCannotStartIsLoggedAndTargetsAreMadeAsBefore)
{
    int starts = 0;
    // Takes the place of starting a real thread and fails with the error std::thread gives when
    // the system is out of threads. The return type is spelled out because a body that only throws
    // would be deduced as void.
    const auto refuse = [&starts](std::function<void()>) -> std::thread {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    // The hook can stay empty because no thread comes up to call it.
    replaceResidency(std::make_unique<MemoryResidency>(std::function<void()>{}, refuse));
    const Image first = makeImage(RenderTargetUsage);
    const Image second = makeImage(RenderTargetUsage);
    // Two targets but one attempt: after a failed start the second target does not try again.
    EXPECT_EQ(starts, 1);
    // Nothing may stay queued without a thread to take it, or whoever waits for the residency to
    // become idle would wait without end.
    EXPECT_FALSE(makingResident());
    EXPECT_EQ(m_log->count("warning: The thread that makes render targets resident could not start"), 1)
            << m_log->text();
    void *data = nullptr;
    EXPECT_EQ(mapMemory(m_allocator, first.allocation, &data), VK_SUCCESS);
    EXPECT_NE(data, nullptr);
    unmapMemory(m_allocator, first.allocation);
    destroy(first);
    destroy(second);
    EXPECT_EQ(allocationCount(m_allocator), 0u);
}

// The pictures shown one after another on a processor device: fresh memory for each would be
// faulted in page by page by the thread that writes its texels.
class PictureMemoryTest : public RenderTargetResidencyTest
{
protected:
    // A linear, host-writable image whose texels are written straight through a mapping.
    // PREINITIALIZED is the layout that lets the first transition keep what the host wrote; from
    // UNDEFINED it could be discarded.
    Image makePicture(uint32_t width, uint32_t height)
    {
        VkImageCreateInfo info = largeImage(TextureUsage);
        info.extent = { width, height, 1 };
        info.tiling = VK_IMAGE_TILING_LINEAR;
        info.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
        Image result;
        EXPECT_EQ(createImage(m_allocator, info, { 0, MemoryUsage::CpuToGpu }, &result.image, &result.allocation),
                  VK_SUCCESS);
        return result;
    }

    // Two images with the same VkDeviceMemory share a block, which is how the tests recognise
    // memory that was taken over.
    VkDeviceMemory memoryOf(const Image &image)
    {
        AllocationInfo info;
        getAllocationInfo(m_allocator, image.allocation, &info);
        return info.deviceMemory;
    }

    void writeAll(const Image &image)
    {
        void *data = nullptr;
        ASSERT_EQ(mapMemory(m_allocator, image.allocation, &data), VK_SUCCESS);
        AllocationInfo info;
        getAllocationInfo(m_allocator, image.allocation, &info);
        // Fills the whole allocation, not just the texels, so that every page of the block is in
        // memory when a later picture takes it over.
        std::memset(data, 0x5a, info.size);
        unmapMemory(m_allocator, image.allocation);
    }
};

TEST_F(PictureMemoryTest, ThePictureToComeTakesOverTheMemoryOfThePictureReplacedWithItsPagesInMemory)
{
    const Image shown = makePicture(4096, 2048);
    writeAll(shown);
    // Made while the first picture is still alive, so its block is not free to be taken.
    const Image next = makePicture(4096, 2048);
    EXPECT_NE(memoryOf(next), memoryOf(shown)) << "the picture shown keeps its memory";
    // Read before the destroy, after which the allocation must not be asked any more.
    const VkDeviceMemory shownMemory = memoryOf(shown);
    destroy(shown);

    // A smaller picture takes the larger block, already in memory.
    const Image smaller = makePicture(2048, 2048);
    // The new picture needs 2048 x 2048 x 4 bytes, 16 MiB, and the block freed above has 32 MiB.
    EXPECT_EQ(memoryOf(smaller), shownMemory);
    // Exactly 1.0 can be asked for because writeAll touched the whole block; this picture itself
    // has not been written, so its pages can only come from the earlier one.
    EXPECT_DOUBLE_EQ(residentShare(smaller), 1.0);
    AllocationInfo info;
    getAllocationInfo(m_allocator, smaller.allocation, &info);
    EXPECT_EQ(info.size, VkDeviceSize(4096) * 2048 * 4) << "the block is kept whole for a larger picture later";

    // One larger than every block kept gets memory of its own.
    const VkDeviceMemory nextMemory = memoryOf(next);
    destroy(next);
    // Needs 4096 x 4096 x 4 bytes, 64 MiB, while the block just freed has 32 MiB and the other one
    // is in use by the smaller picture.
    const Image larger = makePicture(4096, 4096);
    EXPECT_NE(memoryOf(larger), nextMemory);
    EXPECT_NE(memoryOf(larger), shownMemory);
    destroy(smaller);
    destroy(larger);
    EXPECT_EQ(allocationCount(m_allocator), 0u);
}

TEST_F(MemoryAllocatorTest, MappingIsReferenceCounted)
{
    const AllocatedBuffer buffer = makeBuffer(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, MemoryUsage::CpuToGpu);
    void *first = nullptr;
    void *second = nullptr;
    ASSERT_EQ(mapMemory(m_allocator, buffer.allocation, &first), VK_SUCCESS);
    // Vulkan does not allow mapping memory that is already mapped, so the second call has to hand
    // out the existing pointer and raise the count.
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
    // The count is unsigned: going below zero would wrap to a huge value and leave the next
    // mapping out of balance.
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
    // Mapped twice, so that the destroy has to end the mapping whatever the count is, and not just
    // take one off.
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
    // Vulkan forbids buffers of size zero, so the allocator answers with an error. Both outputs
    // stay null, which leaves the caller nothing to release.
    EXPECT_EQ(createBuffer(m_allocator, info, { 0, MemoryUsage::CpuOnly }, &buffer, &allocation),
              VK_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(buffer, VK_NULL_HANDLE);
    EXPECT_EQ(allocation, nullptr);

    info.size = 64;
    // The size is valid now, but the device offers no memory type for this usage. The failure
    // comes after the VkBuffer exists, so the allocator has to undo that step, and a different
    // error code tells the two cases apart.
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
    // Starts as a non-null pointer so that the null found afterwards proves the call wrote it. The
    // size of 5 further down serves the same purpose.
    void *mapped = &info;
    EXPECT_NE(mapMemory(nullptr, nullptr, &mapped), VK_SUCCESS);
    EXPECT_EQ(mapped, nullptr);
    // These calls return nothing to check; coming back without a crash is the result.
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
    // Exportable memory comes from an allocator tied to the handle type, separate from
    // m_allocator. The test fetches it from the device record and does not destroy it.
    MemoryAllocator *exporter = m_record->getOrCreateExternalMemoryAllocator(VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT);
    ASSERT_NE(exporter, nullptr);
    VkExternalMemoryBufferCreateInfo external{ VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO };
    // The buffer has to be created for the same handle type that its memory is exported as, so
    // this bit must match the one given to the allocator and the one in the export request below.
    external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    VkBufferCreateInfo info{ VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
    // Vulkan reads the chained structure during creation, so it has to live until createBuffer
    // returns.
    info.pNext = &external;
    info.size = 4096;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    MemoryAllocation *allocation = nullptr;
    AllocationInfo allocationInfo;
    // Dedicated memory holds this one buffer, so the descriptor exported below, which stands for
    // the whole memory object, exposes nothing else.
    ASSERT_EQ(createBuffer(exporter, info, { AllocationCreateDedicatedMemory, MemoryUsage::GpuOnly }, &buffer,
                           &allocation, &allocationInfo),
              VK_SUCCESS);

    // An extension function looked up for this device; it is checked before the call through it
    // below.
    ASSERT_NE(m_record->vkGetMemoryFdKHR, nullptr);
    VkMemoryGetFdInfoKHR fdInfo{ VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR };
    fdInfo.memory = allocationInfo.deviceMemory;
    fdInfo.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    int fd = -1;
    EXPECT_EQ(m_record->vkGetMemoryFdKHR(m_record->device, &fdInfo, &fd), VK_SUCCESS);
    EXPECT_GE(fd, 0);
    // A successful export hands the descriptor to the caller, who has to close it; freeing the
    // Vulkan memory does not.
    if (fd >= 0)
        close(fd);
    // Goes through the exporter: the fixture's destroy() would hand the buffer to m_allocator,
    // which did not make it.
    destroyBuffer(exporter, buffer, allocation);
}

TEST_F(MemoryAllocatorTest, DeviceAddressesWorkWhenTheDeviceAsksForThem)
{
    // An address needs the usage flag here and the feature requested in SetUp; the memory must
    // also be allocated for device addresses, which is the allocator's part. Zero is not a valid
    // address.
    const AllocatedBuffer buffer = makeBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                              MemoryUsage::GpuOnly);
    VkBufferDeviceAddressInfo addressInfo{ VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO };
    addressInfo.buffer = buffer.buffer;
    EXPECT_NE(vkGetBufferDeviceAddress(m_record->device, &addressInfo), 0u);
    destroy(buffer);
}

} // namespace
