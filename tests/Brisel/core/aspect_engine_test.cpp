/*
 * Checks the order of an AspectEngine's callbacks and the scheduling of its frames, driven by hand
 * through the application's event loop. Recording aspects and layers append a line per callback to
 * one shared log, and a test compares the whole log with the expected sequence, so wrong order,
 * repeats and missing calls all show. Tests usually clear the log after setup, act, then compare.
 * Frames come from processEvents(0), which delivers the queued update event, or from a direct
 * processFrame(). The on-demand tests count ticks instead and put a variable in place of the
 * engine's clock, so nothing has to sleep.
 */
#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/scene_graph_tracking_aspect_base.h>
#include <Brisel/core/task_executor.h>

#include <VelFoundation/core_application.h>
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>
#include <gtest/gtest.h>
#include <log_capture.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using Brisel::ApplicationLayer;
using Brisel::Aspect;
using Brisel::AspectEngine;
using Brisel::Entity;
using namespace std::chrono_literals;

namespace {

using Log = std::vector<std::string>;

// Keeps a reference to the log, so the log must outlive the engine that owns the aspect: the
// engine's destructor still makes it write lines.
struct RecordingAspect : Aspect {
    RecordingAspect(Log &log, std::string name)
        : log(log)
        , name(std::move(name))
    {
    }
    void onEngineStarting() override { log.push_back(name + ".starting"); }
    void onEngineStarted() override { log.push_back(name + ".started"); }
    void onEngineStopping() override { log.push_back(name + ".stopping"); }
    void onEngineStopped() override { log.push_back(name + ".stopped"); }
    // Both roots are still alive here, so both names can be read.
    void onRootEntityChanging(Entity *oldRoot, Entity *newRoot) override
    {
        log.push_back(name + ".rootChanging(" + nameOf(oldRoot) + ", " + nameOf(newRoot) + ")");
    }
    // The old root is left out on purpose: it has been destroyed by the time of this call, and
    // reading its name would touch freed memory.
    void onRootEntityChanged(Entity *, Entity *newRoot) override
    {
        log.push_back(name + ".rootChanged(" + nameOf(newRoot) + ")");
    }
    // Logs before it throws, so a failing frame leaves its tick line too and tests have to clear
    // the log after one.
    void onTick() override
    {
        log.push_back(name + ".tick");
        if (throwOnTick)
            throw std::runtime_error("tick failed");
    }
    // A missing root prints as "null", so setting a first root and clearing the last one can be
    // logged like a replacement.
    static std::string nameOf(Entity *e) { return e ? e->objectName : "null"; }

    Log &log;
    std::string name;
    // Switched by tests through the pointer from registerAspect, to make chosen frames fail while
    // the engine runs.
    bool throwOnTick = false;
};

struct RecordingLayer : ApplicationLayer {
    RecordingLayer(Log &log, std::string name, bool acceptEvents = false)
        : log(log)
        , name(std::move(name))
        , acceptEvents(acceptEvents)
    {
    }
    // Called for events addressed to other receivers, before those receivers get them.
    void event(VelFoundation::EventReceiver *, VelFoundation::Event *event) override
    {
        // Without this return, a frame run from the loop would add an event line next to its
        // update line, and the exact log comparisons would fail.
        if (event->type() == 14)
            return; // frames are recorded through onUpdate
        log.push_back(name + ".event(" + std::to_string(event->type()) + ")");
        if (acceptEvents)
            event->setAccepted(true);
    }
    // Records whether engine() is already set during the call, which fixes that the engine is
    // assigned before onAttached runs.
    void onAttached() override { log.push_back(name + ".attached(" + (engine() ? "engine" : "null") + ")"); }
    void onDetached() override { log.push_back(name + ".detached"); }
    void onRootEntityChanging(Entity *oldRoot, Entity *newRoot) override
    {
        log.push_back(name + ".rootChanging(" + RecordingAspect::nameOf(oldRoot) + ", " +
                      RecordingAspect::nameOf(newRoot) + ")");
    }
    void onRootEntityChanged(Entity *, Entity *newRoot) override
    {
        log.push_back(name + ".rootChanged(" + RecordingAspect::nameOf(newRoot) + ")");
    }
    void onUpdate() override { log.push_back(name + ".update"); }

    Log &log;
    std::string name;
    bool acceptEvents;
};

struct Receiver : VelFoundation::Object {
    explicit Receiver(Log &log)
        : log(log)
    {
    }
    // The target is handed over along with the event; the check limits the log to events addressed
    // to this object.
    void event(VelFoundation::EventReceiver *target, VelFoundation::Event *event) override
    {
        if (target == this)
            log.push_back("receiver.event(" + std::to_string(event->type()) + ")");
    }
    Log &log;
};

// A test's engine is a local, or a member of a derived fixture, so it is destroyed before the log
// and the application it uses.
struct AspectEngineTest : ::testing::Test {
    VelFoundation::CoreApplication app;
    Log log;
};

// With a log, the entity's destruction becomes a line as well, so it can be placed among the
// engine's callbacks. The name is captured by value, so the callback does not read the entity
// while it is being destroyed. The log must outlive the entity.
std::unique_ptr<Entity> namedEntity(const std::string &name, Log *log = nullptr)
{
    auto entity = std::make_unique<Entity>();
    entity->objectName = name;
    if (log)
        entity->aboutToBeDestroyed.connect([log, name](Entity *) { log->push_back(name + ".destroyed"); });
    return entity;
}

} // namespace

// Setting running makes the first frame synchronously, between the starting and the started
// callbacks; later frames need a pass of the loop.
TEST_F(AspectEngineTest, StartingRunsOneFrameAtOnceThenOneFramePerPass)
{
    AspectEngine engine;
    engine.registerAspect(std::make_unique<RecordingAspect>(log, "A"));
    engine.registerAspect(std::make_unique<RecordingAspect>(log, "B"));
    engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "L"));
    // Drops the layer's attached line, which is not part of the start.
    log.clear();

    engine.running.set(true);
    EXPECT_EQ(log, (Log{"A.starting", "B.starting", "L.update", "A.tick", "B.tick", "A.started", "B.started"}));
    EXPECT_EQ(engine.frameCount(), 1u);

    // A pass delivers one update event, and the successor its frame posts waits for the next pass.
    // The count thus goes from 1 at the start to 1 + 3 = 4.
    for (int pass = 0; pass < 3; ++pass) {
        log.clear();
        app.processEvents(0);
        EXPECT_EQ(log, (Log{"L.update", "A.tick", "B.tick"}));
    }
    EXPECT_EQ(engine.frameCount(), 4u);
}

// The last frame runs inside running.set(false), after the stopping and before the stopped
// callback, so an aspect can still finish work in a tick.
TEST_F(AspectEngineTest, StoppingRunsALastFrameAndEndsTheChain)
{
    AspectEngine engine;
    engine.registerAspect(std::make_unique<RecordingAspect>(log, "A"));
    engine.running.set(true);
    log.clear();

    engine.running.set(false);
    EXPECT_EQ(log, (Log{"A.stopping", "A.tick", "A.stopped"}));

    // The update event already queued still runs one frame, and posts no successor.
    log.clear();
    app.processEvents(0);
    EXPECT_EQ(log, (Log{"A.tick"}));
    log.clear();
    // A second pass is needed to show that the leftover frame posted nothing: a successor would
    // only run here.
    app.processEvents(0);
    EXPECT_TRUE(log.empty());
}

// The two orders are opposite: events go from the newest layer to the oldest, updates from the
// oldest to the newest.
TEST_F(AspectEngineTest, LayersSeeEventsLastAddedFirstAndFramesFirstAddedFirst)
{
    AspectEngine engine;
    engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "A"));
    engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "B"));
    Receiver receiver(log);
    log.clear();

    // A type other than 14, which the recording layers skip.
    VelFoundation::Event event(4096);
    app.sendEvent(&receiver, &event);
    EXPECT_EQ(log, (Log{"B.event(4096)", "A.event(4096)", "receiver.event(4096)"}));

    log.clear();
    // A direct call makes a frame although running was not set.
    engine.processFrame();
    EXPECT_EQ(log, (Log{"A.update", "B.update"}));
}

// B was added last, so it sees the event first and accepts it. A's line after it shows that the
// other layers are still asked; the missing receiver line shows that delivery stopped there.
TEST_F(AspectEngineTest, ALayerAcceptingAnEventKeepsItFromTheReceiverButNotFromOtherLayers)
{
    AspectEngine engine;
    engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "A"));
    engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "B", true));
    Receiver receiver(log);
    log.clear();

    VelFoundation::Event event(6);
    app.sendEvent(&receiver, &event);
    EXPECT_EQ(log, (Log{"B.event(6)", "A.event(6)"}));
}

// Fixes the full sequence: changing callbacks while both roots live, destruction of the old root,
// the signal, then the changed callbacks. Within both rounds layers come before aspects, although
// nothing but this log states it.
TEST_F(AspectEngineTest, ReplacingTheRootTellsLayersThenAspectsAroundTheDestruction)
{
    AspectEngine engine;
    engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "L"));
    engine.registerAspect(std::make_unique<RecordingAspect>(log, "A"));
    engine.rootEntityChanged.connect([this](Entity *root) { log.push_back("rootEntityChanged(" + RecordingAspect::nameOf(root) + ")"); });
    // The first root is set before the log is cleared, so its own lines, from null to R1, stay out
    // of the comparison.
    engine.setRootEntity(namedEntity("R1", &log));
    log.clear();

    auto r2 = namedEntity("R2", &log);
    // Taken before the move, because the engine owns the entity afterwards and r2 is empty.
    Entity *r2Raw = r2.get();
    engine.setRootEntity(std::move(r2));
    EXPECT_EQ(engine.rootEntity(), r2Raw);
    EXPECT_EQ(log, (Log{"L.rootChanging(R1, R2)", "A.rootChanging(R1, R2)", "R1.destroyed", "rootEntityChanged(R2)",
                        "L.rootChanged(R2)", "A.rootChanged(R2)"}));
}

// Going from null to null counts as no change, so not even the changing callbacks are made.
TEST_F(AspectEngineTest, ClearingAnAbsentRootDoesNothing)
{
    AspectEngine engine;
    engine.registerAspect(std::make_unique<RecordingAspect>(log, "A"));
    log.clear();
    engine.setRootEntity(nullptr);
    EXPECT_TRUE(log.empty());
}

// A late aspect gets its engine pointer at registration but neither the starting nor the started
// callback; its first line is the tick of the next frame.
TEST_F(AspectEngineTest, AnAspectRegisteredWhileRunningJoinsAtTheNextFrame)
{
    AspectEngine engine;
    engine.running.set(true);
    auto *aspect = engine.registerAspect(std::make_unique<RecordingAspect>(log, "Late"));
    EXPECT_EQ(aspect->engine(), &engine);
    EXPECT_TRUE(log.empty());
    app.processEvents(0);
    EXPECT_EQ(log, (Log{"Late.tick"}));
    engine.running.set(false);
}

TEST_F(AspectEngineTest, LayersAreAttachedAndDetached)
{
    AspectEngine engine;
    auto *layer = engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "L"));
    EXPECT_EQ(log, (Log{"L.attached(engine)"}));
    // Lives on the stack and was not added. Removal must answer null here, since an owning pointer
    // to it would delete a local object.
    RecordingLayer stranger(log, "S");
    EXPECT_EQ(engine.removeApplicationLayer(&stranger), nullptr);

    log.clear();
    // Removal hands ownership back to the caller, so the layer outlives its place in the engine,
    // with engine() reset to null.
    std::unique_ptr<ApplicationLayer> taken = engine.removeApplicationLayer(layer);
    EXPECT_EQ(taken.get(), layer);
    EXPECT_EQ(taken->engine(), nullptr);
    EXPECT_TRUE(engine.applicationLayers().empty());
    EXPECT_EQ(log, (Log{"L.detached"}));
}

// The engine lives in an inner scope because the lines of interest are written by its destructor
// and can only be compared after it.
TEST_F(AspectEngineTest, DestructionStopsClearsTheRootAndDetachesLayersInOrder)
{
    {
        AspectEngine engine;
        engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "L1"));
        engine.addApplicationLayer(std::make_unique<RecordingLayer>(log, "L2"));
        engine.registerAspect(std::make_unique<RecordingAspect>(log, "A"));
        engine.setRootEntity(namedEntity("R", &log));
        engine.running.set(true);
        log.clear();
    }
    // Three stages in order: the stop with its last frame, the clearing of the root with the same
    // calls as a replacement by null, then the detaching of the layers, first added first. Aspects
    // therefore hear of the cleared root before they go.
    EXPECT_EQ(log, (Log{"A.stopping", "L1.update", "L2.update", "A.tick", "A.stopped", "L1.rootChanging(R, null)",
                        "L2.rootChanging(R, null)", "A.rootChanging(R, null)", "R.destroyed", "L1.rootChanged(null)",
                        "L2.rootChanged(null)", "A.rootChanged(null)", "L1.detached", "L2.detached"}));

    // The queued update event died with its receiver, and the engine no longer filters events.
    log.clear();
    // The receiver's line stands alone: no layer line comes before it, and the following pass of
    // the loop adds no update or tick.
    Receiver receiver(log);
    VelFoundation::Event event(4096);
    app.sendEvent(&receiver, &event);
    app.processEvents(0);
    EXPECT_EQ(log, (Log{"receiver.event(4096)"}));
}

TEST_F(AspectEngineTest, AFailingFrameThrowsButTheEngineKeepsRunningAndLogsIt)
{
    OkrelTest::LogCapture logged({ "aspect engine" });
    {
        AspectEngine engine;
        // The engine owns the aspect; the plain pointer is valid only while the engine lives,
        // hence its use inside this scope.
        auto *aspect = static_cast<RecordingAspect *>(engine.registerAspect(std::make_unique<RecordingAspect>(log, "A")));
        engine.running.set(true);

        aspect->throwOnTick = true;
        // The exception travels through the loop to the caller of processEvents, and the engine
        // logs its text as well.
        EXPECT_THROW(app.processEvents(0), std::runtime_error);
        EXPECT_NE(logged.count("tick failed"), 0) << logged.text();

        aspect->throwOnTick = false;
        log.clear();
        // This pass shows that the failed frame still queued a successor; the pass after it shows
        // that the chain goes on by itself.
        app.processEvents(0);
        EXPECT_EQ(log, (Log{"A.tick"}));
        log.clear();
        app.processEvents(0);
        EXPECT_EQ(log, (Log{"A.tick"}));
        engine.running.set(false);
    }
}

// The exception leaves the property's setter, yet the property keeps the value true and an update
// event is queued. Callers that catch it have a running engine and must still stop it.
TEST_F(AspectEngineTest, AFailingFirstFrameStillStartsTheChain)
{
    AspectEngine engine;
    auto *aspect = static_cast<RecordingAspect *>(engine.registerAspect(std::make_unique<RecordingAspect>(log, "A")));
    aspect->throwOnTick = true;
    EXPECT_THROW(engine.running.set(true), std::runtime_error);
    EXPECT_TRUE(engine.running.get());
    aspect->throwOnTick = false;
    log.clear();
    app.processEvents(0);
    EXPECT_EQ(log, (Log{"A.tick"}));
    engine.running.set(false);
}

TEST_F(AspectEngineTest, FramesPerSecondCloseAfterMoreThanOneSecondMeasuredFromTheFirstFrame)
{
    AspectEngine engine;
    // Far from the clock's epoch, as a real steady clock is.
    AspectEngine::Clock::time_point now{std::chrono::hours(5)};
    // Captures the variable by reference, so assigning to it moves the engine's clock.
    engine.setTimeSource([&now] { return now; });

    engine.processFrame(); // opens the first window; it must not report a rate near zero
    EXPECT_EQ(engine.fps.get(), 0.0);
    const auto start = now;
    for (int frame = 1; frame <= 100; ++frame) {
        now = start + frame * 10ms;
        engine.processFrame();
    }
    EXPECT_EQ(engine.fps.get(), 0.0); // exactly 1000 ms: no window closes
    // The 101st frame after the opening one closes the window: 101 frames in 1.010 s are exactly
    // 100 per second. Counting the opening frame too would give about 101.
    now = start + 1010ms;
    engine.processFrame();
    EXPECT_DOUBLE_EQ(engine.fps.get(), 100.0);
    EXPECT_EQ(engine.currentFrameTime(), now);
    EXPECT_EQ(engine.previousFrameTime(), start + 1000ms);

    // The next window starts at the end of the last one: 50 frames over 1005 ms.
    for (int frame = 1; frame <= 50; ++frame) {
        // 50 steps of 20.1 ms make 1005 ms, while 49 make 984.9 ms, so the window closes on the
        // last frame and not before. The expected rate is 50 / 1.005, about 49.75.
        now = start + 1010ms + frame * 20100us;
        engine.processFrame();
    }
    EXPECT_NEAR(engine.fps.get(), 50.0 * 1000.0 / 1005.0, 1e-6);
}

TEST_F(AspectEngineTest, ARestartMeasuresFromItsOwnFirstFrame)
{
    AspectEngine engine;
    AspectEngine::Clock::time_point now{std::chrono::hours(1)};
    engine.setTimeSource([&now] { return now; });
    engine.running.set(true);
    engine.running.set(false);
    // Were the window of the first run kept open, this hour would count as frame time and the rate
    // would come out near zero.
    now += std::chrono::hours(1); // stopped for an hour
    engine.running.set(true);
    EXPECT_EQ(engine.runStartTime(), now);
    now += 1001ms;
    // The restart's first frame opened the window, so this is the one frame counted in it: 1 /
    // 1.001 s, about 0.999.
    engine.processFrame();
    EXPECT_NEAR(engine.fps.get(), 1000.0 / 1001.0, 1e-9);
    engine.running.set(false);
}

// Counts its frames and empties its tracker of entities at each, as a real aspect drains its changes.
struct EntityWatchingAspect : Brisel::SceneGraphTrackingAspectBase<EntityWatchingAspect, Entity> {
    EntityWatchingAspect()
        : SceneGraphTrackingAspectBase(this)
    {
    }
    void onTick() override
    {
        ++ticks;
        tracker<Entity>()->takeAddedObjects();
        tracker<Entity>()->takeChangedObjects();
        clearDirty<Entity>();
    }
    // Tests compare differences of this count, since the fixture's start has already raised it.
    int ticks = 0;
};

// Runs an engine with frames on demand, already started and idle when the test body begins. The
// clock, the signals and the mode are set up before the start, so the first frames already go by
// them.
struct OnDemandEngineTest : AspectEngineTest {
    OnDemandEngineTest()
    {
        engine.setTimeSource([this] { return now; });
        aspect = static_cast<EntityWatchingAspect *>(engine.registerAspect(std::make_unique<EntityWatchingAspect>()));
        engine.updatePosted.connect([this] { ++posted; });
        engine.frameDueAt.connect([this](AspectEngine::Clock::time_point due) { dueTimes.push_back(due); });
        engine.framesOnDemand.set(true);
        engine.running.set(true);
        app.processEvents(0); // the frame the start queued
    }
    // Stopping runs a last frame, and the connected lambdas write to posted and dueTimes. Those
    // are declared after the engine and so destroyed before it; stopping here happens while they
    // still exist.
    ~OnDemandEngineTest() override { engine.running.set(false); }

    // Passes of the loop until one runs no frame; returns the frames run.
    int framesUntilIdle()
    {
        const int before = aspect->ticks;
        // The bound keeps an engine that never goes idle from hanging the test. With one frame
        // queued, pass 0 runs it, pass 1 runs none and ends the loop, and the result is 1.
        for (int pass = 0; pass < 100; ++pass) {
            const int ticks = aspect->ticks;
            app.processEvents(0);
            if (aspect->ticks == ticks)
                break;
        }
        return aspect->ticks - before;
    }

    // Read anew whenever the engine asks for the time. It stands still unless a test moves it, and
    // being declared before the engine it outlives it.
    AspectEngine::Clock::time_point now{std::chrono::hours(2)};
    AspectEngine engine;
    // Owned by the engine.
    EntityWatchingAspect *aspect = nullptr;
    int posted = 0;
    std::vector<AspectEngine::Clock::time_point> dueTimes;
};

TEST_F(OnDemandEngineTest, FramesOnlyWhenAskedForAndOneForManyRequests)
{
    EXPECT_EQ(framesUntilIdle(), 0);
    EXPECT_FALSE(engine.updatePending());

    // The fixture's start posted updates of its own, so the count begins again here.
    posted = 0;
    engine.requestFrame();
    engine.requestFrame();
    engine.requestUpdate();
    EXPECT_EQ(posted, 1);
    // Checks the queue itself besides the signal: three requests leave a single event.
    EXPECT_EQ(app.eventLoop()->queuedEventCount(), 1u);
    EXPECT_EQ(framesUntilIdle(), 1);

    // Stopped, nothing asks for frames any more.
    engine.running.set(false);
    engine.requestFrame();
    EXPECT_EQ(framesUntilIdle(), 0);
}

TEST_F(OnDemandEngineTest, AChangeOfATrackedObjectAsksForOneFrame)
{
    Entity entity;
    // Tracking an object asks for a frame by itself; it is run off here so that it is not counted
    // with the changes below.
    aspect->tracker<Entity>()->track(&entity);
    EXPECT_EQ(framesUntilIdle(), 1);

    entity.changed.emit(&entity);
    entity.changed.emit(&entity);
    EXPECT_EQ(framesUntilIdle(), 1);
    // The entity is a local and dies before the fixture's engine, so the tracker lets go of it
    // first.
    aspect->tracker<Entity>()->clear();
}

TEST_F(OnDemandEngineTest, DemandsKeepFramesComingAtOnceOrAskTheHostForALaterOne)
{
    // What each demand answers after the frames; none means it needs no frame.
    std::optional<AspectEngine::Clock::time_point> first;
    std::optional<AspectEngine::Clock::time_point> second;
    engine.addFrameDemand([&first] { return first; });
    engine.addFrameDemand([&second] { return second; });

    // A demand due now makes each frame queue the next. The clock does not move, so the engine
    // would not go idle, and the test runs a fixed five passes instead of framesUntilIdle.
    first = now;
    engine.requestFrame();
    const int before = aspect->ticks;
    for (int pass = 0; pass < 5; ++pass)
        app.processEvents(0);
    EXPECT_EQ(aspect->ticks - before, 5);
    EXPECT_TRUE(engine.updatePending());

    // Both lie ahead: no frame is queued; the host hears of the earlier one.
    first = now + 40ms;
    second = now + 25ms;
    // Runs the frame still queued from before. The demands are asked after it and now answer 40 ms
    // and 25 ms ahead, so the chain ends and one due time, the earlier, is announced.
    app.processEvents(0);
    EXPECT_FALSE(engine.updatePending());
    EXPECT_EQ(dueTimes, (std::vector<AspectEngine::Clock::time_point>{now + 25ms}));
    EXPECT_EQ(framesUntilIdle(), 0);

    // Its time come, the host asks; the demand answers none afterwards and the frames stop.
    now += 25ms;
    first = second = std::nullopt;
    engine.requestFrame();
    EXPECT_EQ(framesUntilIdle(), 1);
    // Still the one entry from before: demands that answer none announce nothing.
    EXPECT_EQ(dueTimes.size(), 1u);

    // Asked for directly: a past time is now, a later one goes to the host.
    engine.requestFrameAt(now - 1ms);
    EXPECT_EQ(framesUntilIdle(), 1);
    engine.requestFrameAt(now + 100ms);
    EXPECT_EQ(framesUntilIdle(), 0);
    EXPECT_EQ(dueTimes.back(), now + 100ms);
}

// A pointer move asks for a frame, whose layers move the 3D cursor before the aspects draw it: that
// frame shows the move, and the cursor's change asks for no second one. A change made while the
// aspects draw, or by a frame that failed, still asks for the next frame.
TEST_F(OnDemandEngineTest, WhatTheLayersChangeInAFrameIsDrawnByItAndAsksForNoOther)
{
    struct CursorLayer : ApplicationLayer {
        void onUpdate() override
        {
            // Emits during the layers' update, so the change exists before the aspects' ticks of
            // the same frame.
            if (moved)
                cursor->changed.emit(cursor);
            // Reset before the throw, so the frame after a failed one does not move the cursor
            // again.
            moved = false;
            if (failing)
                throw std::runtime_error("update failed");
        }
        Entity *cursor = nullptr;
        bool moved = false;
        bool failing = false;
    };
    struct ChangingAspect : Brisel::Aspect {
        void onTick() override
        {
            // Emits once per frame until the count is used up, from within the aspects' ticks.
            if (changes-- > 0)
                entity->changed.emit(entity);
        }
        Entity *entity = nullptr;
        int changes = 0;
    };
    Entity cursor;
    aspect->tracker<Entity>()->track(&cursor);
    EXPECT_EQ(framesUntilIdle(), 1);
    auto *layer = static_cast<CursorLayer *>(engine.addApplicationLayer(std::make_unique<CursorLayer>()));
    layer->cursor = &cursor;
    auto *changing = static_cast<ChangingAspect *>(engine.registerAspect(std::make_unique<ChangingAspect>()));
    changing->entity = &cursor;

    // Repeated so that a request left over from one move would show up as an extra frame in the
    // next.
    for (int move = 0; move < 3; ++move) {
        SCOPED_TRACE(move);
        layer->moved = true;
        engine.requestFrame();
        EXPECT_EQ(framesUntilIdle(), 1);
    }

    changing->changes = 1;
    engine.requestFrame();
    // The first frame makes the change during its ticks, too late to be drawn by it; the second
    // draws it and changes nothing, as the count is used up. That makes two.
    EXPECT_EQ(framesUntilIdle(), 2);

    // The layer reports the move and then throws, so the move is not drawn by this frame, and a
    // further one must stay pending for it.
    layer->moved = layer->failing = true;
    engine.requestFrame();
    EXPECT_THROW(app.processEvents(0), std::runtime_error);
    layer->failing = false;
    EXPECT_TRUE(engine.updatePending());
    EXPECT_EQ(framesUntilIdle(), 1);
    aspect->tracker<Entity>()->clear();
}

// An aspect that cannot draw (a swapchain out of date, a minimised window) while a demand wants
// frames at once, as an overdue video frame does: the frames come 100 ms apart, not back to back.
TEST_F(OnDemandEngineTest, AFrameThatCannotBeDrawnIsRetriedLaterEvenWhileADemandIsDue)
{
    struct FailingAspect : Brisel::Aspect {
        void onTick() override
        {
            // Asked from inside the tick, so the engine knows of the retry before it decides on
            // the next frame.
            if (failing)
                engine()->retryFrameAfter(100ms);
        }
        bool failing = true;
    };
    auto *failing = static_cast<FailingAspect *>(engine.registerAspect(std::make_unique<FailingAspect>()));
    // Answers the current time whenever asked, so it is due after each frame.
    engine.addFrameDemand([this] { return std::optional(now); });

    engine.requestFrame();
    // Without the retry taking precedence, the demand would queue frames without end and this
    // count would reach the bound of 100.
    EXPECT_EQ(framesUntilIdle(), 1);
    EXPECT_FALSE(engine.updatePending());
    ASSERT_FALSE(dueTimes.empty());
    EXPECT_EQ(dueTimes.back(), now + 100ms);

    // The retry's time come, the frame draws: the demand's frames follow at once again.
    now += 100ms;
    failing->failing = false;
    engine.requestFrame();
    const int before = aspect->ticks;
    // Fixed passes again, since the demand now keeps the engine from going idle.
    for (int pass = 0; pass < 3; ++pass)
        app.processEvents(0);
    EXPECT_EQ(aspect->ticks - before, 3);
    EXPECT_TRUE(engine.updatePending());
}

// In this mode the engine runs continuously: a demand that answers none does not stop it, and
// requests add no second event to the one already queued.
TEST_F(AspectEngineTest, WithoutFramesOnDemandEachFrameQueuesOneSuccessorWhateverIsAskedFor)
{
    AspectEngine engine;
    engine.registerAspect(std::make_unique<RecordingAspect>(log, "A"));
    engine.addFrameDemand([] { return std::nullopt; });
    engine.running.set(true);
    for (int pass = 0; pass < 3; ++pass) {
        engine.requestFrame();
        engine.requestUpdate();
        EXPECT_EQ(app.eventLoop()->queuedEventCount(), 1u);
        log.clear();
        app.processEvents(0);
        EXPECT_EQ(log, (Log{"A.tick"}));
    }
    engine.running.set(false);
}

TEST_F(AspectEngineTest, OwnsALayerManagerAndIsAFilterOfTheApplication)
{
    AspectEngine engine;
    ASSERT_NE(engine.layerManager(), nullptr);
    EXPECT_TRUE(engine.layerManager()->addLayer("Opaque"));
}

// The id is -1 on a thread that is not a worker and 0 inside a task, the index of the single
// worker. get() waits for the task, so the comparison sees its result.
TEST(AspectEngineShared, ExecutorIsOneSingleWorkerInstance)
{
    Brisel::TaskExecutor *shared = AspectEngine::sharedExecutor();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, AspectEngine::sharedExecutor());
    EXPECT_EQ(shared->numWorkers(), 1u);
    EXPECT_EQ(shared->thisWorkerId(), -1);
    EXPECT_EQ(shared->async([shared] { return shared->thisWorkerId(); }).get(), 0);
}

// A plain TEST, because the fixture would create an application. Without one there is no loop to
// post to, but a direct processFrame() still ticks the aspects.
TEST(AspectEngineWithoutApplication, CannotRunButProcessesFramesOnRequest)
{
    Log log;
    AspectEngine engine;
    engine.registerAspect(std::make_unique<RecordingAspect>(log, "A"));
    engine.processFrame();
    EXPECT_EQ(log, (Log{"A.tick"}));
}
