#pragma once

#include <Brisel/core/camera_lens.h>
#include <Brisel/core/entity.h>

#include <VelBindings/property.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Brisel {

class Transform;

// A camera is an entity carrying a plain transform and a lens. Its position and directions follow
// the transform's world matrix, and its view matrices follow them.
class AbstractCamera : public Entity
{
public:
    ~AbstractCamera() override;

    virtual bool isStereo() const = 0;
    virtual AbstractLens *lens() const = 0;
    virtual void updateViewMatrix() = 0;

    Transform *transform() const { return m_transform; }

    // Position, up vector and view direction from the transform's world matrix (its local matrix
    // while the world matrix is still the identity). The directions are not normalised.
    void syncFromTransform();

    // Sets the local matrix of the entity's transform so that it sits at eye and looks at center.
    // With inParentSpace the arguments are world coordinates, brought into the space of the nearest
    // ancestor with a transform. The transform's local matrix must not be bound.
    static void lookAt(Entity *entity, const glm::vec3 &eye, const glm::vec3 &center, const glm::vec3 &up,
                       bool inParentSpace);

    VelBindings::Property<glm::vec3> position{glm::vec3(0.0f)};
    VelBindings::Property<glm::vec3> viewDirection{glm::vec3(0.0f)};
    VelBindings::Property<glm::vec3> upVector{glm::vec3(0.0f)};

protected:
    AbstractCamera();

private:
    Transform *m_transform = nullptr;
};

class Camera : public AbstractCamera
{
public:
    Camera();
    ~Camera() override;

    bool isStereo() const override { return false; }
    CameraLens *lens() const override { return m_lens; }
    void updateViewMatrix() override;

    VelBindings::Property<glm::mat4> viewMatrix{glm::mat4(1.0f)};

private:
    CameraLens *m_lens = nullptr;
};

// A camera for two eyes, interocularDistance apart along the camera's right-hand side, converging
// at convergenceDistance. It forwards its stereo settings to its stereo lens.
class StereoCamera : public AbstractCamera
{
public:
    StereoCamera();
    ~StereoCamera() override;

    bool isStereo() const override { return true; }
    StereoCameraLens *lens() const override { return stereoLens(); }
    StereoCameraLens *stereoLens() const { return m_lens; }
    void updateViewMatrix() override;

    VelBindings::Property<float> convergenceDistance{0.5f};
    // Negative: the eyes change sides.
    VelBindings::Property<float> interocularDistance{0.0f};
    VelBindings::Property<bool> toeIn{false};
    VelBindings::Property<glm::mat4> leftEyeViewMatrix{glm::mat4(1.0f)};
    VelBindings::Property<glm::mat4> rightEyeViewMatrix{glm::mat4(1.0f)};
    VelBindings::Property<glm::mat4> centerViewMatrix{glm::mat4(1.0f)};

private:
    StereoCameraLens *m_lens = nullptr;
};

} // namespace Brisel
