#pragma once

namespace tav::qt {

// Keeps memory the process frees in its heap instead of returning it to the system. The Vulkan
// driver allocates and frees large blocks every frame; given back each time, they are faulted in
// again at the next frame; and each import of a model, on a thread of its own, would fault in its
// arrays afresh. Every thread allocates from the one heap, blocks of any size included. Resident
// memory stays near its peak in exchange. Process-wide: called
// first thing in main, before anything loads the driver. Returns whether the C library took the
// settings; it logs what it set at info level, or a warning when the library refuses them.
bool keepFreedHeap();

} // namespace tav::qt
