/*
 * Registers a notifier with the calling thread's platform loop on construction and turns the
 * events that loop delivers into the activated signal. A failed registration is not retried.
 */
#include <VelFoundation/socket_notifier.h>

#include <VelFoundation/abstract_platform_event_loop.h>
#include <VelFoundation/event.h>
#include <VelFoundation/event_loop.h>

#include <VelUtils/logging.h>

namespace VelFoundation {

SocketNotifier::SocketNotifier(int32_t socket, Type type)
    : m_socket(socket)
    , m_type(type)
{
    EventLoop *loop = EventLoop::currentLoop();
    if (!loop || !loop->platformEventLoop()) {
        VEL_DEFAULT_LOG_ERROR("A socket notifier for socket {} was made on a thread without an event loop", socket);
        return;
    }
    m_platformLoop = loop->platformEventLoop();
    m_registered = m_platformLoop->registerNotifier(this);
}

SocketNotifier::~SocketNotifier()
{
    // Only while the loop it registered with is still this thread's.
    EventLoop *loop = EventLoop::currentLoop();
    // The stored pointer is compared before it is used, because the loop it names may already be
    // destroyed.
    if (m_registered && loop && loop->platformEventLoop() == m_platformLoop)
        m_platformLoop->unregisterNotifier(this);
}

void SocketNotifier::event(EventReceiver *target, Event *ev)
{
    if (target == this && ev->type() == Event::Notifier) {
        // Accepted before the signal, so the mark holds even if a slot throws.
        ev->setAccepted(true);
        activated.emit(m_socket);
        return;
    }
    Object::event(target, ev);
}

} // namespace VelFoundation
