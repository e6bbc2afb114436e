// Posted-event delivery against the plain work it cannot avoid.
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>
#include <VelFoundation/event_receiver.h>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>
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

} // namespace
