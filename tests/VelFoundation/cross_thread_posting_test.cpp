#include <VelFoundation/abstract_platform_event_loop.h>
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>
#include <VelFoundation/event_receiver.h>

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
