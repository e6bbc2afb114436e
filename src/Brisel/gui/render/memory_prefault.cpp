#include <Brisel/gui/render/memory_prefault.h>

#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <spdlog/spdlog.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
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

MemoryPrefault::MemoryPrefault(void *memory, size_t size, std::function<void()> beforeBand,
                               const VelUtils::ThreadStarter &startThread)
    : m_memory(static_cast<unsigned char *>(memory))
    , m_size(size)
    , m_beforeBand(std::move(beforeBand))
{
    const size_t bands = (size + bandBytes - 1) / bandBytes;
    const size_t threads = std::max<size_t>(std::min({ bands, usableCores(), size_t(maxThreads) }), 1);
    // Every planned thread is counted before any starts: one that ends its bands before the next
    // has started must not find itself the last.
    m_running.store(threads, std::memory_order_relaxed);
    m_threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        try {
            m_threads.push_back(startThread([this] { run(); }));
        } catch (const std::system_error &error) {
            const auto logger = VelUtils::Logger::logger("renderer", spdlog::level::debug);
            VEL_LOG_WARN(logger, "A thread to fault in {} bytes of new memory could not start ({}); {} of {} do it",
                         size, error.what(), m_threads.size(), threads);
            finishThread();
        }
    }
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
    finishThread();
}

void MemoryPrefault::finishThread()
{
    // The last to finish has seen every band's touches end before its own.
    if (m_running.fetch_sub(1, std::memory_order_acq_rel) == 1)
        m_done.store(true, std::memory_order_release);
}

} // namespace Brisel::Render
