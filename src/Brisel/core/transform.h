#pragma once

#include <Brisel/core/component.h>

#include <VelBindings/property.h>
#include <VelBindings/property_observer.h>
#include <VelBindings/signal.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Brisel {

// Places an entity in space: the local matrix relative to the nearest ancestor with a transform,
// and the world matrix, which only the spatial aspect writes.
class Transform : public Component
{
public:
    Transform();
    ~Transform() override;

    VelBindings::Property<glm::mat4> localMatrix{glm::mat4(1.0f)};
    VelBindings::Property<glm::mat4> worldMatrix{glm::mat4(1.0f)};

    VelBindings::Signal<Transform *> aboutToBeDestroyed;
    // The entity or the local matrix changed (the world matrix does not count).
    VelBindings::Signal<Transform *> transformChanged;

private:
    // Announce transformChanged without a connection of their own: a scene holds many transforms.
    VelBindings::PropertyObserver<Entity *> m_entityObserver;
    VelBindings::PropertyObserver<glm::mat4> m_localMatrixObserver;
};

// A transform whose local matrix is bound to scale, rotation and translation (read-only itself).
class SrtTransform : public Transform
{
public:
    SrtTransform();
    ~SrtTransform() override;

    VelBindings::Property<glm::vec3> scale{glm::vec3(1.0f)};
    // Stored w, x, y, z; used as it is, without normalising.
    VelBindings::Property<glm::quat> rotation{glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    VelBindings::Property<glm::vec3> translation{glm::vec3(0.0f)};
};

// T(translation) x R(rotation) x S(scale): scaled first, then rotated, then translated. A function
// object, so that the local-matrix bindings can inline it.
struct UpdateLocalTransformMatrix {
    glm::mat4 operator()(const glm::vec3 &scale, const glm::quat &rotation, const glm::vec3 &translation) const;
};
inline constexpr UpdateLocalTransformMatrix update_local_transform_matrix{};

} // namespace Brisel
