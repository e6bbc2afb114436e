// Posted-event delivery against the plain work it cannot avoid: a mutex-guarded queue and an eventfd
// that wakes a thread blocked in poll.
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>
#include <VelFoundation/event_receiver.h>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using VelFoundation::Event;
using VelFoundation::EventLoop;

namespace {

class Reposting : public VelFoundation::EventReceiver
{
public:
    explicit Reposting(EventLoop &loop)
        : m_loop(loop)
    {
    }
    void event(EventReceiver *, Event *) override
    {
        ++deliveries;
        m_loop.postEvent(this, std::make_unique<Event>(Event::Update));
    }
    int64_t deliveries = 0;

private:
    EventLoop &m_loop;
};

// One pass of the host's loop: deliver the receiver's one event (it posts the next) and poll.
void ProcessEventsSelfReposting(benchmark::State &state)
{
    EventLoop loop;
    Reposting receiver(loop);
    loop.postEvent(&receiver, std::make_unique<Event>(Event::Update));
    for (auto _ : state)
        loop.processEvents(0);
    if (receiver.deliveries != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("not one delivery per call");
}
BENCHMARK(ProcessEventsSelfReposting);

void ProcessEventsSelfReposting_Reference(benchmark::State &state)
{
    const int fd = ::eventfd(0, EFD_NONBLOCK);
    std::mutex mutex;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            benchmark::ClobberMemory();
        }
        pollfd entry{ fd, POLLIN, 0 };
        benchmark::DoNotOptimize(::poll(&entry, 1, 0));
    }
    ::close(fd);
}
BENCHMARK(ProcessEventsSelfReposting_Reference);

// Iterations are fixed so that the queue, drained only after the run, stays small.
constexpr int64_t PostIterations = 200000;

// Each benchmark thread has a heap arena of its own; both sides warm theirs first, so that neither
// measures the first touch of fresh memory.
void warmThreadHeap()
{
    std::vector<std::unique_ptr<VelFoundation::PostedEvent>> blocks;
    blocks.reserve(PostIterations);
    for (int64_t i = 0; i < PostIterations; ++i)
        blocks.push_back(std::make_unique<VelFoundation::PostedEvent>(nullptr, std::make_unique<Event>(Event::User)));
}

EventLoop *g_postLoop = nullptr;
VelFoundation::EventReceiver *g_postReceiver = nullptr;

void PostEvent(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        g_postLoop = new EventLoop;
        g_postReceiver = new VelFoundation::EventReceiver;
        for (int64_t i = 0; i < PostIterations * state.threads(); ++i)
            g_postLoop->postEvent(g_postReceiver, std::make_unique<Event>(Event::User));
        g_postLoop->removePostedEvents(g_postReceiver);
    }
    warmThreadHeap();
    // Every thread waits here until thread 0 has made the loop (the first iteration is a barrier).
    for (auto _ : state)
        g_postLoop->postEvent(g_postReceiver, std::make_unique<Event>(Event::User));
    if (state.thread_index() == 0) {
        g_postLoop->removePostedEvents(g_postReceiver);
        delete g_postReceiver;
        delete g_postLoop;
    }
}
BENCHMARK(PostEvent)->Iterations(PostIterations)->Threads(1)->Threads(4);

std::mutex g_referenceMutex;
std::deque<std::unique_ptr<Event>> g_referenceQueue;

void PostEvent_Reference(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        for (int64_t i = 0; i < PostIterations * state.threads(); ++i) {
            auto event = std::make_unique<Event>(Event::User);
            std::lock_guard lock(g_referenceMutex);
            g_referenceQueue.push_back(std::move(event));
        }
        g_referenceQueue.clear();
    }
    warmThreadHeap();
    for (auto _ : state) {
        auto event = std::make_unique<Event>(Event::User);
        std::lock_guard lock(g_referenceMutex);
        g_referenceQueue.push_back(std::move(event));
    }
    if (state.thread_index() == 0) {
        std::lock_guard lock(g_referenceMutex);
        g_referenceQueue.clear();
    }
}
BENCHMARK(PostEvent_Reference)->Iterations(PostIterations)->Threads(1)->Threads(4);

// A loop running on a thread of its own, blocked in its wait whenever its queue is empty.
class SleepingLoop
{
public:
    SleepingLoop()
    {
        std::promise<EventLoop *> made;
        m_thread = std::thread([this, &made] {
            EventLoop loop;
            made.set_value(&loop);
            while (!m_stop.load(std::memory_order_acquire))
                loop.processEvents(-1);
        });
        m_loop = made.get_future().get();
    }
    ~SleepingLoop()
    {
        m_stop.store(true, std::memory_order_release);
        m_loop->platformEventLoop()->wakeUp();
        m_thread.join();
    }

    EventLoop &loop() { return *m_loop; }

private:
    std::atomic<bool> m_stop{ false };
    EventLoop *m_loop = nullptr;
    std::thread m_thread;
};

// The plainest loop of the same kind: a queue under a mutex, drained after each wake of poll.
class SleepingReferenceLoop
{
public:
    using Deliver = void (*)(Event &);

    explicit SleepingReferenceLoop(Deliver deliver)
        : m_fd(::eventfd(0, EFD_NONBLOCK))
        , m_deliver(deliver)
    {
        m_thread = std::thread([this] {
            while (!m_stop.load(std::memory_order_acquire)) {
                std::deque<std::unique_ptr<Event>> batch;
                {
                    std::lock_guard lock(m_mutex);
                    batch.swap(m_queue);
                }
                for (auto &event : batch)
                    m_deliver(*event);
                pollfd entry{ m_fd, POLLIN, 0 };
                ::poll(&entry, 1, -1);
                uint64_t count = 0;
                benchmark::DoNotOptimize(::read(m_fd, &count, sizeof count));
            }
        });
    }
    ~SleepingReferenceLoop()
    {
        m_stop.store(true, std::memory_order_release);
        wakeUp();
        m_thread.join();
        ::close(m_fd);
    }

    void post(std::unique_ptr<Event> event)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(event));
        }
        wakeUp();
    }

private:
    void wakeUp()
    {
        const uint64_t one = 1;
        benchmark::DoNotOptimize(::write(m_fd, &one, sizeof one));
    }

    const int m_fd;
    const Deliver m_deliver;
    std::mutex m_mutex;
    std::deque<std::unique_ptr<Event>> m_queue;
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
};

// Deliveries so far; the benchmark thread sleeps on it until its event arrived.
std::atomic<int64_t> g_delivered{ 0 };

void countDelivery(Event &)
{
    g_delivered.fetch_add(1, std::memory_order_release);
    g_delivered.notify_all();
}

class CountingReceiver : public VelFoundation::EventReceiver
{
public:
    void event(EventReceiver *, Event *event) override { countDelivery(*event); }
};

void waitForDelivery(int64_t count)
{
    for (int64_t seen = g_delivered.load(std::memory_order_acquire); seen < count;
         seen = g_delivered.load(std::memory_order_acquire))
        g_delivered.wait(seen, std::memory_order_acquire);
}

// From the post until the receiver has the event, with the loop blocked in its wait beforehand:
// the wake-up of a sleeping loop.
void WakeSleepingLoop(benchmark::State &state)
{
    CountingReceiver receiver;
    {
        SleepingLoop sleeping;
        int64_t expected = g_delivered.load();
        for (auto _ : state) {
            sleeping.loop().postEvent(&receiver, std::make_unique<Event>(Event::User));
            waitForDelivery(++expected);
        }
    }
}
BENCHMARK(WakeSleepingLoop)->UseRealTime();

void WakeSleepingLoop_Reference(benchmark::State &state)
{
    SleepingReferenceLoop sleeping(&countDelivery);
    int64_t expected = g_delivered.load();
    for (auto _ : state) {
        sleeping.post(std::make_unique<Event>(Event::User));
        waitForDelivery(++expected);
    }
}
BENCHMARK(WakeSleepingLoop_Reference)->UseRealTime();

// Posting from other threads while the loop sleeps or drains: every post has to wake it.
std::unique_ptr<SleepingLoop> g_sleepingLoop;
std::unique_ptr<CountingReceiver> g_sleepingReceiver;

void PostToSleepingLoop(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        g_sleepingReceiver = std::make_unique<CountingReceiver>();
        g_sleepingLoop = std::make_unique<SleepingLoop>();
    }
    warmThreadHeap();
    for (auto _ : state)
        g_sleepingLoop->loop().postEvent(g_sleepingReceiver.get(), std::make_unique<Event>(Event::User));
    if (state.thread_index() == 0) {
        g_sleepingLoop.reset();
        g_sleepingReceiver.reset();
    }
}
BENCHMARK(PostToSleepingLoop)->Iterations(PostIterations)->Threads(1)->Threads(4);

std::unique_ptr<SleepingReferenceLoop> g_sleepingReferenceLoop;

void PostToSleepingLoop_Reference(benchmark::State &state)
{
    if (state.thread_index() == 0)
        g_sleepingReferenceLoop = std::make_unique<SleepingReferenceLoop>(&countDelivery);
    warmThreadHeap();
    for (auto _ : state)
        g_sleepingReferenceLoop->post(std::make_unique<Event>(Event::User));
    if (state.thread_index() == 0)
        g_sleepingReferenceLoop.reset();
}
BENCHMARK(PostToSleepingLoop_Reference)->Iterations(PostIterations)->Threads(1)->Threads(4);

} // namespace
