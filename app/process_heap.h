#pragma once

namespace tav::qt {

// Keeps memory the process frees in its heap instead of returning it to the system. The Vulkan
// driver allocates and frees large blocks every frame; given back each time, they are faulted in
// again at the next frame. Resident memory stays near its peak in exchange. Process-wide: called
// first thing in main, before anything loads the driver. Returns whether the C library took the
// settings; it logs what it set at info level, or a warning when the library refuses them.
bool keepFreedHeap();

} // namespace tav::qt
