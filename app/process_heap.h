#pragma once

#include <VelUtils/thread_starter.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace tav::qt {

// Keeps memory the process frees in its heap instead of returning it to the system. The Vulkan
// driver allocates and frees large blocks every frame; given back each time, they are faulted in
// again at the next frame; and each import of a model, on a thread of its own, would fault in its
// arrays afresh. Every thread allocates from the one heap, blocks of any size included. Resident
// memory stays near its peak in exchange. Process-wide: called
// first thing in main, before anything loads the driver. Returns whether the C library took the
// settings; it logs what it set at info level, or a warning when the library refuses them.
bool keepFreedHeap();

// What the first large model takes of the heap: a million-triangle import with its picking
// volume, and the driver's work for its first frame, come to about 320 MiB beyond what start-up uses.
constexpr std::size_t WarmedHeapBytes = std::size_t(384) * 1024 * 1024;

// Faults in that much of the kept heap on a thread of its own, at a low priority, while the program
// starts: a block of the heap is taken, backed by huge pages where the system offers them, written
// a byte a page, and freed into the kept heap. The first model's import and frame then take pages
// already in memory; page faults, slow on virtual machines, cost them a third of their time before.
// Resident memory starts that much higher; it is what the first large model takes anyway. Without a
// kept heap (bytes 0) it does nothing: a freed block would go back to the system. Nor does it when
// the system will not start its thread: that is logged as a warning and the program goes on.
class HeapWarming
{
public:
    // startThread starts the warming's thread (tests make it fail).
    explicit HeapWarming(std::size_t bytes, const VelUtils::ThreadStarter &startThread = &VelUtils::startThread);
    // Stops a warming still under way and waits for its thread.
    ~HeapWarming();
    HeapWarming(const HeapWarming &) = delete;
    HeapWarming &operator=(const HeapWarming &) = delete;

    // Whether the block has been written and freed (at once with nothing to warm or no thread).
    bool finished() const { return m_finished.load(std::memory_order_acquire); }

private:
    void warm(std::size_t bytes);

    std::atomic<bool> m_stop{ false };
    std::atomic<bool> m_finished{ false };
    std::thread m_thread;
};

} // namespace tav::qt
