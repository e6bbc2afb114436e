#include "qt_message_capture.h"

#include <app/brisel_gui_application.h>

#include <Brisel/core/aspect_engine.h>
#include <VelFoundation/core_application.h>
#include <VelFoundation/event.h>
#include <VelFoundation/object.h>
#include <VelGui/gui_application.h>

#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using VelFoundation::Event;

// Counts the update events Qt delivers to the application.
class UpdateDeliveries : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == BriselUpdateEvent::eventType)
            ++count;
        return false;
    }
};

// A framework object that runs a function for every user event it receives.
class FrameworkReceiver : public VelFoundation::Object
{
public:
    std::function<void(FrameworkReceiver &)> onUserEvent;
    int received = 0;

    void post() { VelFoundation::CoreApplication::instance()->postEvent(this, std::make_unique<Event>(Event::User)); }

    void event(VelFoundation::EventReceiver *target, Event *ev) override
    {
        if (ev->type() == Event::User) {
            ++received;
            if (onUserEvent)
                onUserEvent(*this);
        }
        VelFoundation::Object::event(target, ev);
    }
};

// The application object on Qt's offscreen platform, one per test.
class PumpTest : public testing::Test
{
protected:
    PumpTest() { app.installEventFilter(&deliveries); }
    ~PumpTest() override { app.removeEventFilter(&deliveries); }

    // One pass of the pump: Qt delivers the update events queued to the application now.
    int pass()
    {
        const int before = deliveries.count;
        QCoreApplication::sendPostedEvents(&app, BriselUpdateEvent::eventType);
        return deliveries.count - before;
    }

    // Runs Qt's loop; a loop that does not end by itself fails the test after a while.
    int exec()
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &app, [] {
            ADD_FAILURE() << "the event loop did not end";
            QCoreApplication::exit(99);
        });
        watchdog.start(20000);
        return app.exec();
    }

    static int &argc()
    {
        static int count = 1;
        return count;
    }
    static char **argv()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static char name[] = "pump_test";
        static char *arguments[] = { name, nullptr };
        return arguments;
    }

    BriselGuiApplication app{ argc(), argv() };
    UpdateDeliveries deliveries;
};

TEST(BriselUpdateEventType, IsAUserTypeTakenBeforeMainRan)
{
    EXPECT_GE(BriselUpdateEvent::eventType, QEvent::User);
    EXPECT_LE(BriselUpdateEvent::eventType, QEvent::MaxUser);
    // Asking for the same number again gets another one: it is registered already.
    EXPECT_NE(QEvent::registerEventType(BriselUpdateEvent::eventType), BriselUpdateEvent::eventType);
    EXPECT_EQ(BriselUpdateEvent().type(), BriselUpdateEvent::eventType);
}

TEST_F(PumpTest, AnUpdateEventIsQueuedOnlyWhileTheFrameworkHasWork)
{
    // The constructor queued the first; with the framework's queue empty after it, none follows.
    EXPECT_EQ(pass(), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(pass(), 0) << "pass " << i;

    // Woken any number of times, the pump queues one update event.
    FrameworkReceiver receiver;
    receiver.post();
    app.requestFrameworkPass();
    app.requestFrameworkPass();
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(receiver.received, 1);
    EXPECT_EQ(pass(), 0);
}

TEST_F(PumpTest, AnEngineRunningOnDemandWakesThePumpOnlyForTheFramesItAsksFor)
{
    Brisel::AspectEngine engine;
    engine.updatePosted.connect([this] { app.requestFrameworkPass(); });
    engine.framesOnDemand.set(true);
    engine.running.set(true);
    pass(); // the constructor's update event and the frame the start queued
    ASSERT_EQ(pass(), 0);
    const uint64_t frames = engine.frameCount();

    engine.requestFrame();
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(engine.frameCount(), frames + 1);
    EXPECT_EQ(pass(), 0);
    engine.running.set(false);
}

TEST_F(PumpTest, EachDeliveryRunsOneFrameworkPassAndOneEngineFrame)
{
    // The receiver posts again at every receipt: what is posted during a pass waits for the next.
    FrameworkReceiver receiver;
    receiver.onUserEvent = [](FrameworkReceiver &self) { self.post(); };
    receiver.post();
    Brisel::AspectEngine engine;
    engine.running.set(true); // runs its first frame at once, as the renderer's start does
    ASSERT_EQ(engine.frameCount(), 1u);

    for (int i = 1; i <= 50; ++i) {
        ASSERT_EQ(pass(), 1);
        EXPECT_EQ(receiver.received, i);
        EXPECT_EQ(engine.frameCount(), static_cast<uint64_t>(i) + 1);
    }
    engine.running.set(false);
}

TEST_F(PumpTest, OtherEventsGoOnToQtUnchangedWithoutAFrameworkPass)
{
    FrameworkReceiver receiver;
    receiver.post();

    // A type of the program's own: left as it was, and the framework's queue untouched.
    const auto userType = static_cast<QEvent::Type>(QEvent::User + 7);
    QEvent user(userType);
    QCoreApplication::sendEvent(&app, &user);
    EXPECT_EQ(user.type(), userType);
    EXPECT_TRUE(user.isAccepted());
    EXPECT_EQ(receiver.received, 0);

    // Qt's own handling runs: a quit event ends the loop with exit code 0.
    bool handled = false;
    QTimer::singleShot(0, &app, [&] {
        QEvent quit(QEvent::Quit);
        handled = QCoreApplication::sendEvent(&app, &quit);
    });
    EXPECT_EQ(exec(), 0);
    EXPECT_TRUE(handled);
    // The update events delivered meanwhile ran passes.
    EXPECT_EQ(receiver.received, 1);
}

TEST_F(PumpTest, AThrowingFrameworkEventEndsTheLoopWithExitCode1AndLogsIt)
{
    OkrelTest::QtMessageCapture messages;
    FrameworkReceiver receiver;
    receiver.onUserEvent = [](FrameworkReceiver &) { throw std::runtime_error("the posted-event queue failed"); };
    receiver.post();

    EXPECT_EQ(exec(), 1);
    EXPECT_EQ(messages.count(QtCriticalMsg, "the posted-event queue failed"), 1) << messages.text();
    // Nothing is left to do: the pump sleeps until it is woken again.
    EXPECT_EQ(pass(), 0);
    app.requestFrameworkPass();
    EXPECT_EQ(pass(), 1);
}

TEST(PumpTeardown, PendingFrameworkEventsAreDeliveredOnceBeforeTheQtApplicationGoes)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "pump_test";
    char *argv[] = { name, nullptr };
    FrameworkReceiver receiver;
    bool qtApplicationAlive = false;
    receiver.onUserEvent = [&](FrameworkReceiver &) { qtApplicationAlive = QCoreApplication::instance() != nullptr; };
    {
        BriselGuiApplication app(argc, argv);
        receiver.post();
        receiver.post();
    }
    EXPECT_EQ(receiver.received, 2);
    EXPECT_TRUE(qtApplicationAlive);
    EXPECT_EQ(VelFoundation::CoreApplication::instance(), nullptr);
}

} // namespace
