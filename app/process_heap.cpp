#include <app/process_heap.h>

#include <QtCore/QtDebug>

#include <malloc.h>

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

} // namespace tav::qt
