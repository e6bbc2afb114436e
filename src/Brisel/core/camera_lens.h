#pragma once

#include <Brisel/core/component.h>

#include <VelBindings/property.h>
#include <VelBindings/signal.h>

#include <glm/mat4x4.hpp>

namespace Brisel {

// The projection parameters of a camera. The lens kinds publish their projection matrices as bound
// properties, so every parameter change recomputes them at once.
class AbstractLens : public Component
{
public:
    enum class ProjectionType : uint32_t {
        Perspective = 0,
        Orthographic = 1,
    };

    ~AbstractLens() override;

    virtual bool isStereo() const = 0;

    // Each parameter is set through its property in the order of the arguments; the first bound one
    // throws VelBindings::ReadOnlyProperty and the ones before it keep their new values.
    void setPerspectiveProjection(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    void setOrthographicProjection(float left, float right, float bottom, float top, float nearPlane,
                                   float farPlane);

    VelBindings::Property<float> nearPlane{0.1f};
    VelBindings::Property<float> farPlane{1000.0f};
    VelBindings::Property<ProjectionType> projectionType{ProjectionType::Perspective};
    VelBindings::Property<float> verticalFieldOfView{25.0f}; // degrees
    VelBindings::Property<float> aspectRatio{1.0f}; // width / height
    VelBindings::Property<float> left{-0.5f};
    VelBindings::Property<float> right{0.5f};
    VelBindings::Property<float> bottom{-0.5f};
    VelBindings::Property<float> top{0.5f};

    // Emitted first by the destructor of each lens kind.
    VelBindings::Signal<AbstractLens *> aboutToBeDestroyed;
    // Emitted once for every projection matrix that changed value.
    VelBindings::Signal<AbstractLens *> projectionChanged;

protected:
    AbstractLens();
};

class CameraLens : public AbstractLens
{
public:
    CameraLens();
    ~CameraLens() override;

    bool isStereo() const override { return false; }

    // Orthographic from the four extents, else perspective from field of view and aspect ratio;
    // always right-handed.
    static glm::mat4 computeProjection(float fieldOfView, float aspectRatio, float left, float right, float bottom,
                                       float top, float nearPlane, float farPlane, ProjectionType type);

    VelBindings::Property<glm::mat4> projectionMatrix;
};

// A lens for two eyes. Without toe-in the eye frustums are shifted sideways (off-axis) so that they
// meet in the plane at the convergence distance; with toe-in both eyes use the centre projection.
class StereoCameraLens : public AbstractLens
{
public:
    StereoCameraLens();
    ~StereoCameraLens() override;

    bool isStereo() const override { return true; }

    static glm::mat4 computeEyeProjection(float fieldOfView, float aspectRatio, float left, float right,
                                          float bottom, float top, float nearPlane, float farPlane,
                                          ProjectionType type, float convergenceDistance,
                                          float interocularDistance, bool toeIn, bool leftEye);

    VelBindings::Property<float> convergenceDistance{0.0f};
    VelBindings::Property<float> interocularDistance{0.0f};
    VelBindings::Property<bool> toeIn{false};
    VelBindings::Property<glm::mat4> centerProjectionMatrix;
    VelBindings::Property<glm::mat4> leftEyeProjectionMatrix;
    VelBindings::Property<glm::mat4> rightEyeProjectionMatrix;
};

} // namespace Brisel
