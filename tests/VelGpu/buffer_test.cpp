/*
 * Checks buffer creation, mapping, ownership, device addresses and exported memory through the
 * Buffer wrapper. Contents are verified by a GPU copy into a second buffer that the CPU maps, so a
 * device-local buffer is checked the same way as a mappable one. Mapping state is read from the
 * allocation's own map counter, and ownership from whether a handle still resolves to a record.
 * One parameterised test runs once per memory usage; the others are single cases.
 */
#include "gpu_resource_fixture.h"

#include <VelGpu/buffer.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <variant>
#include <vector>

namespace {

using namespace VelGpu;
using VelGpuTest::GpuResourceTest;
using VelGpuTest::LogCapture;

// Consecutive bytes from seed, wrapping after 255: with seed 7, index 248 holds 255 and index 249
// holds 0. Patterns of different seeds differ at each index.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

class BufferTest : public GpuResourceTest
{
protected:
    // What the buffer holds, read through a copy into memory the CPU reads.
    std::vector<uint8_t> readBack(const Buffer &buffer, size_t size)
    {
        Buffer readback = m_device.createBuffer(
                { "readback", size, BufferUsageFlagBits::TransferDstBit, MemoryUsage::GpuToCpu }, nullptr);
        // The copy needs TransferSrcBit on the buffer under test; Vulkan allows no transfer read
        // without it.
        const VkBuffer source = resourceManager()->getBuffer(buffer)->buffer;
        const VkBuffer destination = resourceManager()->getBuffer(readback)->buffer;
        runCommands([&](VkCommandBuffer commands) {
            const VkBufferCopy region{ 0, 0, size };
            vkCmdCopyBuffer(commands, source, destination, 1, &region);
        });
        // Mapping straight after runCommands relies on the copy having completed by the time it
        // returns.
        const auto *data = static_cast<const uint8_t *>(readback.map());
        // A failed mapping yields an empty vector, which then fails the comparison in the caller
        // instead of reading through null.
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
    }

    // Reads the allocation's counter and not the wrapper's view, so a mapping left behind after
    // unmap shows up.
    uint32_t mapCount(const Buffer &buffer)
    {
        return Private::mapCount(resourceManager()->getBuffer(buffer)->allocation);
    }
};

struct MemoryUsageCase {
    MemoryUsage memoryUsage;
    bool hostVisible; // the CPU writes and reads it through a mapping
};

class BufferMemoryUsageTest : public BufferTest, public ::testing::WithParamInterface<MemoryUsageCase>
{
};

// Every memory usage the renderer uses: GPU-only uniform, index and vertex data filled by copies;
// CPU-only, CPU-to-GPU and GPU-to-CPU staging and readback filled and read through mappings.
TEST_P(BufferMemoryUsageTest, HoldsWhatIsWrittenAndReadsItBack)
{
    const MemoryUsageCase c = GetParam();
    constexpr size_t size = 1024;
    const std::vector<uint8_t> initial = pattern(size, 7);

    if (c.hostVisible) {
        Buffer buffer = m_device.createBuffer(
                { "filled", size, BufferUsageFlagBits::TransferSrcBit | BufferUsageFlagBits::UniformBufferBit, c.memoryUsage },
                initial.data());
        ASSERT_TRUE(buffer.isValid());
        EXPECT_EQ(mapCount(buffer), 0u) << "initial data leaves the buffer unmapped";
        EXPECT_EQ(readBack(buffer, size), initial);

        auto *mapped = static_cast<uint8_t *>(buffer.map());
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(std::memcmp(mapped, initial.data(), size), 0);
        // Seed 99 differs from seed 7 in each of the 1024 bytes, so stale contents cannot pass for
        // the new ones.
        const std::vector<uint8_t> rewritten = pattern(size, 99);
        std::memcpy(mapped, rewritten.data(), size);
        buffer.unmap();
        EXPECT_EQ(readBack(buffer, size), rewritten);
    } else {
        Buffer staging = m_device.createBuffer(
                { "staging", size, BufferUsageFlagBits::TransferSrcBit, MemoryUsage::CpuToGpu }, initial.data());
        // TransferDstBit is for the staging copy below and TransferSrcBit for readBack; the
        // vertex, index and uniform bits are combined with them in one buffer.
        Buffer buffer = m_device.createBuffer(
                { "device local", size,
                  BufferUsageFlags(BufferUsageFlagBits::TransferSrcBit) | BufferUsageFlagBits::TransferDstBit |
                          BufferUsageFlagBits::VertexBufferBit | BufferUsageFlagBits::IndexBufferBit |
                          BufferUsageFlagBits::UniformBufferBit,
                  c.memoryUsage },
                nullptr);
        ASSERT_TRUE(buffer.isValid());
        const VkBuffer source = resourceManager()->getBuffer(staging)->buffer;
        const VkBuffer destination = resourceManager()->getBuffer(buffer)->buffer;
        runCommands([&](VkCommandBuffer commands) {
            const VkBufferCopy region{ 0, 0, size };
            vkCmdCopyBuffer(commands, source, destination, 1, &region);
        });
        EXPECT_EQ(readBack(buffer, size), initial);
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryUsages, BufferMemoryUsageTest,
                         ::testing::Values(MemoryUsageCase{ MemoryUsage::GpuOnly, false },
                                           MemoryUsageCase{ MemoryUsage::CpuOnly, true },
                                           MemoryUsageCase{ MemoryUsage::CpuToGpu, true },
                                           MemoryUsageCase{ MemoryUsage::GpuToCpu, true }));

TEST_F(BufferTest, KeepsOneMappingUntilUnmapped)
{
    Buffer buffer = m_device.createBuffer({ "mapped", 64, BufferUsageFlagBits::TransferSrcBit, MemoryUsage::CpuToGpu }, nullptr);
    void *first = buffer.map();
    ASSERT_NE(first, nullptr);
    // A repeated map returns the held pointer and leaves the count at 1, so the single unmap below
    // is enough to release it.
    EXPECT_EQ(buffer.map(), first);
    EXPECT_EQ(mapCount(buffer), 1u);
    buffer.unmap();
    EXPECT_EQ(mapCount(buffer), 0u);
    buffer.unmap(); // nothing held: nothing happens
    EXPECT_EQ(mapCount(buffer), 0u);
}

TEST_F(BufferTest, MovingAMappedBufferCarriesTheMappingAndReleasesItOnce)
{
    Buffer source = m_device.createBuffer({ "moved", 64, BufferUsageFlagBits::TransferSrcBit, MemoryUsage::CpuOnly }, nullptr);
    void *mapped = source.map();
    const Handle<Buffer_t> handle = source.handle();

    Buffer target(std::move(source));
    EXPECT_FALSE(source.isValid());
    // The moved-from wrapper owns nothing, so map gives null; the target hands out the pointer it
    // took over and the count stays at 1.
    EXPECT_EQ(source.map(), nullptr);
    EXPECT_EQ(target.map(), mapped);
    EXPECT_EQ(mapCount(target), 1u);

    Buffer assigned = m_device.createBuffer({ "replaced", 64, BufferUsageFlagBits::TransferSrcBit, MemoryUsage::CpuOnly }, nullptr);
    // Saved because assigned takes over another handle in the next line, and the old buffer has to
    // be looked up afterwards.
    const Handle<Buffer_t> replaced = assigned.handle();
    assigned = std::move(target);
    EXPECT_EQ(resourceManager()->getBuffer(replaced), nullptr) << "move assignment deletes the buffer it held";
    EXPECT_EQ(assigned.handle(), handle);

    assigned = Buffer();
    EXPECT_EQ(resourceManager()->getBuffer(handle), nullptr);
}

TEST_F(BufferTest, StoresItsDeviceAddressOnlyWhenAskedFor)
{
    Buffer addressed = m_device.createBuffer(
            { "addressed", 256, BufferUsageFlagBits::StorageBufferBit | BufferUsageFlagBits::ShaderDeviceAddressBit,
              MemoryUsage::GpuOnly },
            nullptr);
    // Same size and memory but without ShaderDeviceAddressBit: the address stays 0, which marks it
    // as not requested.
    Buffer plain = m_device.createBuffer({ "plain", 256, BufferUsageFlagBits::StorageBufferBit, MemoryUsage::GpuOnly }, nullptr);
    EXPECT_NE(addressed.deviceAddress(), 0u);
    EXPECT_EQ(plain.deviceAddress(), 0u);
}

TEST_F(BufferTest, ExportsNoWin32HandleForAFileDescriptorExport)
{
    BufferOptions options{ "exported", 4096, BufferUsageFlagBits::TransferSrcBit, MemoryUsage::GpuOnly };
    // The memory is exported as a file descriptor, so there is no Windows handle to give and the
    // variant below holds its empty alternative.
    options.externalMemoryHandleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
    Buffer buffer = m_device.createBuffer(options, nullptr);
    ASSERT_TRUE(buffer.isValid());

    const MemoryHandle memory = buffer.externalMemoryHandle();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(memory.handle));
    // The driver may round the allocation up, so the size is at least the 4096 bytes requested.
    EXPECT_GE(memory.allocationSize, 4096u);
    EXPECT_EQ(memory.allocationOffset, 0u);
    const VulkanBuffer *record = resourceManager()->getBuffer(buffer);
    EXPECT_NE(record->allocator, deviceRecord()->allocator) << "exported memory comes from the export-capable allocator";
}

TEST_F(BufferTest, AFailedCreationLogsAndLeavesAnEmptyWrapper)
{
    LogCapture log;
    // Vulkan requires a buffer size above 0, so this creation fails. The calls afterwards show
    // that an empty wrapper answers with null, false or no handle.
    Buffer buffer = m_device.createBuffer({ "empty", 0, BufferUsageFlagBits::TransferSrcBit, MemoryUsage::CpuOnly }, nullptr);
    EXPECT_FALSE(buffer.isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating buffer: INITIALIZATION FAILED"), 1);
    EXPECT_EQ(buffer.map(), nullptr);
    EXPECT_FALSE(buffer.isHostCoherent());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(buffer.externalMemoryHandle().handle));
}

// lavapipe's memory is the host's: every memory usage is written through a mapping without flushes.
TEST_F(BufferTest, SaysWhetherTheHostWritesItsMemoryCoherently)
{
    for (const MemoryUsage usage : { MemoryUsage::GpuOnly, MemoryUsage::CpuOnly, MemoryUsage::CpuToGpu }) {
        Buffer buffer = m_device.createBuffer({ "coherent", 64, BufferUsageFlagBits::TransferDstBit, usage }, nullptr);
        EXPECT_TRUE(buffer.isHostCoherent()) << static_cast<int>(usage);
    }
    // An empty wrapper has no memory to ask about, so the answer is false.
    EXPECT_FALSE(Buffer().isHostCoherent());
}

} // namespace
