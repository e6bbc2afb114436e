#pragma once

#include <Brisel/core/scene_graph_tracking_aspect_base.h>
#include <Brisel/spatial/geometry.h>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <memory>
#include <vector>

namespace spdlog {
class logger;
}

namespace Brisel {

class BoundingVolume;
class Entity;
class SpatialAspect;
class Transform;

namespace Spatial {
class EntityTracker;
class TransformTracker;
class BoundingVolumeTracker;
} // namespace Spatial

template<>
struct TrackerFor<SpatialAspect, Entity> {
    using type = Spatial::EntityTracker;
};
template<>
struct TrackerFor<SpatialAspect, Transform> {
    using type = Spatial::TransformTracker;
};
template<>
struct TrackerFor<SpatialAspect, BoundingVolume> {
    using type = Spatial::BoundingVolumeTracker;
};

// Keeps world transforms and world bounds current and answers ray picks. Each frame it recomputes
// only the subtree under the common ancestor of everything reported since the previous frame.
// The trackers are in Brisel/spatial/spatial_trackers.h.
class SpatialAspect : public SceneGraphTrackingAspectBase<SpatialAspect, Entity, Transform, BoundingVolume>
{
public:
    // One pick result.
    struct Hit {
        Entity *entity = nullptr; // the volume's entity, may be null
        BoundingVolume *volume = nullptr;
        // World distance from the ray's origin along its direction, for every kind of volume.
        float distance = 0.0f;
        glm::vec3 worldIntersection{0.0f};
    };

    SpatialAspect();
    ~SpatialAspect() override;

    void onRootEntityChanging(Entity *oldRoot, Entity *newRoot) override;
    void onRootEntityChanged(Entity *oldRoot, Entity *newRoot) override;
    void onTick() override;

    // The hits of every tracked bounding volume, nearest first; equally near hits keep the order
    // in which their volumes were tracked. The ray is in world space.
    std::vector<Hit> rayCast(const MathUtils::Ray &ray) const;
    // The ray through a point of the viewport (x, y, width, height); nothing for a point not
    // strictly inside it or for degenerate matrices.
    std::vector<Hit> screenCast(glm::vec2 point, glm::vec4 viewport, const glm::mat4 &viewMatrix,
                                const glm::mat4 &projectionMatrix) const;

    // The lowest entity above or at every listed entity; null for an empty list; the fallback root
    // when two of them share no entity.
    static Entity *commonAncestor(const std::vector<Entity *> &entities, Entity *fallbackRoot);

private:
    Entity *rootEntity() const;
    static void updateWorldTransforms(Entity *start);
    static void updateWorldBoundingVolumes(Entity *start);

    std::shared_ptr<spdlog::logger> m_logger;
};

} // namespace Brisel
