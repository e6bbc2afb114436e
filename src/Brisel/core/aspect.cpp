/*
 * Gives aspects and application layers empty default reactions to a change of root entity, so a
 * subclass overrides just the ones it needs.
 */
#include <Brisel/core/aspect.h>

namespace Brisel {

Aspect::Aspect() = default;

Aspect::~Aspect() = default;

void Aspect::onRootEntityChanging(Entity *, Entity *) { }

void Aspect::onRootEntityChanged(Entity *, Entity *) { }

ApplicationLayer::ApplicationLayer() = default;

ApplicationLayer::~ApplicationLayer() = default;

void ApplicationLayer::onRootEntityChanging(Entity *, Entity *) { }

void ApplicationLayer::onRootEntityChanged(Entity *, Entity *) { }

} // namespace Brisel
