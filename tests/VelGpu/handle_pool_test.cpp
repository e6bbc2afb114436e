/*
 * Pins down the contract between handles and the pool that issues them. A handle is a slot index
 * plus a generation; the pool raises the generation when it reuses a slot, so old handles stop
 * resolving. The pool tests use a record that counts its live instances and follow slots through
 * emplacing, removal, reuse and growth.
 */
#include <VelGpu/handle.h>
#include <VelGpu/pool.h>

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace {

using VelGpu::Handle;
using VelGpu::Pool;
using BufferHandle = Handle<VelGpu::Buffer_t>;

TEST(Handle, GenerationZeroIsNullWhateverTheIndex)
{
    EXPECT_FALSE(BufferHandle{}.isValid());
    EXPECT_FALSE((BufferHandle{ 7, 0 }).isValid());
    EXPECT_TRUE((BufferHandle{ 0, 1 }).isValid());
    EXPECT_EQ((BufferHandle{ 3, 2 }), (BufferHandle{ 3, 2 }));
    EXPECT_NE((BufferHandle{ 3, 2 }), (BufferHandle{ 3, 1 }));
    EXPECT_NE((BufferHandle{ 3, 2 }), (BufferHandle{ 2, 2 }));
}

TEST(Handle, HashCombinesFnvHashesOfIndexThenGeneration)
{
    // FNV-1a over the four little-endian bytes, computed independently.
    EXPECT_EQ(VelGpu::hashValue(uint32_t(0)), 0x4d25767f9dce13f5ull);
    EXPECT_EQ(VelGpu::hashValue(uint32_t(5)), 0x2d401a55eec16520ull);
    const uint64_t index = VelGpu::hashValue(uint32_t(5));
    const uint64_t generation = VelGpu::hashValue(uint32_t(9));
    uint64_t expected = 0;
    // In the first step expected is 0, so the shifts add nothing and the result is index +
    // 0x9e3779b9. The second step mixes that result back in, which makes the order of the two
    // halves matter.
    expected ^= index + 0x9e3779b9ull + (expected << 6) + (expected >> 2);
    expected ^= generation + 0x9e3779b9ull + (expected << 6) + (expected >> 2);
    EXPECT_EQ(VelGpu::hashValue(BufferHandle{ 5, 9 }), expected);
    EXPECT_EQ(std::hash<BufferHandle>{}(BufferHandle{ 5, 9 }), static_cast<size_t>(expected));
    // Swapping the halves must give another hash, or framebuffer keys would collide.
    EXPECT_NE(VelGpu::hashValue(BufferHandle{ 5, 9 }), VelGpu::hashValue(BufferHandle{ 9, 5 }));
}

// Counts live instances so the tests see which records the pool destroys.
struct Record {
    // Shared by all tests in the process, so a test that reads it has to reset it first.
    static inline int liveCount = 0;
    std::string name;
    // The default argument lets tests call emplace() without a name.
    explicit Record(std::string n = {})
        : name(std::move(n))
    {
        ++liveCount;
    }
    Record(const Record &other)
        : name(other.name)
    {
        ++liveCount;
    }
    // A moved-from record still counts until its destructor runs, so moving records during growth
    // balances out only if the pool destroys the sources.
    Record(Record &&other) noexcept
        : name(std::move(other.name))
    {
        ++liveCount;
    }
    // Assignment leaves the count alone: it neither creates nor ends an object.
    Record &operator=(const Record &) = default;
    Record &operator=(Record &&) noexcept = default;
    ~Record() { --liveCount; }
};

using RecordPool = Pool<Record, BufferHandle>;

TEST(Pool, EmplaceNumbersSlotsFromZeroWithGenerationOne)
{
    RecordPool pool(4);
    EXPECT_EQ(pool.emplace("a"), (BufferHandle{ 0, 1 }));
    EXPECT_EQ(pool.emplace("b"), (BufferHandle{ 1, 1 }));
    EXPECT_EQ(pool.get(BufferHandle{ 1, 1 })->name, "b");
}

TEST(Pool, NullStaleAndOutOfRangeHandlesResolveToNothing)
{
    RecordPool pool(4);
    const BufferHandle first = pool.emplace("a");
    ASSERT_EQ(first, (BufferHandle{ 0, 1 }));
    EXPECT_EQ(pool.get(BufferHandle{}), nullptr) << "the null handle must not reach live slot 0";
    EXPECT_EQ(pool.get(BufferHandle{ 0, 2 }), nullptr);
    EXPECT_EQ(pool.get(BufferHandle{ 5, 1 }), nullptr);
}

TEST(Pool, DeletedHandleStaysDeadAfterItsSlotIsReused)
{
    RecordPool pool(8);
    for (int i = 0; i < 5; ++i)
        pool.emplace(std::to_string(i));
    // The fourth emplace into a new pool gets index 3 and generation 1, so the handle can be
    // written out by hand.
    const BufferHandle old{ 3, 1 };
    pool.remove(old);
    EXPECT_EQ(pool.get(old), nullptr);

    const BufferHandle reused = pool.emplace("new");
    EXPECT_EQ(reused, (BufferHandle{ 3, 2 }));
    EXPECT_EQ(pool.get(old), nullptr);
    ASSERT_NE(pool.get(reused), nullptr);
    EXPECT_EQ(pool.get(reused)->name, "new");
}

TEST(Pool, RemovingTwiceOrOutOfRangeChangesNothing)
{
    RecordPool pool(4);
    const BufferHandle a = pool.emplace("a");
    pool.emplace("b");
    pool.remove(a);
    // The handle is already dead here, so this call must neither lower the live count nor free the
    // slot again.
    pool.remove(a);
    pool.remove(BufferHandle{ 40, 1 });
    EXPECT_EQ(pool.liveCount(), 1u);
    // Had the slot been freed twice, two emplaces would share it.
    const BufferHandle c = pool.emplace("c");
    const BufferHandle d = pool.emplace("d");
    EXPECT_NE(c.index, d.index);
    EXPECT_EQ(pool.get(c)->name, "c");
    EXPECT_EQ(pool.get(d)->name, "d");
}

TEST(Pool, ReusesTheMostRecentlyFreedSlotFirst)
{
    RecordPool pool(8);
    for (int i = 0; i < 6; ++i)
        pool.emplace(std::to_string(i));
    pool.remove(BufferHandle{ 3, 1 });
    pool.remove(BufferHandle{ 5, 1 });
    // Slots 3 and 5 were freed in that order and come back last in, first out: 5, then 3.
    EXPECT_EQ(pool.emplace("x").index, 5u);
    EXPECT_EQ(pool.emplace("y").index, 3u);
}

TEST(Pool, CapacityDoublesWhenTheLiveCountReachesIt)
{
    struct Step {
        int emplaces;
        uint32_t capacity;
    };
    RecordPool pool(1);
    int done = 0;
    // The emplace counts are running totals. The third emplace finds 2 live records in 2 slots and
    // doubles to 4; the fourth still fits; the fifth finds 4 in 4 and doubles to 8.
    for (const Step step : { Step{ 1, 1 }, Step{ 2, 2 }, Step{ 3, 4 }, Step{ 4, 4 }, Step{ 5, 8 } }) {
        while (done < step.emplaces) {
            pool.emplace();
            ++done;
        }
        EXPECT_EQ(pool.capacity(), step.capacity) << "after " << step.emplaces << " emplaces";
    }
}

TEST(Pool, ZeroCapacityGrowsToOne)
{
    RecordPool pool(0);
    // Doubling zero would stay at zero, so growth needs a minimum of one slot.
    pool.emplace("a");
    EXPECT_EQ(pool.capacity(), 1u);
}

TEST(Pool, RemovedSlotsDoNotCountTowardsGrowth)
{
    RecordPool pool(2);
    // Twenty emplaces in all, but at most two records live at once, so freed slots have to serve
    // before the pool grows.
    for (int round = 0; round < 10; ++round) {
        const BufferHandle a = pool.emplace();
        const BufferHandle b = pool.emplace();
        pool.remove(a);
        pool.remove(b);
    }
    EXPECT_EQ(pool.capacity(), 2u);
}

TEST(Pool, RecordsStayInPlaceUntilThePoolGrows)
{
    // Four slots for four records, so nothing grows here. A pointer from get() may be kept only
    // until an emplace that does grow the pool.
    RecordPool pool(4);
    const BufferHandle first = pool.emplace("a");
    const Record *address = pool.get(first);
    pool.emplace("b");
    pool.emplace("c");
    pool.emplace("d");
    EXPECT_EQ(pool.get(first), address);
}

TEST(Pool, DestroysEveryRecordLiveOrDead)
{
    Record::liveCount = 0;
    {
        RecordPool pool(2);
        const BufferHandle a = pool.emplace("a");
        pool.emplace("b");
        pool.emplace("c");
        pool.remove(a);
        // The third emplace grew the pool from 2 to 4 slots. A count of 3 (b, c and the removed a)
        // shows that the old copies were destroyed and that the unused fourth slot holds no
        // record.
        EXPECT_EQ(Record::liveCount, 3) << "a removed record stays until its slot is reused";
    }
    EXPECT_EQ(Record::liveCount, 0);
}

} // namespace
