/*
 * Drives an EventLoop and a CoreApplication on top of a fake platform loop and checks the order of
 * queueing, filtering, delivery, waiting and teardown. The recorders and the fake write into one
 * shared journal of strings, so a single comparison shows both which calls were made and how they
 * interleaved. Posting adds nothing to that journal; entries appear once processEvents, sendEvent
 * or the application's destructor delivers. The loop owns the fake, and the fixtures keep a raw
 * pointer for reading its counters, which is valid only as long as that loop lives.
 */
#include <VelFoundation/core_application.h>
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>
#include <VelFoundation/postman.h>

#include "log_capture.h"
#include "fake_platform_loop.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using VelFoundation::CoreApplication;
using VelFoundation::Event;
using VelFoundation::EventLoop;
using VelFoundation::EventReceiver;

namespace {

// One class plays both receiver and filter, because the postman calls a filter through the same
// event() with the original target. The journal is held by reference and must outlive the
// recorder.
class Recorder : public EventReceiver
{
public:
    Recorder(std::vector<std::string> &journal, std::string name, bool accept = false)
        : m_journal(journal)
        , m_name(std::move(name))
        , m_accept(accept)
    {
    }

    void event(EventReceiver *target, Event *ev) override
    {
        // A filter is handed events meant for somebody else, so comparing the target with this
        // tells the two roles apart: type 300 gives "p filters 300" from a filter and "r gets 300"
        // from the receiver.
        const bool asFilter = target != this;
        m_journal.push_back(m_name + (asFilter ? " filters " : " gets ") + std::to_string(ev->type()));
        // The accept setting counts only in the filter role; a recorder that is itself the target
        // leaves the flag as it found it.
        if (asFilter && m_accept)
            ev->setAccepted(true);
        // Runs after the entry is written, so a hook that throws or destroys another receiver
        // still leaves its delivery in the journal.
        if (onEvent)
            onEvent(target, ev);
    }

    std::function<void(EventReceiver *, Event *)> onEvent;

private:
    std::vector<std::string> &m_journal;
    std::string m_name;
    bool m_accept;
};

class EventLoopTest : public testing::Test
{
protected:
    EventLoopTest()
    {
        auto platform = std::make_unique<OkrelTest::FakePlatformLoop>(&journal);
        // Taken before the move, since the unique_ptr is empty afterwards.
        fake = platform.get();
        loop = std::make_unique<EventLoop>(std::move(platform));
    }

    void post(EventReceiver *receiver, uint16_t type) { loop->postEvent(receiver, std::make_unique<Event>(type)); }

    // Declared before the loop, so it is destroyed after it; the fake inside the loop holds a
    // pointer to this vector.
    std::vector<std::string> journal;
    OkrelTest::FakePlatformLoop *fake = nullptr;
    std::unique_ptr<EventLoop> loop;
};

TEST_F(EventLoopTest, TheNewLoopIsTheThreadsCurrentLoopAndOwnsThePostman)
{
    EXPECT_EQ(EventLoop::currentLoop(), loop.get());
    EXPECT_EQ(fake->postman(), loop->postman());
    loop.reset();
    EXPECT_EQ(EventLoop::currentLoop(), nullptr);
}

TEST_F(EventLoopTest, PostingQueuesAndWakesAndProcessingDeliversInOrderThenWaits)
{
    Recorder a(journal, "a");
    post(&a, 100);
    post(&a, 101);
    // Wake-ups are not merged: two posts count as two.
    EXPECT_EQ(fake->wakeUps.load(), 2);
    EXPECT_TRUE(journal.empty()) << "nothing is delivered by posting";
    // The 7 only has to arrive unchanged at the platform wait. The fake returns at once, so no
    // time passes.
    loop->processEvents(7);
    EXPECT_EQ(journal, (std::vector<std::string>{ "a gets 100", "a gets 101", "wait" }));
    EXPECT_EQ(fake->waits, std::vector<int>{ 7 });
}

TEST_F(EventLoopTest, ASelfRepostingReceiverIsServedOncePerCall)
{
    Recorder a(journal, "a");
    // Posts the same type again from inside its own delivery. A loop that went on until the queue
    // was empty would never return from this.
    a.onEvent = [&](EventReceiver *, Event *ev) { post(&a, ev->type()); };
    post(&a, 200);
    // Each call serves the event that was there when it began and leaves the repost for the next
    // one, so three calls make three deliveries and one event is still queued at the end.
    for (int call = 0; call < 3; ++call)
        loop->processEvents(0);
    EXPECT_EQ(journal, (std::vector<std::string>{ "a gets 200", "wait", "a gets 200", "wait", "a gets 200", "wait" }));
    EXPECT_EQ(loop->queuedEventCount(), 1u);
}

TEST_F(EventLoopTest, FiltersSeeEventsFirstInOrderAndTheFirstAcceptingOneEndsDelivery)
{
    Recorder receiver(journal, "r");
    Recorder passing(journal, "p");
    Recorder accepting(journal, "x", true);

    // Added twice on purpose: duplicates are kept, and the filter is called once for each entry.
    loop->postman()->addFilter(&passing);
    loop->postman()->addFilter(&passing);
    // sendEvent delivers before it returns and the caller keeps ownership, so the event can live
    // on the stack and no processEvents is needed.
    Event first(300);
    loop->sendEvent(&receiver, &first);
    EXPECT_EQ(journal, (std::vector<std::string>{ "p filters 300", "p filters 300", "r gets 300" }));

    journal.clear();
    // Takes out one of the two entries, which leaves p. The additions below make the list p, x, p;
    // x accepts, so neither the last p nor the receiver is called.
    loop->postman()->removeFilter(&passing);
    loop->postman()->addFilter(&accepting);
    loop->postman()->addFilter(&passing);
    Event second(301);
    loop->sendEvent(&receiver, &second);
    EXPECT_EQ(journal, (std::vector<std::string>{ "p filters 301", "x filters 301" }));
    EXPECT_TRUE(second.isAccepted());
}

TEST_F(EventLoopTest, AnAlreadyAcceptedEventStillReachesTheFirstFilterOrTheReceiver)
{
    Recorder receiver(journal, "r");
    Event accepted(400);
    accepted.setAccepted(true);
    // Without filters nothing stops on the flag, so the receiver gets the event although it was
    // accepted beforehand.
    loop->sendEvent(&receiver, &accepted);
    Recorder passing(journal, "p");
    loop->postman()->addFilter(&passing);
    loop->postman()->addFilter(&passing);
    // The flag ends delivery after a filter has run, not before. The first entry therefore still
    // sees the event, while the second entry and the receiver do not.
    loop->sendEvent(&receiver, &accepted);
    EXPECT_EQ(journal, (std::vector<std::string>{ "r gets 400", "p filters 400" }));
}

TEST_F(EventLoopTest, FiltersAddedOrRemovedDuringDeliveryKeepTheLoopSound)
{
    Recorder receiver(journal, "r");
    auto first = std::make_unique<Recorder>(journal, "first");
    Recorder second(journal, "second");
    Recorder third(journal, "third");
    Recorder late(journal, "late");
    first->onEvent = [&](EventReceiver *, Event *) {
        // Removes itself and the next filter, and adds one: nothing is skipped or repeated.
        loop->postman()->removeFilter(first.get());
        loop->postman()->removeFilter(&second);
        loop->postman()->addFilter(&late);
    };
    loop->postman()->addFilter(first.get());
    loop->postman()->addFilter(&second);
    loop->postman()->addFilter(&third);
    Event ev(500);
    // Delivery starts with first, second, third. While first runs, the list becomes third, late,
    // and the same delivery goes on with exactly these two before it reaches the receiver.
    loop->sendEvent(&receiver, &ev);
    EXPECT_EQ(journal, (std::vector<std::string>{ "first filters 500", "third filters 500", "late filters 500",
                                                  "r gets 500" }));
    // Once delivery is over, the removed filters may leave no empty entries behind.
    EXPECT_EQ(loop->postman()->filters(), (std::vector<EventReceiver *>{ &third, &late }));
}

TEST_F(EventLoopTest, DestroyingAReceiverPurgesOnlyItsEvents)
{
    Recorder kept(journal, "kept");
    auto doomed = std::make_unique<Recorder>(journal, "doomed");
    post(doomed.get(), 1001);
    post(&kept, 1002);
    post(doomed.get(), 1003);
    post(&kept, 1004);
    // Types 1001 and 1003 go with their receiver, while 1002 and 1004 stay in their order. Without
    // the purge the loop would call event() on a destroyed object.
    doomed.reset();
    EXPECT_EQ(loop->queuedEventCount(), 2u);
    loop->processEvents(0);
    EXPECT_EQ(journal, (std::vector<std::string>{ "kept gets 1002", "kept gets 1004", "wait" }));
}

TEST_F(EventLoopTest, AReceiverDestroyedDuringDeliveryLosesItsEventsAndLaterPostsWait)
{
    Recorder killer(journal, "killer");
    auto victim = std::make_unique<Recorder>(journal, "victim");
    killer.onEvent = [&](EventReceiver *, Event *) {
        // The killer is served first, so both events of the victim are still pending in the
        // running call when it dies, and the loop has to drop them there.
        victim.reset();
        post(&killer, 2999); // posted during the call: waits for the next one
    };
    post(&killer, 2000);
    post(victim.get(), 2001);
    post(victim.get(), 2002);
    loop->processEvents(0);
    EXPECT_EQ(journal, (std::vector<std::string>{ "killer gets 2000", "wait" }));
    // The one event left is 2999; 2001 and 2002 are gone with the victim.
    EXPECT_EQ(loop->queuedEventCount(), 1u);
}

TEST_F(EventLoopTest, AThrowingHandlerLeavesTheEventsBehindQueued)
{
    Recorder thrower(journal, "t");
    thrower.onEvent = [](EventReceiver *, Event *ev) {
        if (ev->type() == 3000)
            throw std::runtime_error("handler failed");
    };
    post(&thrower, 3000);
    post(&thrower, 3001);
    // The exception leaves processEvents before the platform wait, which is why no "wait" stands
    // between the two deliveries in the journal. Event 3000 is used up and not delivered again,
    // while 3001 stays for the next call.
    EXPECT_THROW(loop->processEvents(0), std::runtime_error);
    EXPECT_EQ(loop->queuedEventCount(), 1u);
    loop->processEvents(0);
    EXPECT_EQ(journal, (std::vector<std::string>{ "t gets 3000", "t gets 3001", "wait" }));
}

TEST_F(EventLoopTest, AnEmptyQueueGoesStraightToTheWaitAndThenTheDeferredInvocations)
{
    // This goes to the evaluator and not into the event queue, so it runs in a step of its own
    // after the wait.
    fake->connectionEvaluator()->enqueue({}, [&] { journal.push_back("deferred"); });
    EXPECT_EQ(fake->wakeUps.load(), 1) << "queuing an invocation wakes the loop";
    loop->processEvents(-1);
    EXPECT_EQ(journal, (std::vector<std::string>{ "wait", "deferred" }));
    // The pending invocation does not shorten the timeout handed to the platform; the wake-up
    // counted above is what has to end a real wait.
    EXPECT_EQ(fake->waits, std::vector<int>{ -1 });
}

TEST_F(EventLoopTest, AnEvaluatorThatOutlivesItsLoopNoLongerWakesIt)
{
    // Holding on to the evaluator keeps it usable after the fake that handed it out has been
    // destroyed with its loop.
    auto evaluator = fake->connectionEvaluator();
    EXPECT_EQ(evaluator->loop(), fake);
    loop.reset();
    EXPECT_EQ(evaluator->loop(), nullptr);
    evaluator->enqueue({}, [] {}); // must not reach the destroyed loop
}

TEST_F(EventLoopTest, PostingWithoutAReceiverIsRefusedWithAnError)
{
    OkrelTest::LogCapture capture;
    post(nullptr, 4000);
    // A refused event must not enter the queue, where it would later be delivered through a null
    // pointer, and it has no reason to wake the loop.
    EXPECT_EQ(loop->queuedEventCount(), 0u);
    EXPECT_EQ(fake->wakeUps.load(), 0);
    EXPECT_EQ(capture.count("error: Refusing to post an event of type 4000 without a receiver"), 1) << capture.text();
}

TEST_F(EventLoopTest, PostingAfterTeardownBeganDoesNothing)
{
    Recorder a(journal, "a");
    // From here on a post changes neither the queue nor the wake-up count, although the loop
    // object still exists.
    loop->closeForPosting();
    post(&a, 5000);
    EXPECT_EQ(loop->queuedEventCount(), 0u);
    EXPECT_EQ(fake->wakeUps.load(), 0);
}

class ApplicationTest : public testing::Test
{
protected:
    // Hands the application to the caller instead of storing it, so that each test decides when
    // the destructor runs, which still delivers events.
    std::unique_ptr<CoreApplication> makeApplication()
    {
        auto platform = std::make_unique<OkrelTest::FakePlatformLoop>(&journal);
        fake = platform.get();
        return std::make_unique<CoreApplication>(nullptr, std::move(platform));
    }

    std::vector<std::string> journal;
    OkrelTest::FakePlatformLoop *fake = nullptr;
};

TEST_F(ApplicationTest, TheApplicationIsTheInstanceAndInstallsItsDefaultLogger)
{
    // The inner scope ends the application's life, so the checks after it see the state that its
    // destructor leaves.
    EXPECT_EQ(CoreApplication::instance(), nullptr);
    {
        auto app = makeApplication();
        EXPECT_EQ(CoreApplication::instance(), app.get());
        EXPECT_EQ(app->eventLoop()->platformEventLoop(), fake);
        EXPECT_NE(app->platformIntegration(), nullptr);
        EXPECT_EQ(spdlog::default_logger()->name(), "default_log");
        EXPECT_EQ(app->logger()->name(), "core_application");
        EXPECT_TRUE(app->applicationName.get().empty());
    }
    EXPECT_EQ(CoreApplication::instance(), nullptr);
    EXPECT_EQ(spdlog::default_logger()->name(), "default_log") << "it stays the default logger";
}

TEST_F(ApplicationTest, AReceiverDyingOnAnotherThreadIsPurgedFromTheApplicationsLoop)
{
    auto app = makeApplication();
    auto receiver = std::make_unique<Recorder>(journal, "elsewhere");
    Recorder kept(journal, "kept");
    app->postEvent(receiver.get(), std::make_unique<Event>(8000));
    app->postEvent(&kept, std::make_unique<Event>(8001));
    // The destructor runs on a thread that has no loop of its own, so the purge must find the
    // application's loop and not rely on the current one. The join makes sure it has finished
    // before the count is read.
    std::thread([&] { receiver.reset(); }).join();
    EXPECT_EQ(app->eventLoop()->queuedEventCount(), 1u);
    app->processEvents(0);
    EXPECT_EQ(journal, (std::vector<std::string>{ "kept gets 8001", "wait" }));
}

TEST_F(ApplicationTest, AQuitEventComesBackAcceptedAndWakesTheLoop)
{
    auto app = makeApplication();
    Event quit(Event::Quit);
    // The application is its own receiver here and handles the event before sendEvent returns, so
    // its effects can be checked at once.
    app->sendEvent(app.get(), &quit);
    EXPECT_TRUE(quit.isAccepted());
    EXPECT_TRUE(app->eventLoop()->quitRequested());
    EXPECT_EQ(fake->wakeUps.load(), 1);
}

TEST_F(ApplicationTest, PostingGoesToTheApplicationsLoopAndTheDestructorDeliversWhatIsLeftOnce)
{
    // Outlives the application, whose destructor still delivers to it.
    Recorder a(journal, "a");
    {
        auto app = makeApplication();
        // Each delivery posts the next type: 6000 queues 6001, which is left when the scope ends.
        // The destructor delivers 6001, and the 6002 posted by that is dropped, otherwise teardown
        // would never end. instance() must still be set during that last delivery.
        a.onEvent = [&](EventReceiver *, Event *ev) {
            CoreApplication::instance()->postEvent(&a, std::make_unique<Event>(ev->type() + 1));
        };
        app->postEvent(&a, std::make_unique<Event>(6000));
        app->processEvents(0);
        journal.push_back("destroying");
    }
    EXPECT_EQ(journal, (std::vector<std::string>{ "a gets 6000", "wait", "destroying", "a gets 6001", "wait" }))
            << "the repost made during teardown is dropped";
}

TEST_F(ApplicationTest, TheDestructorLogsAnExceptionFromTheLastDelivery)
{
    Recorder thrower(journal, "t");
    thrower.onEvent = [](EventReceiver *, Event *) { throw std::runtime_error("late failure"); };
    auto app = makeApplication();
    app->postEvent(&thrower, std::make_unique<Event>(7000));
    OkrelTest::LogCapture capture;
    // The message is expected on the application's own logger, so the capture's sink is added to
    // that one. The logger is held past the application's end to let the old sinks be put back.
    auto coreLogger = app->logger();
    auto sinks = coreLogger->sinks();
    coreLogger->sinks().push_back(capture.logger()->sinks().front());
    // The exception has to be caught inside the destructor. Destructors are noexcept by default,
    // so one that escaped would end the whole process.
    EXPECT_NO_THROW(app.reset());
    coreLogger->sinks() = sinks;
    EXPECT_EQ(capture.count("Exception caught in ~CoreApplication while processing the last events: late failure"), 1)
            << capture.text();
}

} // namespace
