/*
 * Runs the Win32 platform loop with real descriptors and real time: its wake-up event, message
 * window, socket notifiers and timers. A readable socket is picked up by the platform wait and
 * becomes an event, which passes the postman's filters before the notifier emits activated.
 * Notifiers and timers are not told which loop to use; they take the one current on their thread,
 * so the fixture creates the loop before a test makes them. Time limits leave slack on both sides,
 * as waits are not exact.
 */
#include <VelFoundation/core_application.h>
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>
#include <VelFoundation/platform/win32/win32_platform_event_loop.h>
#include <VelFoundation/platform/win32/win32_platform_timer.h>
#include <VelFoundation/postman.h>
#include <VelFoundation/socket_notifier.h>
#include <VelFoundation/timer.h>

#include <WindowsServices/messages.h>
#include <WindowsServices/sockets.h>
#include <WindowsServices/synchronization.h>

#include "log_capture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace WS = WindowsServices;
using namespace std::chrono_literals;
using VelFoundation::Event;
using VelFoundation::EventLoop;
using VelFoundation::SocketNotifier;
using VelFoundation::Win32PlatformEventLoop;

namespace {

class Win32LoopTest : public testing::Test
{
protected:
    Win32LoopTest()
    {
        auto platform = std::make_unique<Win32PlatformEventLoop>();
        win32 = platform.get();
        loop = std::make_unique<EventLoop>(std::move(platform));
    }
    ~Win32LoopTest() override
    {
        // Leave nothing of this test in the thread's queue for the next.
        WS::Message message;
        // The loop still exists here, as members are destroyed after this body. Each peek takes
        // out one message, and false means that the queue is empty.
        while (WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove)) {
        }
    }

    // Uses the steady clock, so setting the system time cannot spoil a measurement. The cast cuts
    // off fractions: 29.9 ms is returned as 29.
    static std::chrono::milliseconds timed(const std::function<void()> &work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    Win32PlatformEventLoop *win32 = nullptr;
    std::unique_ptr<EventLoop> loop;
};

TEST_F(Win32LoopTest, TheLoopHasItsEventAndMessageWindow)
{
    EXPECT_NE(win32->wakeUpEvent(), nullptr);
    EXPECT_NE(win32->messageWindow(), nullptr);
}

TEST_F(Win32LoopTest, AWaitWithoutMessagesTimesOutAndAWakeUpEndsItOnceAndIsReset)
{
    EXPECT_GE(timed([&] { win32->waitForPlatformEvents(30); }), 25ms);
    // Two wake-ups before a wait leave one signalled event and not a count of two, so a single
    // wait uses up both.
    win32->wakeUp();
    win32->wakeUp();
    EXPECT_LT(timed([&] { win32->waitForPlatformEvents(2000); }), 1000ms);
    // A timeout of 0 only asks for the state of the event without blocking.
    EXPECT_EQ(WS::waitForSingleObject(win32->wakeUpEvent(), 0), WS::WaitTimeout) << "the wait reset the event";
    EXPECT_GE(timed([&] { win32->waitForPlatformEvents(30); }), 25ms) << "the second wait blocks again";
}

TEST_F(Win32LoopTest, AQuitMessageIsRemovedAndDropped)
{
    WS::postQuitMessage(0);
    // The quit message is already in the queue, so a wait with a timeout of 0 is enough to take it
    // out.
    win32->waitForPlatformEvents(0);
    WS::Message message;
    EXPECT_FALSE(WS::peekMessage(message, nullptr, 0, 0, WS::PeekNoRemove));
}

TEST_F(Win32LoopTest, AnEndlessProcessEventsReturnsPromptlyAfterAPostFromAnotherThread)
{
    VelFoundation::EventReceiver receiver;
    std::thread poster([&] {
        // Gives the main thread time to enter the endless wait, so that the post is what ends it.
        // The final count of 1 depends on this order, since an event posted earlier would be
        // delivered in the same call.
        std::this_thread::sleep_for(20ms);
        loop->postEvent(&receiver, std::make_unique<Event>(Event::User));
    });
    const auto elapsed = timed([&] { loop->processEvents(-1); });
    poster.join();
    EXPECT_LT(elapsed, 2000ms);
    EXPECT_EQ(loop->queuedEventCount(), 1u) << "delivered by the next call";
}

class NotifierRecorder
{
public:
    explicit NotifierRecorder(SocketNotifier &notifier)
    {
        // The slot keeps the address of this recorder, so it must not be copied or moved, and no
        // activation may come after it is gone.
        notifier.activated.connect([this](int32_t socket) { activations.push_back(socket); });
    }
    std::vector<int32_t> activations;
};

class SocketPair
{
public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~SocketPair()
    {
        for (int end : ends)
            if (end >= 0)
                ::close(end);
    }
    // Starting at -1 lets the destructor close only what was really opened.
    int ends[2] = { -1, -1 };
};

TEST_F(Win32LoopTest, NotifierMasksFollowTheRegisteredTypes)
{
    // Declared before the notifiers, so the descriptors are closed only after these are destroyed.
    SocketPair pair;
    const int socket = pair.ends[0];
    auto read = std::make_unique<SocketNotifier>(socket, SocketNotifier::Read);
    ASSERT_TRUE(read->isRegistered());
    EXPECT_EQ(Win32PlatformEventLoop::networkEventMask(win32->notifiers().at(socket)), 0x29);
    auto write = std::make_unique<SocketNotifier>(socket, SocketNotifier::Write);
    // The masks of both types are joined bit by bit: 0x29 for read and 0x12 for write give 0x3B.
    // Removing the read notifier below therefore leaves 0x12.
    EXPECT_EQ(Win32PlatformEventLoop::networkEventMask(win32->notifiers().at(socket)), 0x3B);

    // There is one place per socket and type. The second read notifier is turned away and does not
    // replace the first.
    SocketNotifier secondRead(socket, SocketNotifier::Read);
    EXPECT_FALSE(secondRead.isRegistered());
    EXPECT_EQ(win32->notifiers().at(socket)[SocketNotifier::Read], read.get()) << "the first one stays";

    read.reset();
    EXPECT_EQ(Win32PlatformEventLoop::networkEventMask(win32->notifiers().at(socket)), 0x12);
    write.reset();
    // The entry goes with its last registered notifier, although the refused secondRead still
    // exists.
    EXPECT_FALSE(win32->notifiers().contains(socket));
}

TEST_F(Win32LoopTest, InvalidSocketsAndUnselectableOnesAreRefused)
{
    OkrelTest::LogCapture capture;
    SocketNotifier negative(-5, SocketNotifier::Read);
    EXPECT_FALSE(negative.isRegistered());
    EXPECT_EQ(capture.count("warning: Attempting to register invalid notifier socket = -5"), 1) << capture.text();

    int pipeEnds[2];
    // A pipe end is a valid descriptor but no socket, so it passes the check for negative numbers
    // and fails later, when the loop tries to select it.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    SocketNotifier pipeNotifier(pipeEnds[0], SocketNotifier::Read);
    EXPECT_FALSE(pipeNotifier.isRegistered());
    EXPECT_FALSE(win32->notifiers().contains(pipeEnds[0])) << "an entry that never worked is removed";
    EXPECT_EQ(capture.count("error: Failed to register notifier for socket = " + std::to_string(pipeEnds[0]) +
                            ". Error = -1"),
              2)
            << capture.text();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(Win32LoopTest, AReadableSocketReachesItsReadNotifierThroughTheFilters)
{
    SocketPair pair;
    SocketNotifier notifier(pair.ends[0], SocketNotifier::Read);
    NotifierRecorder recorder(notifier);
    std::vector<uint16_t> filtered;
    struct Filter : VelFoundation::EventReceiver
    {
        std::vector<uint16_t> *seen;
        void event(EventReceiver *, Event *ev) override { seen->push_back(ev->type()); }
    } filter;
    filter.seen = &filtered;
    loop->postman()->addFilter(&filter);

    // A single byte makes the other end readable.
    ASSERT_EQ(::write(pair.ends[1], "x", 1), 1);
    // Ten rounds of at most 200 ms: a lost notification fails the test after about two seconds and
    // does not hang it.
    for (int i = 0; i < 10 && recorder.activations.empty(); ++i)
        loop->processEvents(200);
    EXPECT_EQ(recorder.activations, std::vector<int32_t>{ pair.ends[0] });
    // One Notifier event in the filter shows that the activation came through the postman and not
    // by a direct call.
    EXPECT_EQ(filtered, std::vector<uint16_t>{ Event::Notifier });
    // The loop outlives this local filter, so it is taken out of the list while it still exists.
    loop->postman()->removeFilter(&filter);
}

TEST_F(Win32LoopTest, SocketMessagesSelectTheNotifierByTheirEvent)
{
    SocketPair pair;
    const int socket = pair.ends[0];
    SocketNotifier read(socket, SocketNotifier::Read);
    SocketNotifier write(socket, SocketNotifier::Write);
    SocketNotifier exception(socket, SocketNotifier::Exception);
    NotifierRecorder readRecorder(read), writeRecorder(write), exceptionRecorder(exception);
    struct Case
    {
        long event;
        NotifierRecorder *expected;
    };
    // Read, accept and close go to the read notifier, write and connect to the write notifier, and
    // out-of-band data to the exception notifier.
    for (const Case &c : { Case{ WS::NetworkEvent::Read, &readRecorder }, Case{ WS::NetworkEvent::Accept, &readRecorder },
                           Case{ WS::NetworkEvent::Close, &readRecorder }, Case{ WS::NetworkEvent::Write, &writeRecorder },
                           Case{ WS::NetworkEvent::Connect, &writeRecorder },
                           Case{ WS::NetworkEvent::OutOfBand, &exceptionRecorder } }) {
        // Emptied before each case, so that the counts below belong to one message.
        for (NotifierRecorder *r : { &readRecorder, &writeRecorder, &exceptionRecorder })
            r->activations.clear();
        // Called directly, because a connected pair would not produce all of these events by
        // itself; an accept, for one, needs a listening socket.
        win32->handleSocketMessage(socket, c.event);
        for (NotifierRecorder *r : { &readRecorder, &writeRecorder, &exceptionRecorder })
            EXPECT_EQ(r->activations.size(), r == c.expected ? 1u : 0u) << "event " << c.event;
    }
}

TEST_F(Win32LoopTest, SocketErrorsAreLoggedAndNotDelivered)
{
    SocketPair pair;
    SocketNotifier read(pair.ends[0], SocketNotifier::Read);
    NotifierRecorder recorder(read);
    OkrelTest::LogCapture capture;
    // The event is in the low 16 bits and the error above them. With 10054 in the upper part the
    // message is only logged, although a close without an error would reach the read notifier.
    win32->handleSocketMessage(pair.ends[0], (10054 << 16) | WS::NetworkEvent::Close);
    EXPECT_TRUE(recorder.activations.empty());
    EXPECT_EQ(capture.text(), "warning: Error when receiving message on socket " + std::to_string(pair.ends[0]) +
                                      ", Err = 10054\n");
}

TEST_F(Win32LoopTest, ATwentyMillisecondTimerFiresAndReArmsKeepingItsId)
{
    VelFoundation::Timer timer;
    int timeouts = 0;
    timer.timeout.connect([&] { ++timeouts; });
    timer.interval.set(20ms);
    // The cast gives access to id(). It yields null for any other kind of timer, and the assertion
    // then stops the test before the pointer is used.
    auto *platformTimer = dynamic_cast<VelFoundation::Win32PlatformTimer *>(timer.platformTimer());
    ASSERT_NE(platformTimer, nullptr);
    EXPECT_EQ(platformTimer->id(), 0u) << "nothing is armed before the timer runs";

    timer.start();
    const WS::TimerId id = platformTimer->id();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(win32->timers().at(id), platformTimer);

    // Waiting for two timeouts shows that the timer arms itself again without another start(). Two
    // intervals of 20 ms make 40, and the check below asks for 35 to leave some slack.
    const auto elapsed = timed([&] {
        while (timeouts < 2)
            loop->processEvents(1000);
    });
    EXPECT_GE(elapsed, 35ms);
    EXPECT_EQ(platformTimer->id(), id);

    timer.interval.set(30ms);
    EXPECT_EQ(platformTimer->id(), id) << "an interval change re-arms in place";

    timer.stop();
    EXPECT_EQ(platformTimer->id(), 0u);
    EXPECT_FALSE(win32->timers().contains(id));
    const int before = timeouts;
    // 50 ms is longer than the 30 ms interval, so a timer that was still armed would have fired by
    // then.
    loop->processEvents(50);
    EXPECT_EQ(timeouts, before);
}

TEST_F(Win32LoopTest, ArmingOnAThreadWithoutALoopLogsInsteadOfCrashing)
{
    VelFoundation::Timer timer;
    timer.interval.set(20ms);
    OkrelTest::LogCapture capture;
    // The timer was made on the test's thread and so has a platform side, but start() runs on a
    // thread without a loop. Nothing can be armed there, and the id has to stay 0.
    std::thread([&] { timer.start(); }).join();
    auto *platformTimer = dynamic_cast<VelFoundation::Win32PlatformTimer *>(timer.platformTimer());
    ASSERT_NE(platformTimer, nullptr);
    EXPECT_EQ(platformTimer->id(), 0u);
    EXPECT_EQ(capture.count("error: Cannot arm a timer on a thread without a Windows event loop"), 1) << capture.text();
}

TEST(TimerWithoutLoop, ATimerMadeWithoutALoopHasNoPlatformSide)
{
    // Starts before the timer is made, so the single count covers both construction and start().
    OkrelTest::LogCapture capture;
    // This test has no fixture, so no loop is current on the thread and the timer must work with a
    // null platform side.
    VelFoundation::Timer timer;
    EXPECT_EQ(timer.platformTimer(), nullptr);
    timer.start();
    EXPECT_EQ(capture.count("error: A timer was made on a thread without an event loop"), 1) << capture.text();
}

} // namespace
