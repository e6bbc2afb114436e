#pragma once

#include <VelFoundation/abstract_platform_event_loop.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace VelFoundation {

class Event;
class EventReceiver;
class PostedEvent;
class Postman;

// The queue of posted events and its delivery, over a platform loop that waits and wakes.
class EventLoop
{
public:
    // Without a platform loop the application's integration makes one (the default platform's
    // without an application). The new loop becomes the calling thread's current loop.
    explicit EventLoop(std::unique_ptr<AbstractPlatformEventLoop> platformLoop = nullptr);
    ~EventLoop();
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    // The calling thread's current loop, or null.
    static EventLoop *currentLoop();

    Postman *postman() const { return m_postman.get(); }
    AbstractPlatformEventLoop *platformEventLoop() const { return m_platformLoop.get(); }

    // Queues the event for the receiver and wakes the loop. Any thread. A null receiver is refused
    // with a logged error; once teardown began, posting does nothing.
    void postEvent(EventReceiver *receiver, std::unique_ptr<Event> event);
    // Delivers at once; the caller keeps the event.
    void sendEvent(EventReceiver *receiver, Event *event);
    // Delivers the events queued when the call began (events posted meanwhile wait for the next
    // call), then waits once on the platform loop for at most timeoutMs and runs the deferred
    // invocations. Exceptions of handlers propagate; the events behind stay queued.
    void processEvents(int timeoutMs);
    // Destroys every queued event of the receiver, keeping the order of the rest. Any thread.
    void removePostedEvents(EventReceiver *receiver);

    void requestQuit();
    bool quitRequested() const { return m_quitRequested; }

    // Teardown began: later posts are dropped. Any thread; a post racing it either completes,
    // waking the platform loop, before this returns, or is dropped.
    void closeForPosting();
    size_t queuedEventCount() const;

private:
    struct QueuedEvent
    {
        std::unique_ptr<PostedEvent> posted;
        uint64_t serial;
    };

    mutable std::mutex m_queueMutex;
    std::deque<QueuedEvent> m_queue;
    uint64_t m_nextSerial = 0; // under m_queueMutex
    bool m_quitRequested = false;
    std::unique_ptr<AbstractPlatformEventLoop> m_platformLoop;
    std::unique_ptr<Postman> m_postman;
    bool m_closedForPosting = false; // under m_queueMutex
};

} // namespace VelFoundation
