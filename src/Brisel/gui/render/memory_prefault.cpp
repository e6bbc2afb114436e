#include <Brisel/gui/render/memory_prefault.h>

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace Brisel::Render {

MemoryPrefault::MemoryPrefault(void *memory, size_t size, std::function<void()> beforeBand)
    : m_memory(static_cast<unsigned char *>(memory))
    , m_size(size)
    , m_beforeBand(std::move(beforeBand))
    , m_thread([this] { run(); })
{
}

MemoryPrefault::~MemoryPrefault()
{
    m_stopping.store(true, std::memory_order_relaxed);
    m_thread.join();
}

void MemoryPrefault::run()
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const size_t step = pageSize > 0 ? size_t(pageSize) : size_t(4096);
    for (size_t band = 0; band < m_size; band += bandBytes) {
        if (m_beforeBand)
            m_beforeBand();
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        const size_t end = std::min(m_size, band + bandBytes);
        // Volatile, so that the stores of zeros the memory may already hold are not left out.
        volatile unsigned char *memory = m_memory;
        for (size_t offset = band; offset < end; offset += step)
            memory[offset] = 0;
    }
    m_done.store(true, std::memory_order_release);
}

} // namespace Brisel::Render
