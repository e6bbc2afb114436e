// The prefault of fresh memory on threads of its own: every page is resident once it says it is
// done, it touches no band it is held before, it stops there when it goes, its threads share the
// bands, and threads the system will not start are logged and left out.
#include <log_capture.h>
#include <wait_until.h>

#include <Brisel/gui/render/memory_prefault.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace OkrelTest {
namespace {

using Brisel::Render::MemoryPrefault;

// Fresh anonymous memory, none of it resident until touched.
class FreshMemory
{
public:
    explicit FreshMemory(size_t size)
        : m_size(size)
        , m_memory(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
    }
    ~FreshMemory()
    {
        if (m_memory != MAP_FAILED)
            ::munmap(m_memory, m_size);
    }
    FreshMemory(const FreshMemory &) = delete;
    FreshMemory &operator=(const FreshMemory &) = delete;

    bool valid() const { return m_memory != MAP_FAILED; }
    void *data() const { return m_memory; }

    // Whether each page of [offset, offset + size) is resident.
    std::vector<bool> resident(size_t offset, size_t size) const
    {
        const size_t page = pageSize();
        std::vector<unsigned char> pages((size + page - 1) / page);
        std::vector<bool> result;
        if (::mincore(static_cast<char *>(m_memory) + offset, size, pages.data()) != 0)
            return result;
        for (const unsigned char entry : pages)
            result.push_back(entry & 1);
        return result;
    }

    static size_t pageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

private:
    size_t m_size;
    void *m_memory;
};

TEST(MemoryPrefault, MakesEveryPageResidentBeforeItSaysItIsDone)
{
    // Two bands and a part of a third.
    const size_t size = 2 * MemoryPrefault::bandBytes + 3 * FreshMemory::pageSize() + 17;
    FreshMemory memory(size);
    ASSERT_TRUE(memory.valid());
    MemoryPrefault prefault(memory.data(), size);
    ASSERT_TRUE(waitUntil([&] { return prefault.done(); }, std::chrono::seconds(30)));
    const std::vector<bool> resident = memory.resident(0, size);
    ASSERT_FALSE(resident.empty());
    EXPECT_EQ(std::count(resident.begin(), resident.end(), false), 0);
}

// Held before every band but the first, the prefault has made the first one resident and nothing
// after it; destroyed there, it stops without touching the rest.
TEST(MemoryPrefault, HeldBeforeABandItLeavesThatBandAloneAndStopsThereWhenItGoes)
{
    const size_t size = 3 * MemoryPrefault::bandBytes;
    FreshMemory memory(size);
    ASSERT_TRUE(memory.valid());
    std::atomic<int> bandsStarted{ 0 };
    std::atomic<int> held{ 0 };
    std::atomic<bool> released{ false };
    auto prefault = std::make_unique<MemoryPrefault>(memory.data(), size, [&] {
        // Every band after the first waits until the test has looked, and has let the prefault go.
        if (bandsStarted.fetch_add(1) == 0)
            return;
        held.fetch_add(1);
        while (!released.load())
            std::this_thread::yield();
    });
    // Every thread waits before a band: the first band is over.
    ASSERT_TRUE(waitUntil([&] { return held.load() == int(prefault->threadCount()); }, std::chrono::seconds(30)));
    EXPECT_FALSE(prefault->done());
    const std::vector<bool> first = memory.resident(0, MemoryPrefault::bandBytes);
    const std::vector<bool> rest = memory.resident(MemoryPrefault::bandBytes, 2 * MemoryPrefault::bandBytes);
    EXPECT_EQ(std::count(first.begin(), first.end(), false), 0);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), true), 0);

    // The destructor asks the thread to stop, then waits for it: the band is let go from a thread
    // of its own once the destructor waits.
    const pid_t destroying = ::gettid();
    std::thread release([&] {
        waitUntil([&] { return threadSleeps(destroying); }, std::chrono::seconds(30));
        released.store(true);
    });
    prefault.reset();
    release.join();
    const std::vector<bool> after = memory.resident(MemoryPrefault::bandBytes, 2 * MemoryPrefault::bandBytes);
    EXPECT_EQ(std::count(after.begin(), after.end(), true), 0);
}

// A region of several bands is shared among several threads, as many as the cores the process may
// run on allow up to the limit: each thread is held before its first band until all of them are.
TEST(MemoryPrefault, SharesTheBandsAmongThreadsOfItsOwn)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    ASSERT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
    const size_t expected = std::min<size_t>(size_t(CPU_COUNT(&cores)), MemoryPrefault::maxThreads);
    if (expected < 2)
        GTEST_SKIP() << "the process may run on one core only";
    const size_t size = 8 * MemoryPrefault::bandBytes;
    FreshMemory memory(size);
    ASSERT_TRUE(memory.valid());
    std::atomic<size_t> waiting{ 0 };
    std::atomic<bool> released{ false };
    thread_local bool started = false;
    MemoryPrefault prefault(memory.data(), size, [&] {
        if (std::exchange(started, true))
            return;
        waiting.fetch_add(1);
        while (!released.load())
            std::this_thread::yield();
    });
    EXPECT_EQ(prefault.threadCount(), expected);
    const bool allWaited = waitUntil([&] { return waiting.load() == expected; }, std::chrono::seconds(30));
    released.store(true);
    EXPECT_TRUE(allWaited) << waiting.load() << " of " << expected << " threads came to their first band";
    ASSERT_TRUE(waitUntil([&] { return prefault.done(); }, std::chrono::seconds(30)));
    const std::vector<bool> resident = memory.resident(0, size);
    EXPECT_EQ(std::count(resident.begin(), resident.end(), false), 0);
}

// A region of one band, or none, has one thread, and an empty one is done at once.
TEST(MemoryPrefault, ARegionOfOneBandOrNoneHasOneThread)
{
    for (const size_t size : { size_t(0), MemoryPrefault::bandBytes }) {
        SCOPED_TRACE(size);
        FreshMemory memory(MemoryPrefault::bandBytes);
        ASSERT_TRUE(memory.valid());
        MemoryPrefault prefault(memory.data(), size);
        EXPECT_EQ(prefault.threadCount(), 1u);
        EXPECT_TRUE(waitUntil([&] { return prefault.done(); }, std::chrono::seconds(30)));
    }
}

// The system refuses threads past a number: the ones started share the bands and make every page
// resident; with none started the prefault is done at once and the pages are left to the copy.
// Each refusal is a warning, and the prefault's users go on.
TEST(MemoryPrefault, AThreadTheSystemWillNotStartIsLoggedAndTheOthersDoItsBands)
{
    const size_t size = 4 * MemoryPrefault::bandBytes;
    for (const size_t started : { size_t(0), size_t(1) }) {
        SCOPED_TRACE(started);
        FreshMemory memory(size);
        ASSERT_TRUE(memory.valid());
        LogCapture log({ "renderer" });
        size_t starts = 0;
        const auto startOrRefuse = [&](std::function<void()> work) {
            if (starts++ >= started)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        };
        MemoryPrefault prefault(memory.data(), size, {}, startOrRefuse);
        EXPECT_EQ(prefault.threadCount(), started);
        EXPECT_EQ(log.count("warning: A thread to fault in 4194304 bytes of new memory could not start"),
                  int(starts - started));
        ASSERT_TRUE(waitUntil([&] { return prefault.done(); }, std::chrono::seconds(30)));
        const std::vector<bool> resident = memory.resident(0, size);
        EXPECT_EQ(std::count(resident.begin(), resident.end(), true), started == 0 ? 0 : long(resident.size()));
    }
}

} // namespace
} // namespace OkrelTest
