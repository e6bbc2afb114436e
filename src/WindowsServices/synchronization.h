#pragma once

#include <WindowsServices/types.h>

namespace WindowsServices {

// An event object: signalled or not. A manual-reset event stays signalled until resetEvent; an
// automatic one is reset by the wait that it ends. Null, with the last error set, on failure.
EventHandle createEvent(bool manualReset, bool initiallySignalled);
bool setEvent(EventHandle event); // callable from any thread
bool resetEvent(EventHandle event);
bool closeHandle(EventHandle event);

// Waits until one of the events is signalled (WaitObject0 + its index, the lowest signalled) or, with
// waitAll, until all are (WaitObject0); WaitTimeout after timeoutMs (Infinite: no limit; 0: poll);
// WaitFailed with the last error set for bad arguments.
uint32_t waitForMultipleObjects(uint32_t count, const EventHandle *events, bool waitAll, uint32_t timeoutMs);
uint32_t waitForSingleObject(EventHandle event, uint32_t timeoutMs);

} // namespace WindowsServices
