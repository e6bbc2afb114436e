#pragma once

#include <Brisel/core/component.h>
#include <Brisel/spatial/geometry.h>
#include <Brisel/spatial/spatial_aspect.h>

#include <VelBindings/property.h>
#include <VelBindings/signal.h>

#include <glm/mat4x4.hpp>

#include <vector>

namespace Brisel {

// Local bounds of an entity with world-space copies bound to the world matrix, which the spatial
// aspect writes, and a ray test.
class BoundingVolume : public Component
{
public:
    BoundingVolume();
    ~BoundingVolume() override;

    // The ray is in world space. The base test uses the world bounding sphere only.
    virtual std::vector<SpatialAspect::Hit> hitTest(const MathUtils::Ray &ray);

    VelBindings::Property<MathUtils::Sphere> boundingSphere;
    VelBindings::Property<MathUtils::AABB> boundingBox;
    // Bound: setting them throws VelBindings::ReadOnlyProperty.
    VelBindings::Property<MathUtils::Sphere> worldBoundingSphere;
    VelBindings::Property<MathUtils::AABB> worldBoundingBox;

    // Local bounds, world matrix or entity changed.
    VelBindings::Signal<BoundingVolume *> changed;
    VelBindings::Signal<BoundingVolume *> aboutToBeDestroyed;

    VelBindings::Property<glm::mat4> worldMatrix{glm::mat4(1.0f)};
};

} // namespace Brisel
