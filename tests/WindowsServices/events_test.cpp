/*
 * Checks event objects and the waits on them: manual and automatic reset, waits on several events,
 * and wake-up from another thread. Most waits use a timeout of 0, which only polls the state, so
 * the results do not depend on timing.
 */
#include <WindowsServices/messages.h>
#include <WindowsServices/synchronization.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace WS = WindowsServices;

namespace {

// Closes the handle when the scope ends, including when a failed ASSERT leaves the test early.
struct EventGuard
{
    WS::EventHandle handle;
    ~EventGuard() { WS::closeHandle(handle); }
};

TEST(Events, AManualResetEventStaysSignalledUntilReset)
{
    EventGuard event{ WS::createEvent(true, false) };
    ASSERT_NE(event.handle, nullptr);
    EXPECT_EQ(WS::waitForSingleObject(event.handle, 0), WS::WaitTimeout);
    WS::setEvent(event.handle);
    // Setting twice does not count up: the single reset below is enough to clear the event.
    WS::setEvent(event.handle);
    EXPECT_EQ(WS::waitForSingleObject(event.handle, 0), WS::WaitObject0);
    EXPECT_EQ(WS::waitForSingleObject(event.handle, 0), WS::WaitObject0);
    WS::resetEvent(event.handle);
    EXPECT_EQ(WS::waitForSingleObject(event.handle, 10), WS::WaitTimeout);
}

TEST(Events, AnAutomaticEventIsResetByTheWaitItEnds)
{
    EventGuard event{ WS::createEvent(false, true) };
    EXPECT_EQ(WS::waitForSingleObject(event.handle, 0), WS::WaitObject0);
    EXPECT_EQ(WS::waitForSingleObject(event.handle, 0), WS::WaitTimeout);
}

TEST(Events, TheLowestSignalledEventWins)
{
    EventGuard first{ WS::createEvent(true, false) };
    EventGuard second{ WS::createEvent(true, true) };
    const WS::EventHandle both[] = { first.handle, second.handle };
    // The result carries the index of the event that ended the wait, here 1 for the second. Both
    // events reset manually, so these polls do not use up their signals.
    EXPECT_EQ(WS::waitForMultipleObjects(2, both, false, 0), WS::WaitObject0 + 1);
    WS::setEvent(first.handle);
    EXPECT_EQ(WS::waitForMultipleObjects(2, both, false, 0), WS::WaitObject0);
    EXPECT_EQ(WS::waitForMultipleObjects(2, both, true, 0), WS::WaitObject0);
}

TEST(Events, SettingFromAnotherThreadEndsABlockedWait)
{
    for (int round = 0; round < 20; ++round) {
        EventGuard event{ WS::createEvent(true, false) };
        std::thread setter([&] {
            // Delays of 0, 1 and 2 ms vary whether the event is set before or during the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
            WS::setEvent(event.handle);
        });
        EXPECT_EQ(WS::msgWaitForMultipleObjects(1, &event.handle, false, 5000, WS::QueueStatus::AllInput),
                  WS::WaitObject0);
        // Joined before the guard closes the handle the thread uses.
        setter.join();
    }
}

} // namespace
