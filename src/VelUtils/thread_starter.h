#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace VelUtils {

// Starts a thread running the work it is given, or throws std::system_error as std::thread does.
// A class that runs work on threads of its own takes one, so that tests can have the system refuse.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// The system's: a std::thread.
inline std::thread startThread(std::function<void()> work)
{
    return std::thread(std::move(work));
}

} // namespace VelUtils
