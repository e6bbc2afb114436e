#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace Brisel::Render {

// Faults in freshly mapped memory on threads of its own, a band at a time, so that the thread that
// later copies into it does not pay for each page's first touch (about 21 µs a page on some virtual
// machines, and twice that on a busy one: a model's buffers of tens of megabytes would hold the
// window for a fifth of a second). The bands are shared among up to maxThreads threads, no more than
// the process has cores to run on: first touches on several cores end several times sooner than on
// one. It writes zeros: the memory must hold nothing that is read before the copy.
class MemoryPrefault
{
public:
    static constexpr size_t bandBytes = size_t(1) << 20;
    static constexpr unsigned maxThreads = 4;

    // memory stays mapped until the prefault is destroyed. beforeBand, when given, is called on a
    // prefault thread before it takes each next band, and once more by each thread when none is left
    // (tests hold the prefault there); it must be safe to call from several threads at once.
    MemoryPrefault(void *memory, size_t size, std::function<void()> beforeBand = {});
    // Stops after the bands under way and waits for the threads.
    ~MemoryPrefault();
    MemoryPrefault(const MemoryPrefault &) = delete;
    MemoryPrefault &operator=(const MemoryPrefault &) = delete;

    // Every page has been touched; the memory may be written without a fault.
    bool done() const { return m_done.load(std::memory_order_acquire); }
    // The threads sharing the bands: one per band, at most maxThreads and the cores the process may
    // run on, at least one.
    size_t threadCount() const { return m_threads.size(); }

private:
    void run();

    unsigned char *m_memory;
    size_t m_size;
    std::function<void()> m_beforeBand;
    std::atomic<size_t> m_nextBand{ 0 };
    std::atomic<size_t> m_running{ 0 };
    std::atomic<bool> m_stopping{ false };
    std::atomic<bool> m_done{ false };
    std::vector<std::thread> m_threads;
};

} // namespace Brisel::Render
