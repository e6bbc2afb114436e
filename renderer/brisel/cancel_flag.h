#pragma once

#include <atomic>

namespace tav::brisel::Private {

// Whether a long task's cancel flag is set; a task without one (null) goes to its end. Read relaxed:
// the flag guards no data, it only says to stop.
inline bool isCancelled(const std::atomic<bool> *cancelled)
{
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

} // namespace tav::brisel::Private
