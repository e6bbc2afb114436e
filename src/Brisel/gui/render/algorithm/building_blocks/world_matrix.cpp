/*
 * Finds an entity's place in the world by walking up its parents to the first transform, so an
 * entity without one of its own takes its nearest ancestor's world matrix.
 */
#include <Brisel/gui/render/algorithm/building_blocks/world_matrix.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>

namespace Brisel::Forward::BuildingBlocks {

Transform *nearestTransform(Entity *entity)
{
    for (Entity *current = entity; current; current = current->parent()) {
        if (Transform *transform = current->component<Transform>())
            return transform;
    }
    return nullptr;
}

glm::mat4 entityWorldMatrix(Entity *entity)
{
    const Transform *transform = nearestTransform(entity);
    return transform ? transform->worldMatrix.get() : glm::mat4(1.0f);
}

} // namespace Brisel::Forward::BuildingBlocks
