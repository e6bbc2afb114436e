/*
 * Offers an event to the filters and then to its receiver, synchronously within the caller's call.
 * A depth counter tracks nested deliveries, so that removal knows whether a loop is still walking
 * the list.
 */
#include <VelFoundation/postman.h>

#include <VelFoundation/event.h>
#include <VelFoundation/event_receiver.h>

#include <algorithm>

namespace VelFoundation {

void Postman::addFilter(EventReceiver *filter)
{
    if (filter)
        m_filters.push_back(filter);
}

void Postman::removeFilter(EventReceiver *filter)
{
    const auto it = std::find(m_filters.begin(), m_filters.end(), filter);
    // A null argument could match a slot emptied during a delivery, so it is rejected as well.
    if (it == m_filters.end() || !filter)
        return;
    if (m_deliveryDepth > 0) {
        *it = nullptr;
        m_hasRemovedFilters = true;
    } else {
        m_filters.erase(it);
    }
}

std::vector<EventReceiver *> Postman::filters() const
{
    std::vector<EventReceiver *> live;
    std::copy_if(m_filters.begin(), m_filters.end(), std::back_inserter(live), [](EventReceiver *f) { return f; });
    return live;
}

void Postman::deliverEvent(EventReceiver *receiver, Event *event)
{
    struct DepthGuard
    {
        Postman &postman;
        explicit DepthGuard(Postman &p)
            : postman(p)
        {
            ++postman.m_deliveryDepth;
        }
        ~DepthGuard()
        {
            // Runs on early returns and exceptions too. Only the outermost delivery compacts,
            // since erasing sooner would shift the indexes of the loops around it.
            if (--postman.m_deliveryDepth == 0 && postman.m_hasRemovedFilters) {
                std::erase(postman.m_filters, nullptr);
                postman.m_hasRemovedFilters = false;
            }
        }
    } guard(*this);

    // By index: filters added meanwhile are appended and seen too.
    for (size_t i = 0; i < m_filters.size(); ++i) {
        EventReceiver *filter = m_filters[i];
        if (!filter)
            continue;
        filter->event(receiver, event);
        if (event->isAccepted())
            return;
    }
    // A filter that destroys the receiver must accept the event, or this call would use a dangling
    // pointer.
    receiver->event(receiver, event);
}

} // namespace VelFoundation
