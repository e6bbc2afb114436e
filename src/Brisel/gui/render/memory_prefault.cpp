#include <Brisel/gui/render/memory_prefault.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace Brisel::Render {

namespace {

// The cores the process may run on (its affinity), at least one.
size_t usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return size_t(std::max(CPU_COUNT(&cores), 1));
}

} // namespace

MemoryPrefault::MemoryPrefault(void *memory, size_t size, std::function<void()> beforeBand)
    : m_memory(static_cast<unsigned char *>(memory))
    , m_size(size)
    , m_beforeBand(std::move(beforeBand))
{
    const size_t bands = (size + bandBytes - 1) / bandBytes;
    const size_t threads = std::max<size_t>(std::min({ bands, usableCores(), size_t(maxThreads) }), 1);
    m_running.store(threads, std::memory_order_relaxed);
    m_threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

MemoryPrefault::~MemoryPrefault()
{
    m_stopping.store(true, std::memory_order_relaxed);
    for (std::thread &thread : m_threads)
        thread.join();
}

void MemoryPrefault::run()
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const size_t step = pageSize > 0 ? size_t(pageSize) : size_t(4096);
    for (;;) {
        if (m_beforeBand)
            m_beforeBand();
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        const size_t band = m_nextBand.fetch_add(bandBytes, std::memory_order_relaxed);
        if (band >= m_size)
            break;
        const size_t end = std::min(m_size, band + bandBytes);
        // Volatile, so that the stores of zeros the memory may already hold are not left out.
        volatile unsigned char *memory = m_memory;
        for (size_t offset = band; offset < end; offset += step)
            memory[offset] = 0;
    }
    // The last thread to run out of bands has seen every band's touches end before its own.
    if (m_running.fetch_sub(1, std::memory_order_acq_rel) == 1)
        m_done.store(true, std::memory_order_release);
}

} // namespace Brisel::Render
