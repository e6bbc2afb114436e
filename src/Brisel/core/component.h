#pragma once

#include <VelBindings/property.h>
#include <VelFoundation/event_receiver.h>

namespace Brisel {

class Entity;

// Base of everything attached to an entity. Components ignore events; they learn of their entity
// through the entity property, which the entity sets when it takes the component.
class Component : public VelFoundation::EventReceiver
{
public:
    Component();
    ~Component() override;

    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;

    void event(VelFoundation::EventReceiver *target, VelFoundation::Event *event) override;

    // Throws VelBindings::ReadOnlyProperty when the entity property is bound.
    void setEntity(Entity *entity);

    VelBindings::Property<Entity *> entity{nullptr};
};

} // namespace Brisel
