#pragma once

#include <Brisel/core/entity_tracker_base.h>
#include <Brisel/core/scene_graph_tracker.h>
#include <Brisel/core/transform.h>
#include <Brisel/spatial/bounding_volume.h>
#include <Brisel/spatial/spatial_aspect.h>

namespace Brisel {

template<>
struct TrackedSignals<Transform> {
    static auto &changeSignal(Transform *transform) { return transform->transformChanged; }
    static auto &destructionSignal(Transform *transform) { return transform->aboutToBeDestroyed; }
};

namespace Spatial {

// Per entity: the entity, its first transform, all its bounding volumes, and its subtree.
class EntityTracker final
    : public EntityTrackerBase<SpatialAspect, ComponentList<Transform>, ComponentList<BoundingVolume>>
{
public:
    using EntityTrackerBase::EntityTrackerBase;
};

// Tracking a transform also tracks the chain of transforms above it, so that the common ancestor of
// everything that changed covers the transforms it inherits from.
class TransformTracker final : public SceneGraphTracker<SpatialAspect, Transform>
{
public:
    using SceneGraphTracker::SceneGraphTracker;

    bool track(Transform *transform) override;
};

class BoundingVolumeTracker final : public SceneGraphTracker<SpatialAspect, BoundingVolume>
{
public:
    using SceneGraphTracker::SceneGraphTracker;
};

} // namespace Spatial

} // namespace Brisel
