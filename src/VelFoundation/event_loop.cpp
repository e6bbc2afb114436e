#include <VelFoundation/event_loop.h>

#include <VelFoundation/abstract_platform_event_loop.h>
#include <VelFoundation/abstract_platform_integration.h>
#include <VelFoundation/core_application.h>
#include <VelFoundation/event.h>
#include <VelFoundation/platform/win32/win32_platform_event_loop.h>
#include <VelFoundation/postman.h>

#include <VelUtils/logging.h>

namespace VelFoundation {

namespace {

thread_local EventLoop *t_currentLoop = nullptr;

std::unique_ptr<AbstractPlatformEventLoop> defaultPlatformLoop()
{
    if (CoreApplication *app = CoreApplication::instance(); app && app->platformIntegration())
        return app->platformIntegration()->createPlatformEventLoop();
    return std::make_unique<Win32PlatformEventLoop>();
}

} // namespace

EventLoop::EventLoop(std::unique_ptr<AbstractPlatformEventLoop> platformLoop)
    : m_platformLoop(platformLoop ? std::move(platformLoop) : defaultPlatformLoop())
    , m_postman(std::make_unique<Postman>())
{
    m_platformLoop->setPostman(m_postman.get());
    t_currentLoop = this;
}

EventLoop::~EventLoop()
{
    // Under the queue lock: a post that got past the check has woken the platform loop by the time
    // this returns, and every later one sees the loop closed.
    closeForPosting();
    m_platformLoop.reset();
    // Another loop made on this thread since then stays current.
    if (t_currentLoop == this)
        t_currentLoop = nullptr;
    m_postman.reset();
    std::deque<QueuedEvent> undelivered;
    {
        std::lock_guard lock(m_queueMutex);
        undelivered.swap(m_queue);
    }
}

EventLoop *EventLoop::currentLoop()
{
    return t_currentLoop;
}

void EventLoop::postEvent(EventReceiver *receiver, std::unique_ptr<Event> event)
{
    if (!receiver) {
        VEL_DEFAULT_LOG_ERROR("Refusing to post an event of type {} without a receiver", event ? event->type() : 0);
        return;
    }
    if (!event) {
        VEL_DEFAULT_LOG_ERROR("Refusing to post a null event");
        return;
    }
    // Made before the lock and, when dropped, destroyed after it: an event's destructor may post.
    auto posted = std::make_unique<PostedEvent>(receiver, std::move(event));
    std::lock_guard lock(m_queueMutex);
    if (m_closedForPosting)
        return;
    m_queue.push_back(QueuedEvent{ std::move(posted), m_nextSerial++ });
    // Woken under the lock, so that teardown, which closes under it, cannot free the platform loop
    // in between. Waking a loop already woken costs no system call.
    m_platformLoop->wakeUp();
}

void EventLoop::closeForPosting()
{
    std::lock_guard lock(m_queueMutex);
    m_closedForPosting = true;
}

void EventLoop::sendEvent(EventReceiver *receiver, Event *event)
{
    m_postman->deliverEvent(receiver, event);
}

void EventLoop::processEvents(int timeoutMs)
{
    uint64_t end = 0;
    {
        std::lock_guard lock(m_queueMutex);
        end = m_nextSerial;
    }
    for (;;) {
        std::unique_ptr<PostedEvent> posted;
        {
            std::lock_guard lock(m_queueMutex);
            // Serials, not a count, bound the call: a receiver destroyed meanwhile removes its
            // events, and a count would then reach events posted during this call.
            if (m_queue.empty() || m_queue.front().serial >= end)
                break;
            posted = std::move(m_queue.front().posted);
            m_queue.pop_front();
        }
        m_postman->deliverEvent(posted->receiver, posted->wrappedEvent.get());
    }
    if (m_platformLoop)
        m_platformLoop->waitForEvents(timeoutMs);
}

void EventLoop::removePostedEvents(EventReceiver *receiver)
{
    std::deque<QueuedEvent> removed;
    {
        std::lock_guard lock(m_queueMutex);
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->posted->receiver == receiver) {
                removed.push_back(std::move(*it));
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed outside the lock: an event's destructor may post or purge in turn.
}

void EventLoop::requestQuit()
{
    m_quitRequested = true;
    m_platformLoop->wakeUp();
}

size_t EventLoop::queuedEventCount() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

} // namespace VelFoundation
