/*
 * Checks how the properties of Buffer depend on each other and which writes listeners hear about.
 * The tests set properties, then read back values, optionsVersion() and the emissions counted by
 * slots on changed or aboutToBeDestroyed. Slots have to be connected before the writes they are
 * meant to count, so where a ChangeCounter is created decides which writes it includes. The
 * buffers are used as plain property holders here, with no device created or anything drawn.
 */
#include <Brisel/gui/buffer.h>

#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Brisel;
using VelGpu::BufferUsageFlags;
using VelGpu::MemoryUsage;

namespace {

// The slot captures this and is not disconnected here, so a counter must stay at its address and
// outlive the last emission of changed. Do not copy or move one, since the copy's count would stay
// where it was.
struct ChangeCounter {
    explicit ChangeCounter(Buffer &buffer)
    {
        buffer.changed.connect([this, &buffer](Buffer *b) {
            ++count;
            EXPECT_EQ(b, &buffer);
        });
    }
    int count = 0;
};

} // namespace

TEST(Buffer, NewBufferDefaults)
{
    const Buffer buffer;
    EXPECT_EQ(buffer.size.get(), 0u);
    EXPECT_TRUE(buffer.data.get().empty());
    EXPECT_EQ(buffer.memoryUsage.get(), MemoryUsage::Unknown);
    EXPECT_EQ(buffer.usage.get().toInt(), 0u);
    EXPECT_FALSE(buffer.hostVisible.get());
    EXPECT_TRUE(buffer.hostVisible.isReadOnly());
    EXPECT_FALSE(buffer.exportable.get());
    EXPECT_EQ(buffer.externalMemoryHandle.get(), VelGpu::MemoryHandle{});
    // The default Mapper holds an empty callback, which converts to false, so code can test it
    // before calling.
    EXPECT_FALSE(buffer.mapper.get().callback);
}

TEST(Buffer, SizeGrowsWithDataButNeverShrinks)
{
    Buffer buffer;
    ChangeCounter changes(buffer);
    std::vector<uint64_t> sizesSeenByChanged;
    buffer.changed.connect([&](Buffer *b) { sizesSeenByChanged.push_back(b->size.get()); });

    // The 16 bytes exceed the initial size of 0, so this one write changes two properties and
    // emits changed twice.
    buffer.data.set(std::vector<uint8_t>(16, 1));
    EXPECT_EQ(buffer.size.get(), 16u);
    EXPECT_EQ(changes.count, 2); // once for size, once for data

    buffer.data.set(std::vector<uint8_t>(8, 2));
    EXPECT_EQ(buffer.size.get(), 16u);
    EXPECT_EQ(changes.count, 3);
    // The first two entries show that size is already 16 at both emissions of the first write, so
    // a listener does not meet the old size of 0. The third comes from the 8-byte write, which
    // leaves size alone.
    EXPECT_EQ(sizesSeenByChanged, (std::vector<uint64_t>{ 16, 16, 16 }));

    Buffer larger;
    // A size set beforehand acts as a lower bound: 16 bytes of data fit into 64, so it stays 64.
    larger.size.set(64);
    larger.data.set(std::vector<uint8_t>(16, 3));
    EXPECT_EQ(larger.size.get(), 64u);

    const Buffer fromBytes(std::vector<uint8_t>(24, 4));
    EXPECT_EQ(fromBytes.size.get(), 24u);
}

TEST(Buffer, HostVisibilityFollowsMemoryAndTransferBits)
{
    struct Case {
        MemoryUsage memory;
        uint32_t usage;
        bool hostVisible;
    };
    // The two CpuToGpu rows differ only in bit 0x2, which isolates the effect of the transfer bit.
    // The rows with 0x1 and 0x2 alone show that either bit is enough, and the last two that both
    // bits do not help under an unsuitable memory usage.
    const Case cases[] = {
        { MemoryUsage::CpuToGpu, 0x12, true },  { MemoryUsage::CpuToGpu, 0x10, false },
        { MemoryUsage::GpuOnly, 0x2, false },   { MemoryUsage::CpuOnly, 0x1, true },
        { MemoryUsage::GpuToCpu, 0x2, true },   { MemoryUsage::Unknown, 0x3, false },
        { MemoryUsage::CpuCopy, 0x3, false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Buffer::computeHostVisible(c.memory, BufferUsageFlags::fromMask(c.usage)), c.hostVisible)
                << static_cast<uint32_t>(c.memory) << " " << c.usage;
        // The static function and the bound property are checked against the same value, so the
        // binding must have followed both writes.
        Buffer buffer;
        buffer.memoryUsage.set(c.memory);
        buffer.usage.set(BufferUsageFlags::fromMask(c.usage));
        EXPECT_EQ(buffer.hostVisible.get(), c.hostVisible);
    }
    // The bound property cannot be set.
    Buffer buffer;
    EXPECT_THROW(buffer.hostVisible.set(true), VelBindings::ReadOnlyProperty);
}

TEST(Buffer, EveryAnnouncedPropertyEmitsChangedOnceAndEqualValuesNothing)
{
    Buffer buffer;
    ChangeCounter changes(buffer);
    buffer.memoryUsage.set(MemoryUsage::CpuToGpu);
    buffer.usage.set(BufferUsageFlags::fromMask(0x12));
    buffer.size.set(32);
    buffer.exportable.set(true);
    // Four writes give four emissions although the usage write also turns hostVisible true, so the
    // derived property adds none of its own.
    EXPECT_EQ(changes.count, 4);

    buffer.memoryUsage.set(MemoryUsage::CpuToGpu);
    buffer.usage.set(BufferUsageFlags::fromMask(0x12));
    buffer.size.set(32);
    buffer.exportable.set(true);
    EXPECT_EQ(changes.count, 4);

    // The renderer's export handle is no change the renderer must see.
    buffer.externalMemoryHandle.set(VelGpu::MemoryHandle{ int32_t(7), 64, 0 });
    EXPECT_EQ(changes.count, 4);
}

TEST(Buffer, TheOptionsVersionMovesWithEveryOptionAndTheMapperButNotWithDataAlone)
{
    Buffer buffer;
    std::vector<uint64_t> seen{ buffer.optionsVersion() };
    const auto expectNew = [&](const char *what) {
        // Compares with all versions seen so far, not just the last, so going back to an earlier
        // state must still give a fresh number.
        EXPECT_EQ(std::ranges::count(seen, buffer.optionsVersion()), 0) << what;
        seen.push_back(buffer.optionsVersion());
    };
    buffer.memoryUsage.set(MemoryUsage::CpuToGpu);
    expectNew("memory usage");
    buffer.usage.set(BufferUsageFlags::fromMask(0x12)); // also makes it host-visible
    expectNew("usage");
    buffer.size.set(32);
    expectNew("size");
    buffer.exportable.set(true);
    expectNew("export");
    buffer.mapper.set(Buffer::Mapper{ [](uint8_t *) {} });
    expectNew("mapper");
    // This restores the default mapper value, yet the version must not return to an earlier one.
    buffer.mapper.set(Buffer::Mapper{});
    expectNew("cleared mapper");
    // 64 bytes exceed the size of 32, so size changes too, and that is what moves the version.
    buffer.data.set(std::vector<uint8_t>(64, 1));
    expectNew("data that grows the size");

    buffer.data.set(std::vector<uint8_t>(16, 2));
    buffer.externalMemoryHandle.set(VelGpu::MemoryHandle{ int32_t(7), 64, 0 });
    buffer.size.set(64);
    EXPECT_EQ(buffer.optionsVersion(), seen.back()) << "data within the size, the export handle, an equal size";

    // A buffer made later, maybe at the address of a destroyed one, never repeats a version.
    const Buffer other;
    // The list includes the first buffer's initial version, so a fixed starting number for new
    // buffers would fail here.
    EXPECT_EQ(std::ranges::count(seen, other.optionsVersion()), 0);
}

TEST(Buffer, MapperOnABufferThatIsNotHostVisibleWarnsButIsKept)
{
    OkrelTest::LogCapture log;
    Buffer buffer;
    buffer.memoryUsage.set(MemoryUsage::GpuOnly);
    // Connected after the memory usage is set, so the expected count of 1 belongs to the mapper
    // write alone.
    ChangeCounter changes(buffer);
    buffer.mapper.set(Buffer::Mapper{ [](uint8_t *) {} });
    EXPECT_EQ(log.count("warning: Setting Mapper should only be done on a host visible buffer"), 1) << log.text();
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(buffer.mapper.get().callback);

    log.clear();
    Buffer visible;
    // Host visibility needs both this and the usage, so both must be set before the mapper or the
    // warning would be logged.
    visible.memoryUsage.set(MemoryUsage::CpuToGpu);
    visible.usage.set(BufferUsageFlags::fromMask(0x12));
    int written = 0;
    visible.mapper.set(Buffer::Mapper{ [&](uint8_t *) { ++written; } });
    EXPECT_EQ(log.text(), "");
    // The lambda ignores its pointer, so null will do; the call shows that the stored callback is
    // the one that was set.
    visible.mapper.get().callback(nullptr);
    EXPECT_EQ(written, 1);
}

TEST(Buffer, PresetBuffersFixMemoryAndUsage)
{
    // The first argument ends up as the memory usage and the other two are combined into the usage
    // mask: 2 | 64 = 0x42.
    PresetBuffer<1, 2, 64> indices(std::vector<uint8_t>(12, 0));
    EXPECT_EQ(indices.memoryUsage.get(), MemoryUsage::GpuOnly);
    EXPECT_EQ(indices.usage.get().toInt(), 0x42u);
    EXPECT_EQ(indices.size.get(), 12u);
    EXPECT_FALSE(indices.hostVisible.get());
    EXPECT_THROW(indices.usage.set(BufferUsageFlags::fromMask(0x80)), VelBindings::ReadOnlyProperty);
    EXPECT_THROW(indices.memoryUsage.set(MemoryUsage::CpuToGpu), VelBindings::ReadOnlyProperty);
    // The refused write must also leave the old mask in place.
    EXPECT_EQ(indices.usage.get().toInt(), 0x42u);

    const PresetBuffer<1, 2, 16> uniforms;
    EXPECT_EQ(uniforms.usage.get().toInt(), 0x12u);
    const PresetBuffer<1, 2, 128> vertices;
    EXPECT_EQ(vertices.usage.get().toInt(), 0x82u);
    EXPECT_EQ(vertices.memoryUsage.get(), MemoryUsage::GpuOnly);
}

TEST(Buffer, DestructionIsAnnouncedOnceWhilePropertiesAreValid)
{
    auto buffer = std::make_unique<Buffer>(std::vector<uint8_t>(4, 9));
    int announcements = 0;
    uint64_t sizeSeen = 0;
    buffer->aboutToBeDestroyed.connect([&](Buffer *b) {
        ++announcements;
        sizeSeen = b->size.get();
    });
    // Runs the destructor while the captured locals are still alive. sizeSeen starts at 0, so a 4
    // can only come from the slot reading the property during destruction.
    buffer.reset();
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(sizeSeen, 4u);
}
