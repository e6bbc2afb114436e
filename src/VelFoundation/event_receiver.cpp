/*
 * Clears a dying receiver's queued events from the calling thread's loop and the application's
 * loop, handling a loop that is both only once; the default event handler does nothing.
 */
#include <VelFoundation/event_receiver.h>

#include <VelFoundation/core_application.h>
#include <VelFoundation/event_loop.h>

namespace VelFoundation {

EventReceiver::~EventReceiver()
{
    EventLoop *current = EventLoop::currentLoop();
    if (current)
        current->removePostedEvents(this);
    if (CoreApplication *app = CoreApplication::instance()) {
        if (EventLoop *appLoop = app->eventLoop(); appLoop && appLoop != current)
            appLoop->removePostedEvents(this);
    }
}

void EventReceiver::event(EventReceiver *, Event *)
{
}

} // namespace VelFoundation
