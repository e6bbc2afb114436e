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
// Blocks up to this size come from the heap; larger ones are mapped and unmapped on their own and
// would fault in at every frame. The C library allows at most 32 MiB here on 64-bit systems.
constexpr int MmapThreshold = 32 * MiB;

} // namespace

bool keepFreedHeap()
{
    const bool kept = mallopt(M_TRIM_THRESHOLD, TrimThreshold) == 1 && mallopt(M_TOP_PAD, TopPad) == 1
            && mallopt(M_MMAP_THRESHOLD, MmapThreshold) == 1;
    if (kept)
        qInfo().nospace() << "Keeping freed heap memory: trim threshold " << TrimThreshold / MiB << " MiB, top pad "
                          << TopPad / MiB << " MiB, blocks up to " << MmapThreshold / MiB << " MiB from the heap";
    else
        qWarning() << "The C library refused the heap settings; freed memory goes back to the system as usual";
    return kept;
}

} // namespace tav::qt
