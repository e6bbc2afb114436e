#pragma once

#include <VelUtils/thread_starter.h>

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
// A thread the system will not start is logged and left out: the others share its bands, and with
// none started the prefault is done at once, leaving the pages to be faulted in by their first write.
class MemoryPrefault
{
public:
    static constexpr size_t bandBytes = size_t(1) << 20;
    static constexpr unsigned maxThreads = 4;

    // memory stays mapped until the prefault is destroyed. beforeBand, when given, is called on a
    // prefault thread before it takes each next band, and once more by each thread when none is left
    // (tests hold the prefault there); it must be safe to call from several threads at once.
    // startThread starts each thread (tests make it fail).
    MemoryPrefault(void *memory, size_t size, std::function<void()> beforeBand = {},
                   const VelUtils::ThreadStarter &startThread = &VelUtils::startThread);
    // Stops after the bands under way and waits for the threads.
    ~MemoryPrefault();
    MemoryPrefault(const MemoryPrefault &) = delete;
    MemoryPrefault &operator=(const MemoryPrefault &) = delete;

    // Every page has been touched, or no thread could start to touch them: the memory may be
    // written, without a fault unless no thread started.
    bool done() const { return m_done.load(std::memory_order_acquire); }
    // The threads sharing the bands: one per band, at most maxThreads and the cores the process may
    // run on, at least one; fewer when the system refused to start some.
    size_t threadCount() const { return m_threads.size(); }

private:
    void run();
    // Called once for each thread planned: by the thread when it runs out of bands, or by the
    // constructor for a thread that did not start.
    void finishThread();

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
