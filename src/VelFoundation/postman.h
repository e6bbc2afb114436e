#pragma once

#include <cstddef>
#include <vector>

namespace VelFoundation {

class Event;
class EventReceiver;

// Delivers events: every filter sees an event before its receiver, in order of addition, and a filter
// that accepts it ends the delivery.
class Postman
{
public:
    // The same filter may be added more than once; it then sees each event that often.
    void addFilter(EventReceiver *filter);
    // Removes the first occurrence. Filters may be added and removed while an event is delivered.
    void removeFilter(EventReceiver *filter);

    void deliverEvent(EventReceiver *receiver, Event *event);

    std::vector<EventReceiver *> filters() const;

private:
    // Removed filters become null while deliveries run and are squeezed out when the last one ends,
    // so that a delivery loop never skips or repeats a filter.
    std::vector<EventReceiver *> m_filters;
    int m_deliveryDepth = 0;
    bool m_hasRemovedFilters = false;
};

} // namespace VelFoundation
