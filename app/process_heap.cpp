#include <app/process_heap.h>

#include <QtCore/QtDebug>

#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <malloc.h>
#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace tav::qt {

namespace {

constexpr int MiB = 1024 * 1024;
// The heap's top is trimmed only beyond this much free memory.
constexpr int TrimThreshold = 1024 * MiB;
// Each growth of the heap asks for this much more, so a frame's blocks fit without another call.
constexpr int TopPad = 256 * MiB;
// No block is mapped on its own, however large: mapped blocks are unmapped when freed and would
// fault in at every frame, and a model's vertex arrays (a million triangles of an OBJ file come to
// 36 to 72 MiB each) at every load.
constexpr int MappedBlocks = 0;
// One heap for every thread: the threads that import models come and go, and a thread's own heap
// would be faulted in afresh by each import, at the cost of the whole parse again on machines
// where a page fault is slow.
constexpr int Heaps = 1;

// Below every thread of the program: the warming only uses time nothing else wants.
constexpr int WarmingNice = 10;
constexpr std::uintptr_t HugePage = 2 * MiB;
constexpr std::size_t Page = 4096;

void lowerThreadPriority()
{
#if defined(__linux__)
    // Linux keeps a nice value for each thread. A nice thread still takes a share of a busy core;
    // an idle-class one runs only where no other thread wants the core, and so never slows the
    // import or the drawing of the first model's frame it works for.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WarmingNice);
    const sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &parameters);
#endif
}

// Asks for huge pages over the whole 2 MiB pages inside the block: a fault then brings in 2 MiB,
// and there are 512 times fewer of them. Systems without them keep ordinary pages.
void adviseHugePages(char *block, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(HugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace

bool keepFreedHeap()
{
    const bool kept = mallopt(M_TRIM_THRESHOLD, TrimThreshold) == 1 && mallopt(M_TOP_PAD, TopPad) == 1
            && mallopt(M_MMAP_MAX, MappedBlocks) == 1 && mallopt(M_ARENA_MAX, Heaps) == 1;
    if (kept)
        qInfo().nospace() << "Keeping freed heap memory: trim threshold " << TrimThreshold / MiB << " MiB, top pad "
                          << TopPad / MiB << " MiB, every block from the one heap of all threads";
    else
        qWarning() << "The C library refused the heap settings; freed memory goes back to the system as usual";
    return kept;
}

HeapWarming::HeapWarming(std::size_t bytes, const VelUtils::ThreadStarter &startThread)
{
    if (bytes > 0) {
        try {
            m_thread = startThread([this, bytes] { warm(bytes); });
            return;
        } catch (const std::system_error &error) {
            qWarning().nospace() << "The heap is not warmed: its thread could not start (" << error.what() << ")";
        }
    }
    m_finished.store(true, std::memory_order_release);
}

HeapWarming::~HeapWarming()
{
    m_stop.store(true, std::memory_order_relaxed);
    if (m_thread.joinable())
        m_thread.join();
}

void HeapWarming::warm(std::size_t bytes)
{
    lowerThreadPriority();
    // Page faults, not the memory bus, are the cost: the pages are written through a pointer the
    // compiler may not drop, and the block is freed whether it was all written or the warming stopped.
    auto *block = static_cast<char *>(std::malloc(bytes));
    if (block) {
        adviseHugePages(block, bytes);
        volatile char *pages = block;
        for (std::size_t at = 0; at < bytes && !m_stop.load(std::memory_order_relaxed); at += Page)
            pages[at] = 0;
        std::free(block);
    }
    m_finished.store(true, std::memory_order_release);
}

} // namespace tav::qt
