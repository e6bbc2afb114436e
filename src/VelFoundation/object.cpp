/*
 * Tears down an ownership tree and sorts the events addressed to an object into its handlers by
 * type. Destruction announces the object first, while its children are still in place, and then
 * empties the child array from the back.
 */
#include <VelFoundation/object.h>

#include <VelFoundation/event.h>

#include <VelUtils/logging.h>

namespace VelFoundation {

Object::~Object()
{
    try {
        // A destructor is noexcept by default, so an exception escaping from a slot would end the
        // program.
        destroyed.emit(this);
    } catch (...) {
        VEL_DEFAULT_LOG_ERROR("Exception caught in ~Object({}) during Object::destroyed emission. Ignoring.", objectName);
    }
    while (!m_children.empty()) {
        Object *child = m_children.back().get();
        try {
            childRemoved.emit(this, child);
        } catch (...) {
            VEL_DEFAULT_LOG_ERROR("Exception thrown in ~Object on Object::childRemoved ({}) for child object {}. Ignoring.",
                                  objectName, child->objectName);
        }
        // The child stays in the array while it is destroyed.
        delete child;
        // The child is already deleted, so the pointer is released first; otherwise pop_back would
        // delete it again.
        [[maybe_unused]] Object *released = m_children.back().release();
        m_children.pop_back();
    }
}

void Object::event(EventReceiver *target, Event *ev)
{
    if (target != this)
        return;
    const uint16_t type = ev->type();
    if (type == Event::TypeOne) {
        typeOneEvent(ev);
    } else if (type == Event::DeferredDelete) {
        if (m_parent) {
            // The parent owns this object and would delete it a second time.
            VEL_DEFAULT_LOG_ERROR("Refusing deferred delete of object {}: it is owned by its parent {}", objectName,
                                  m_parent->objectName);
            return;
        }
        // No member may be touched after this.
        delete this;
    } else if (type >= Event::User) {
        userEvent(ev);
    }
}

void Object::typeOneEvent(Event *)
{
}

void Object::userEvent(Event *)
{
}

void Object::logNullChild()
{
    VEL_DEFAULT_LOG_ERROR("Object::addChild called without a child");
}

} // namespace VelFoundation
