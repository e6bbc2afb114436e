#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace OkrelTest {

// Polls the condition until it holds or the bound has passed, and says whether it held: a wait on
// what the code does rather than on how long it takes on this machine.
template<typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds interval = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// Whether the thread of this process (its gettid()) sleeps in the kernel now, as one does that
// waits on a condition variable or a lock: how a test sees that a call blocks without guessing how
// long it takes to get there.
inline bool threadSleeps(pid_t threadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}

} // namespace OkrelTest
