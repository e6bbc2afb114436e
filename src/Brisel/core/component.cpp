/*
 * Gives components an empty event handler and stores their entity in the entity property.
 */
#include <Brisel/core/component.h>

namespace Brisel {

Component::Component() = default;

Component::~Component() = default;

void Component::event(VelFoundation::EventReceiver *, VelFoundation::Event *) { }

void Component::setEntity(Entity *newEntity)
{
    entity.set(newEntity);
}

} // namespace Brisel
