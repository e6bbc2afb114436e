#pragma once
// Makes ranges of freshly mapped memory resident on a thread of its own, for the memory allocator.
#include <VelUtils/thread_starter.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace VelGpu::Private {

// The kernel fills in a range's pages in one call per chunk (MADV_POPULATE_WRITE), without writing
// to them: what a driver writes meanwhile stays. A range is queued by the thread that made its
// memory, which goes on at once; ranges are filled in the order they came. A range is forgotten
// before its memory is freed: at most the chunk under way is waited for. A system that will not
// start the thread, or a kernel without the call, leaves the memory to be faulted in by its first
// use, as it would be without this. Freeing such memory unmaps its resident pages, which takes about
// as long: that is handed to the thread too.
class MemoryResidency
{
public:
    // A few milliseconds of the kernel's work: the longest a forget waits.
    static constexpr size_t chunkBytes = size_t(4) << 20;

    // beforeChunk, when given, is called on the thread before it takes each next chunk (tests hold
    // it there). The thread starts with the first range, by startThread.
    explicit MemoryResidency(std::function<void()> beforeChunk = {},
                             VelUtils::ThreadStarter startThread = &VelUtils::startThread);
    // Drops the ranges not yet filled, waits for the chunk under way, and runs the releases left.
    ~MemoryResidency();
    MemoryResidency(const MemoryResidency &) = delete;
    MemoryResidency &operator=(const MemoryResidency &) = delete;

    // Queues [memory, memory + size) under key; its memory stays mapped until the key is forgotten.
    void makeResident(const void *key, void *memory, size_t size);
    // The key's range is no longer touched once this returns.
    void forget(const void *key);
    // Runs free on the thread, before its next chunk; here at once without a thread.
    void release(std::function<void()> free);
    // Whether a range or a release is queued, or being worked on.
    bool busy() const;

private:
    struct Range {
        const void *key;
        char *next;
        char *end;
    };

    void run();
    // Starts the thread unless it runs or cannot start; whether it runs. Called under the lock.
    bool startThread();

    std::function<void()> m_beforeChunk;
    VelUtils::ThreadStarter m_startThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_chunkDone;
    std::deque<Range> m_ranges;
    std::deque<std::function<void()>> m_releases;
    bool m_releasing = false;
    // The first range's chunk is being filled, outside the lock.
    bool m_filling = false;
    bool m_stopping = false;
    bool m_startFailed = false;
    std::thread m_thread;
};

} // namespace VelGpu::Private
