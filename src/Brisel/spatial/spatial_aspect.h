#pragma once

#include <Brisel/core/aspect.h>

#include <glm/vec3.hpp>

namespace Brisel {

class BoundingVolume;
class Entity;

// Keeps world transforms and world bounds current and answers ray picks.
class SpatialAspect : public Aspect
{
public:
    // One pick result.
    struct Hit {
        Entity *entity = nullptr; // the volume's entity, may be null
        BoundingVolume *volume = nullptr;
        // World distance along the ray for a bounding-sphere hit; the fraction 0..1 of the
        // volume-local segment for a triangle hit.
        float distance = 0.0f;
        glm::vec3 worldIntersection{0.0f};
    };
};

} // namespace Brisel
