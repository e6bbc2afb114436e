// The residency thread on plain memory, where ThreadSanitizer can follow it: ranges queued from one
// thread are filled in on another, a range forgotten while it is filled is no longer touched once
// the forget returns, and the thread ends with ranges still queued.
#include <wait_until.h>

#include <VelGpu/vulkan/vulkan_memory_residency.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using VelGpu::Private::MemoryResidency;

// Fresh anonymous memory, none of it resident until touched; unmapped when it goes, as a freed
// allocation's is.
class FreshMemory
{
public:
    explicit FreshMemory(size_t size)
        : m_size(size)
        , m_memory(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
    }
    ~FreshMemory()
    {
        if (m_memory != MAP_FAILED)
            munmap(m_memory, m_size);
    }
    FreshMemory(const FreshMemory &) = delete;
    FreshMemory &operator=(const FreshMemory &) = delete;

    void *data() const { return m_memory; }
    bool valid() const { return m_memory != MAP_FAILED; }

    size_t residentPages() const
    {
        std::vector<unsigned char> pages(m_size / size_t(sysconf(_SC_PAGESIZE)));
        if (mincore(m_memory, m_size, pages.data()) != 0)
            return 0;
        return size_t(std::count_if(pages.begin(), pages.end(), [](unsigned char entry) { return entry & 1; }));
    }
    size_t pages() const { return m_size / size_t(sysconf(_SC_PAGESIZE)); }

private:
    size_t m_size;
    void *m_memory;
};

TEST(MemoryResidency, FillsInTheRangesItIsGivenInTheOrderTheyCame)
{
    MemoryResidency residency;
    FreshMemory first(3 * MemoryResidency::chunkBytes + 4096);
    FreshMemory second(MemoryResidency::chunkBytes / 2);
    ASSERT_TRUE(first.valid() && second.valid());
    residency.makeResident(&first, first.data(), 3 * MemoryResidency::chunkBytes + 4096);
    residency.makeResident(&second, second.data(), MemoryResidency::chunkBytes / 2);
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return !residency.busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(first.residentPages(), first.pages());
    EXPECT_EQ(second.residentPages(), second.pages());
}

// The memory is unmapped as soon as each forget returns, as an allocation's is freed: a chunk filled
// after that would fault in fresh memory, or fail, where another mapping may now be.
TEST(MemoryResidency, ARangeForgottenWhileItIsFilledIsNoLongerTouched)
{
    MemoryResidency residency;
    // Queued after each forget: once it is filled, the thread is past the chunk it was filling then.
    FreshMemory next(MemoryResidency::chunkBytes);
    ASSERT_TRUE(next.valid());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto memory = std::make_unique<FreshMemory>(8 * MemoryResidency::chunkBytes);
        ASSERT_TRUE(memory->valid());
        residency.makeResident(memory.get(), memory->data(), 8 * MemoryResidency::chunkBytes);
        // The forget comes at another point of the filling each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        residency.forget(memory.get());
        const size_t resident = memory->residentPages();
        residency.makeResident(&next, next.data(), MemoryResidency::chunkBytes);
        ASSERT_TRUE(OkrelTest::waitUntil([&] { return !residency.busy(); }, std::chrono::seconds(30)));
        EXPECT_EQ(memory->residentPages(), resident);
    }
}

TEST(MemoryResidency, EndsWithRangesStillQueued)
{
    FreshMemory memory(16 * MemoryResidency::chunkBytes);
    ASSERT_TRUE(memory.valid());
    const std::vector<char> keys(16);
    std::atomic<bool> threadEnded{ false };
    const auto startThread = [&threadEnded](std::function<void()> work) {
        return std::thread([&threadEnded, work = std::move(work)] {
            work();
            threadEnded.store(true);
        });
    };
    {
        MemoryResidency residency({}, startThread);
        for (size_t range = 0; range < keys.size(); ++range)
            residency.makeResident(&keys[range], static_cast<char *>(memory.data()) + range * MemoryResidency::chunkBytes,
                                   MemoryResidency::chunkBytes);
    }
    EXPECT_TRUE(threadEnded.load()) << "the residency ended before its thread";
    const size_t resident = memory.residentPages();
    ASSERT_TRUE(OkrelTest::waitUntil([&] { return threadEnded.load(); }, std::chrono::seconds(30)));
    EXPECT_EQ(memory.residentPages(), resident);
}

} // namespace
