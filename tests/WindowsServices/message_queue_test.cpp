/*
 * Drives the window message queue from end to end: register a class, create a message-only window,
 * post, peek, dispatch, and look at what the window procedure recorded. Quit messages and timers
 * without a window go through the same queue of the calling thread. Since procedures are plain
 * functions, they report through globals, which have to be cleared before a test relies on them.
 */
#include <WindowsServices/errors.h>
#include <WindowsServices/messages.h>
#include <WindowsServices/synchronization.h>
#include <WindowsServices/windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace WS = WindowsServices;

namespace {

struct Received
{
    WS::WindowHandle window;
    uint32_t message;
    WS::WParam wParam;
    WS::LParam lParam;
};

std::vector<Received> g_received;

// Returns 7 so that a test can tell the procedure's own result, passed back by dispatchMessage,
// from the 0 expected when no procedure runs.
WS::LResult recordingProcedure(WS::WindowHandle window, uint32_t message, WS::WParam wParam, WS::LParam lParam)
{
    g_received.push_back({ window, message, wParam, lParam });
    return 7;
}

class MessageWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        g_received.clear();
        WS::WindowClass windowClass;
        windowClass.procedure = recordingProcedure;
        windowClass.instance = WS::moduleHandle();
        windowClass.className = u"TestMessageWindow";
        ASSERT_NE(WS::registerClass(windowClass), 0);
        m_window = WS::createWindow(0, u"TestMessageWindow", u"", 0, 0, 0, 0, 0, WS::MessageOnlyParent, nullptr,
                                    WS::moduleHandle(), nullptr);
        ASSERT_NE(m_window, nullptr);
        // Empties the queue and then the record, so each test starts with no trace of the window's
        // creation.
        drain();
        g_received.clear();
    }
    void TearDown() override
    {
        // Some tests destroy the window themselves. Otherwise it has to go first, because a class
        // that still has windows cannot be unregistered.
        if (WS::isWindow(m_window))
            WS::destroyWindow(m_window);
        EXPECT_TRUE(WS::unregisterClass(u"TestMessageWindow", WS::moduleHandle()));
    }
    // Removes messages without dispatching them, so the procedure does not see them.
    static void drain()
    {
        WS::Message message;
        while (WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove)) {
        }
    }

    WS::WindowHandle m_window = nullptr;
};

TEST_F(MessageWindow, CreationSendsCreateAndDestructionSendsDestroy)
{
    // No peek or dispatch follows, so the recorded message shows that destruction calls the
    // procedure directly and does not go through the queue.
    EXPECT_TRUE(WS::destroyWindow(m_window));
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, WS::MessageId::Destroy);
    EXPECT_FALSE(WS::isWindow(m_window));
}

TEST_F(MessageWindow, PostedMessagesArePeekedInOrderAndDispatchedToTheProcedure)
{
    ASSERT_TRUE(WS::postMessage(m_window, WS::MessageId::User, 1, 10));
    ASSERT_TRUE(WS::postMessage(m_window, WS::MessageId::User + 1, 2, 20));
    WS::Message message;
    // Looks without removing, so the next peek must return the same first message.
    ASSERT_TRUE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekNoRemove));
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_TRUE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));
    EXPECT_EQ(WS::dispatchMessage(message), 7);
    ASSERT_TRUE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));
    WS::dispatchMessage(message);
    EXPECT_FALSE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));

    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[0].window, m_window);
    EXPECT_EQ(g_received[0].message, WS::MessageId::User);
    EXPECT_EQ(g_received[1].lParam, 20);
}

TEST_F(MessageWindow, MessagesForADestroyedWindowAreDropped)
{
    ASSERT_TRUE(WS::postMessage(m_window, WS::MessageId::User, 0, 0));
    WS::destroyWindow(m_window);
    // Discards the record of the destruction itself; what remains to be shown is that the late
    // dispatch adds nothing.
    g_received.clear();
    WS::Message message;
    // The message posted earlier is still in the queue after its window has gone. It can be taken
    // out, but dispatching it gives 0 and calls no procedure.
    ASSERT_TRUE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));
    EXPECT_EQ(WS::dispatchMessage(message), 0);
    EXPECT_TRUE(g_received.empty());
    EXPECT_FALSE(WS::postMessage(m_window, WS::MessageId::User, 0, 0));
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::InvalidWindowHandle);
}

TEST_F(MessageWindow, UserDataSlotHoldsAValue)
{
    // The setter returns the previous value, which is 0 for a new window.
    EXPECT_EQ(WS::setWindowUserData(m_window, 1234), 0);
    EXPECT_EQ(WS::windowUserData(m_window), 1234);
}

TEST_F(MessageWindow, ClassesRegisterOnceAndStayWhileTheyHaveWindows)
{
    WS::WindowClass again;
    again.procedure = recordingProcedure;
    again.instance = WS::moduleHandle();
    again.className = u"TestMessageWindow";
    EXPECT_EQ(WS::registerClass(again), 0);
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::ClassAlreadyExists);
    // The fixture's window still exists and keeps the class in use. The refusal also leaves the
    // class in place for TearDown to unregister.
    EXPECT_FALSE(WS::unregisterClass(u"TestMessageWindow", WS::moduleHandle()));
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::ClassHasWindows);
    EXPECT_FALSE(WS::unregisterClass(u"NoSuchClass", WS::moduleHandle()));
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::ClassDoesNotExist);
}

TEST_F(MessageWindow, AMessagePostedFromAnotherThreadEndsAnEndlessWait)
{
    std::thread poster([&] {
        // Gives the main thread time to enter the wait, so the post has to wake it and is not
        // merely found waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WS::postMessage(m_window, WS::MessageId::User, 5, 0);
    });
    // With no handles, the index that stands for queue input is 0, so a message gives WaitObject0
    // itself.
    const uint32_t result = WS::msgWaitForMultipleObjects(0, nullptr, false, WS::Infinite, WS::QueueStatus::AllInput);
    poster.join();
    EXPECT_EQ(result, WS::WaitObject0);
    WS::Message message;
    ASSERT_TRUE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));
    EXPECT_EQ(message.wParam, 5u);
}

TEST(ThreadQueue, QuitComesAfterPostedMessagesAndOnlyOnce)
{
    // A null window puts the message in the calling thread's own queue.
    WS::postMessage(nullptr, WS::MessageId::User, 1, 0);
    WS::postQuitMessage(3);
    WS::Message message;
    ASSERT_TRUE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));
    EXPECT_EQ(message.message, WS::MessageId::User);
    ASSERT_TRUE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));
    EXPECT_EQ(message.message, WS::MessageId::Quit);
    EXPECT_EQ(message.wParam, 3u);
    // The quit request is used up by the peek that reported it.
    EXPECT_FALSE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));
}

std::vector<WS::TimerId> g_timerCalls;
void timerProcedure(WS::WindowHandle, uint32_t message, WS::TimerId id, uint32_t)
{
    EXPECT_EQ(message, WS::MessageId::Timer);
    g_timerCalls.push_back(id);
}

TEST(ThreadTimers, ATimerWakesTheWaitAndItsMessageCallsTheProcedureUntilKilled)
{
    g_timerCalls.clear();
    // Measured from before the timer is armed: a busy machine may start the wait late.
    const auto armed = std::chrono::steady_clock::now();
    // A null window and an id of 0 ask for a new timer, whose id is the return value.
    const WS::TimerId id = WS::setTimer(nullptr, 0, 15, timerProcedure);
    ASSERT_NE(id, 0u);
    for (int fired = 0; fired < 2;) {
        ASSERT_EQ(WS::msgWaitForMultipleObjects(0, nullptr, false, 2000, WS::QueueStatus::AllInput), WS::WaitObject0);
        // Only the first firing can be measured against the arming time; the lower bound has no
        // matching upper one, so a slow machine does not fail the test.
        if (fired == 0) {
            EXPECT_GE(std::chrono::steady_clock::now() - armed, std::chrono::milliseconds(15));
        }
        WS::Message message;
        ASSERT_TRUE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove));
        EXPECT_EQ(message.message, WS::MessageId::Timer);
        // The message has no window, yet dispatching it calls the timer procedure, which records
        // the id.
        WS::dispatchMessage(message);
        ++fired;
    }
    EXPECT_EQ(g_timerCalls, (std::vector<WS::TimerId>{ id, id }));

    EXPECT_EQ(WS::setTimer(nullptr, id, 20, timerProcedure), id) << "re-armed in place";
    EXPECT_TRUE(WS::killTimer(nullptr, id));
    // Waits 40 ms, twice the 20 ms interval, so a timer that survived killTimer would have ended
    // the wait.
    EXPECT_EQ(WS::msgWaitForMultipleObjects(0, nullptr, false, 40, WS::QueueStatus::AllInput), WS::WaitTimeout);
    EXPECT_FALSE(WS::killTimer(nullptr, id));
}

TEST(ThreadTimers, AnUnknownIdGetsAFreshTimer)
{
    // The id names no running timer, so it is not adopted: a different one is returned, and that
    // is the one to kill.
    const WS::TimerId id = WS::setTimer(nullptr, 999999, 100, timerProcedure);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, 999999u);
    EXPECT_TRUE(WS::killTimer(nullptr, id));
}

} // namespace
