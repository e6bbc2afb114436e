#include <VelFoundation/abstract_platform_event_loop.h>
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>
#include <VelFoundation/event_receiver.h>
#include <VelFoundation/platform/win32/win32_platform_event_loop.h>

#include "fake_platform_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using VelFoundation::Event;

namespace {

class NumberedEvent : public Event
{
public:
    NumberedEvent(int producer, int number)
        : Event(Event::User)
        , producer(producer)
        , number(number)
    {
    }
    int producer;
    int number;
};

class Counter : public VelFoundation::EventReceiver
{
public:
    explicit Counter(std::vector<std::vector<int>> &deliveries)
        : m_deliveries(deliveries)
    {
    }
    void event(EventReceiver *, Event *ev) override
    {
        auto *numbered = static_cast<NumberedEvent *>(ev);
        ++m_deliveries[static_cast<size_t>(numbered->producer)][static_cast<size_t>(numbered->number)];
        ++delivered;
    }
    int delivered = 0;

private:
    std::vector<std::vector<int>> &m_deliveries;
};

TEST(CrossThreadPosting, EveryEventPostedByFourThreadsIsDeliveredExactlyOnce)
{
    constexpr int Producers = 4;
    constexpr int EventsPerProducer = 10000;
    VelFoundation::EventLoop loop;
    std::vector<std::vector<int>> deliveries(Producers, std::vector<int>(EventsPerProducer, 0));
    Counter counter(deliveries);

    std::atomic<int> finished{ 0 };
    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        producers.emplace_back([&, p] {
            for (int n = 0; n < EventsPerProducer; ++n)
                loop.postEvent(&counter, std::make_unique<NumberedEvent>(p, n));
            finished.fetch_add(1);
            // The wait that follows the last delivery must learn that this producer is done.
            loop.platformEventLoop()->wakeUp();
        });
    }
    // Blocking waits: every post wakes the loop, so this ends without polling.
    while (finished.load() < Producers || loop.queuedEventCount() > 0)
        loop.processEvents(finished.load() < Producers ? -1 : 0);
    for (auto &producer : producers)
        producer.join();
    loop.processEvents(0);

    EXPECT_EQ(counter.delivered, Producers * EventsPerProducer);
    for (int p = 0; p < Producers; ++p)
        for (int n = 0; n < EventsPerProducer; ++n)
            ASSERT_EQ(deliveries[p][n], 1) << "producer " << p << " event " << n;
}

class Sink : public VelFoundation::EventReceiver
{
public:
    void event(EventReceiver *, Event *) override {}
};

// Stops the posters when the event loop destroys it, and counts the wake-ups that reach it from
// then on: each of those would have reached freed memory had the posters not been stopped first.
class TornDownPlatformLoop : public OkrelTest::FakePlatformLoop
{
public:
    TornDownPlatformLoop(std::function<void()> stopPosters, std::atomic<int> &lateWakeUps)
        : m_stopPosters(std::move(stopPosters))
        , m_lateWakeUps(lateWakeUps)
    {
    }
    ~TornDownPlatformLoop() override
    {
        m_destroying.store(true);
        m_stopPosters();
    }
    void wakeUp() override
    {
        if (m_destroying.load())
            m_lateWakeUps.fetch_add(1);
    }

private:
    std::function<void()> m_stopPosters;
    std::atomic<int> &m_lateWakeUps;
    std::atomic<bool> m_destroying{ false };
};

TEST(CrossThreadPosting, PostsRacingTheLoopsDestructionNeverReachItsFreedPlatformLoop)
{
    constexpr int Rounds = 100;
    constexpr int Posters = 4;
    std::atomic<int> lateWakeUps{ 0 };
    Sink sink;
    for (int round = 0; round < Rounds; ++round) {
        std::atomic<bool> stop{ false };
        std::atomic<int> posting{ 0 };
        std::vector<std::thread> posters;
        const auto stopPosters = [&] {
            stop.store(true);
            for (auto &poster : posters)
                poster.join();
        };
        auto *loop = new VelFoundation::EventLoop(std::make_unique<TornDownPlatformLoop>(stopPosters, lateWakeUps));
        for (int p = 0; p < Posters; ++p) {
            posters.emplace_back([&, loop] {
                posting.fetch_add(1);
                while (!stop.load())
                    loop->postEvent(&sink, std::make_unique<Event>(Event::User));
            });
        }
        while (posting.load() < Posters)
            std::this_thread::yield();
        delete loop; // the posters keep posting until the platform loop is being destroyed
    }
    EXPECT_EQ(lateWakeUps.load(), 0);
}

// Deferred invocations queued from other threads wake the loop too; while the loop is destroyed
// they must not reach its freed wake-up event (the address and thread sanitizers see it if they do).
TEST(CrossThreadPosting, InvocationsQueuedDuringTheLoopsDestructionNeverWakeItsFreedParts)
{
    constexpr int Rounds = 50;
    constexpr int Queuers = 4;
    for (int round = 0; round < Rounds; ++round) {
        auto loop = std::make_unique<VelFoundation::Win32PlatformEventLoop>();
        const auto evaluator = loop->connectionEvaluator();
        std::atomic<bool> stop{ false };
        std::atomic<int> queuing{ 0 };
        std::vector<std::thread> queuers;
        for (int q = 0; q < Queuers; ++q) {
            queuers.emplace_back([&] {
                queuing.fetch_add(1);
                while (!stop.load())
                    evaluator->enqueue({}, [] {});
            });
        }
        while (queuing.load() < Queuers)
            std::this_thread::yield();
        loop.reset();
        stop.store(true);
        for (auto &queuer : queuers)
            queuer.join();
        EXPECT_EQ(evaluator->loop(), nullptr);
    }
}

} // namespace
