// The prefault of fresh memory on a thread of its own: every page is resident once it says it is
// done, it touches no band it is held before, and it stops there when it goes.
#include <wait_until.h>

#include <Brisel/gui/render/memory_prefault.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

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

// Held before its second band, the prefault has made the first one resident and nothing after it;
// destroyed there, it stops without touching the rest.
TEST(MemoryPrefault, HeldBeforeABandItLeavesThatBandAloneAndStopsThereWhenItGoes)
{
    const size_t size = 3 * MemoryPrefault::bandBytes;
    FreshMemory memory(size);
    ASSERT_TRUE(memory.valid());
    std::atomic<int> bandsStarted{ 0 };
    std::atomic<bool> released{ false };
    auto prefault = std::make_unique<MemoryPrefault>(memory.data(), size, [&] {
        // The second band waits until the test has looked, and has let the prefault go.
        if (bandsStarted.fetch_add(1) == 1)
            while (!released.load())
                std::this_thread::yield();
    });
    ASSERT_TRUE(waitUntil([&] { return bandsStarted.load() == 2; }, std::chrono::seconds(30)));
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

} // namespace
} // namespace OkrelTest
