#pragma once

#include <glm/mat4x4.hpp>

namespace Brisel {
class Entity;
class Transform;
} // namespace Brisel

namespace Brisel::Forward::BuildingBlocks {

// The first transform of the entity, else of its parent, and so on up to the root; null when no
// entity on the way has one (or entity is null).
Transform *nearestTransform(Entity *entity);
// The world matrix of the entity's nearest transform; the identity when there is none.
glm::mat4 entityWorldMatrix(Entity *entity);

} // namespace Brisel::Forward::BuildingBlocks
