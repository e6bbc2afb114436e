#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace Brisel::Render {

// Faults in freshly mapped memory on a thread of its own, a band at a time, so that the thread that
// later copies into it does not pay for each page's first touch (about 21 µs a page on some virtual
// machines: a model's buffers of tens of megabytes would hold the window for a fifth of a second).
// It writes zeros: the memory must hold nothing that is read before the copy.
class MemoryPrefault
{
public:
    static constexpr size_t bandBytes = size_t(1) << 20;

    // memory stays mapped until the prefault is destroyed. beforeBand, when given, is called on the
    // prefault's thread before each band (tests hold the prefault there).
    MemoryPrefault(void *memory, size_t size, std::function<void()> beforeBand = {});
    // Stops after the band under way and waits for the thread.
    ~MemoryPrefault();
    MemoryPrefault(const MemoryPrefault &) = delete;
    MemoryPrefault &operator=(const MemoryPrefault &) = delete;

    // Every page has been touched; the memory may be written without a fault.
    bool done() const { return m_done.load(std::memory_order_acquire); }

private:
    void run();

    unsigned char *m_memory;
    size_t m_size;
    std::function<void()> m_beforeBand;
    std::atomic<bool> m_stopping{ false };
    std::atomic<bool> m_done{ false };
    std::thread m_thread;
};

} // namespace Brisel::Render
