#pragma once

#include <VelBindings/property.h>
#include <VelBindings/signal.h>

#include <glm/vec3.hpp>

namespace tav {

// The program's model of the stereo camera: bindable properties and two notifications, one for
// changes that move the view, one for changes that alter the projection. It renders nothing; the
// renderer copies it into the scene's camera whenever it notifies.
//
// focusPoint and horizontalFov follow their inputs through bindings and are read-only. A user that
// changes several properties as one step sets both blocked flags, writes, clears the flags and
// emits viewChanged once itself; the flags silence only the two notifications, never the
// properties' own signals.
class StereoCamera
{
public:
    enum class Mode : int {
        ToeIn = 0, // both eyes turned towards the focus point
        AsymmetricFrustum = 1, // parallel eyes with off-axis frustums
    };

    StereoCamera();
    virtual ~StereoCamera();
    StereoCamera(const StereoCamera &) = delete;
    StereoCamera &operator=(const StereoCamera &) = delete;

    // Both ignore vectors that have no direction (zero, or not finite once normalised); others
    // are stored normalised.
    void setViewDirection(const glm::vec3 &direction);
    void setUpVector(const glm::vec3 &up);

    // Degrees, from the vertical field of view in degrees and the width / height ratio.
    static float computeHorizontalFov(float fov, float aspectRatio);
    static glm::vec3 computeFocusPoint(const glm::vec3 &position, const glm::vec3 &viewDirection, float focusDistance);

    VelBindings::Property<glm::vec3> viewDirection{ glm::vec3(0.0f, 0.0f, 1.0f) };
    VelBindings::Property<glm::vec3> upVector{ glm::vec3(0.0f, 1.0f, 0.0f) };
    VelBindings::Property<glm::vec3> position{ glm::vec3(0.0f) };
    VelBindings::Property<glm::vec3> zoomTarget{ glm::vec3(0.0f) };
    VelBindings::Property<glm::vec3> focusPoint;
    VelBindings::Property<float> fov{ 45.0f }; // vertical, degrees
    VelBindings::Property<float> horizontalFov;
    VelBindings::Property<float> eyeDistance{ 0.06f };
    VelBindings::Property<float> focusDistance{ 10.0f };
    VelBindings::Property<bool> flipped{ false }; // the eyes swapped
    VelBindings::Property<float> nearPlane{ 0.1f };
    VelBindings::Property<float> farPlane{ 1000.0f };
    VelBindings::Property<float> aspectRatio{ 1.0f };
    VelBindings::Property<Mode> mode{ Mode::AsymmetricFrustum };

    VelBindings::Signal<StereoCamera *> viewChanged;
    VelBindings::Signal<StereoCamera *> projectionChanged;
    VelBindings::Property<bool> viewChangedBlocked{ false };
    VelBindings::Property<bool> projectionChangedBlocked{ false };

private:
    void notifyView();
    void notifyProjection();
};

// A stereo camera that orbits about a centre and moves towards a target, as the mouse drives it.
class OrbitalStereoCamera : public StereoCamera
{
public:
    OrbitalStereoCamera();
    ~OrbitalStereoCamera() override;

    // Rotates the camera about orbitCenter: by yaw (radians) about the world's Y axis and by
    // pitch about the camera's horizontal axis. Returns true when the up vector turned over.
    bool orbit(float yaw, float pitch);
    // Moves the camera towards zoomTarget by distance (away from it when negative).
    void zoom(float distance);

    VelBindings::Property<glm::vec3> orbitCenter{ glm::vec3(0.0f) };
};

} // namespace tav
