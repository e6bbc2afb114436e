/*
 * Replaces the operating system side of an event loop: it counts wake-ups, notes timeouts and
 * returns from a wait at once.
 */
#pragma once

#include <VelFoundation/abstract_platform_event_loop.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {

// A platform loop that only records what the event loop asks of it.
class FakePlatformLoop : public VelFoundation::AbstractPlatformEventLoop
{
public:
    explicit FakePlatformLoop(std::vector<std::string> *journal = nullptr)
        : m_journal(journal)
    {
    }

    void wakeUp() override { ++wakeUps; }
    bool registerNotifier(VelFoundation::SocketNotifier *) override { return false; }
    bool unregisterNotifier(VelFoundation::SocketNotifier *) override { return false; }
    std::unique_ptr<VelFoundation::AbstractPlatformTimer> createPlatformTimer(VelFoundation::Timer *) override
    {
        // No timers exist behind this loop, so callers get null.
        return nullptr;
    }
    void waitForPlatformEvents(int timeoutMs) override
    {
        waits.push_back(timeoutMs);
        // Without a journal only the timeout is kept.
        if (m_journal)
            m_journal->push_back("wait");
    }

    // Atomic, since a loop may be woken from other threads.
    std::atomic<int> wakeUps{ 0 };
    std::vector<int> waits;

private:
    std::vector<std::string> *m_journal;
};

} // namespace OkrelTest
