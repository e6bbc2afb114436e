/*
 * Faults in mapped memory on one background thread, which also runs the callbacks that free such
 * memory. makeResident and release queue work and start the thread on first use; run takes
 * releases first and fills ranges chunk by chunk with the mutex dropped. Memory must be withdrawn
 * with forget before it is unmapped. The queues and flags are guarded by m_mutex; m_queued wakes
 * the thread and m_chunkDone wakes forget.
 */
#include "vulkan_memory_residency.h"

#include "vulkan_logging.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace VelGpu::Private {

namespace {

// Whether the kernel filled in the chunk; false ends the range's filling.
bool populate(char *begin, size_t size)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Faults the pages in for writing without changing their contents, so it may overlap with the
    // driver's own writes. A kernel that does not know the advice fails the call.
    return madvise(begin, size, MADV_POPULATE_WRITE) == 0;
#else
    (void)begin;
    (void)size;
    return false;
#endif
}

size_t pageSize()
{
#if defined(__linux__)
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? size_t(size) : size_t(4096);
#else
    return 4096;
#endif
}

} // namespace

MemoryResidency::MemoryResidency(std::function<void()> beforeChunk, VelUtils::ThreadStarter startThread)
    : m_beforeChunk(std::move(beforeChunk))
    , m_startThread(std::move(startThread))
{
}

MemoryResidency::~MemoryResidency()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_ranges.clear();
    }
    m_queued.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Releases the thread did not reach still own memory, so they run here, after the join.
    for (const std::function<void()> &free : m_releases)
        free();
}

// Called with m_mutex held. A failed start is remembered, so it is logged once and not tried
// again.
bool MemoryResidency::startThread()
{
    if (m_thread.joinable())
        return true;
    if (m_startFailed)
        return false;
    try {
        m_thread = m_startThread([this] { run(); });
        return true;
    } catch (const std::system_error &error) {
        m_startFailed = true;
        VELGPU_LOG_WARNING("The thread that makes render targets resident could not start ({}); their memory "
                           "is faulted in as the driver first writes it",
                           error.what());
        return false;
    }
}

void MemoryResidency::makeResident(const void *key, void *memory, size_t size)
{
    // Whole pages inside the range only: the pages around it may belong to other allocations.
    const uintptr_t page = pageSize();
    // With 4096-byte pages, 0x3000 bytes at 0x1800 give begin 0x2000 and end 0x4000: two whole
    // pages. A range that covers no whole page ends up with end <= begin and is skipped.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~(page - 1);
    if (end <= begin)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (!startThread())
            return;
        m_ranges.push_back({ key, reinterpret_cast<char *>(begin), reinterpret_cast<char *>(end) });
    }
    m_queued.notify_one();
}

void MemoryResidency::forget(const void *key)
{
    std::unique_lock lock(m_mutex);
    // Only the front range is ever being filled, so a key further back does not wait.
    m_chunkDone.wait(lock, [&] { return !m_filling || m_ranges.front().key != key; });
    std::erase_if(m_ranges, [key](const Range &range) { return range.key == key; });
}

void MemoryResidency::release(std::function<void()> free)
{
    {
        const std::lock_guard lock(m_mutex);
        if (startThread()) {
            m_releases.push_back(std::move(free));
            // A moved-from function has an unspecified state; emptying it tells the test below
            // that the thread took it. Otherwise it runs on the caller, outside the lock.
            free = {};
        }
    }
    if (free)
        free();
    else
        m_queued.notify_one();
}

bool MemoryResidency::busy() const
{
    const std::lock_guard lock(m_mutex);
    // A running release has left its queue, hence the extra flag; a range stays queued while it is
    // filled.
    return !m_ranges.empty() || !m_releases.empty() || m_releasing;
}

void MemoryResidency::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_stopping || !m_ranges.empty() || !m_releases.empty(); });
        if (m_stopping)
            return;
        if (!m_releases.empty()) {
            const std::function<void()> free = std::move(m_releases.front());
            m_releases.pop_front();
            m_releasing = true;
            lock.unlock();
            free();
            lock.lock();
            m_releasing = false;
            continue;
        }
        // The hook runs unlocked, so a forget may empty the queue or the destructor may begin
        // meanwhile; both are checked again.
        if (m_beforeChunk) {
            lock.unlock();
            m_beforeChunk();
            lock.lock();
            if (m_stopping)
                return;
            if (m_ranges.empty())
                continue;
        }
        Range &range = m_ranges.front();
        char *chunk = range.next;
        const size_t size = std::min(chunkBytes, size_t(range.end - range.next));
        range.next += size;
        // While this is set, a forget of the front range waits, which keeps its memory mapped
        // during the unlocked fill.
        m_filling = true;
        lock.unlock();
        const bool filled = populate(chunk, size);
        lock.lock();
        m_filling = false;
        m_chunkDone.notify_all();
        // The destructor dropped every range meanwhile.
        if (m_stopping)
            return;
        // Only a forget removes ranges other than the first, and it waited for this chunk.
        Range &filling = m_ranges.front();
        // A failed chunk gives up the rest of its range only; later ranges are still tried.
        if (!filled || filling.next == filling.end)
            m_ranges.pop_front();
    }
}

} // namespace VelGpu::Private
