/*
 * Announces changes of the local bounds, world matrix or entity through one signal, and keeps the
 * world bounds bound to them for the ray test.
 */
#include <Brisel/spatial/bounding_volume.h>

#include <VelBindings/binding.h>

namespace Brisel {

BoundingVolume::BoundingVolume()
{
    const auto emitChanged = [this](const auto &) { changed.emit(this); };
    boundingBox.valueChanged.connect(emitChanged);
    boundingSphere.valueChanged.connect(emitChanged);
    worldMatrix.valueChanged.connect(emitChanged);
    entity.valueChanged.connect(emitChanged);

    worldBoundingSphere.setUpdater(
            VelBindings::makeBinding(VelBindings::makeExpression(&MathUtils::transformSphere, worldMatrix, boundingSphere)));
    worldBoundingBox.setUpdater(
            VelBindings::makeBinding(VelBindings::makeExpression(&MathUtils::transformAABB, worldMatrix, boundingBox)));
}

BoundingVolume::~BoundingVolume()
{
    aboutToBeDestroyed.emit(this);
}

std::vector<SpatialAspect::Hit> BoundingVolume::hitTest(const MathUtils::Ray &ray)
{
    const float t = MathUtils::intersectRaySphere(ray, worldBoundingSphere.get());
    // A miss comes back as -1 and fails the range test, as does a hit beyond the ray's length. The
    // negated form also rejects NaN.
    if (!(t >= 0.0f && t <= ray.length))
        return {};
    return {SpatialAspect::Hit{entity.get(), this, t, ray.origin + t * ray.direction}};
}

} // namespace Brisel
