#pragma once

namespace VelFoundation {

class Event;

// Anything an event can be addressed to.
class EventReceiver
{
public:
    EventReceiver() = default;
    EventReceiver(const EventReceiver &) = delete;
    EventReceiver &operator=(const EventReceiver &) = delete;

    // Events still queued for this receiver are destroyed undelivered: those of the calling thread's
    // loop and those of the application's loop.
    virtual ~EventReceiver();

    // target is the receiver the event is addressed to; it differs from this when this receiver sees
    // the event as an event filter.
    virtual void event(EventReceiver *target, Event *ev);
};

} // namespace VelFoundation
