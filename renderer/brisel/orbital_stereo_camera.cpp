#include "stereo_camera.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>
#include <limits>

namespace tav {

namespace {

bool isFinite(const glm::vec3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Below this squared length a vector is too short to normalise into a finite direction.
constexpr float shortestSquaredLength = std::numeric_limits<float>::min();

} // namespace

OrbitalStereoCamera::OrbitalStereoCamera() = default;

OrbitalStereoCamera::~OrbitalStereoCamera() = default;

bool OrbitalStereoCamera::orbit(float yaw, float pitch)
{
    const glm::vec3 center = orbitCenter.get();
    const glm::vec3 oldUp = upVector.get();

    glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), -yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    // With the up vector along the view direction there is no horizontal axis to pitch about;
    // the yaw still applies.
    const glm::vec3 pitchAxis = glm::cross(oldUp, viewDirection.get());
    if (glm::dot(pitchAxis, pitchAxis) >= shortestSquaredLength)
        rotation = glm::rotate(rotation, pitch, pitchAxis);
    const glm::mat4 transform = glm::translate(glm::mat4(1.0f), center) * rotation * glm::translate(glm::mat4(1.0f), -center);

    const glm::vec3 newPosition = glm::vec3(transform * glm::vec4(position.get(), 1.0f));
    const glm::vec3 newFocus = glm::vec3(transform * glm::vec4(focusPoint.get(), 1.0f));
    const glm::vec3 newUp = glm::vec3(transform * glm::vec4(oldUp, 0.0f));
    // Non-finite angles or a camera far out of range must not leave NaNs behind in the camera.
    if (!isFinite(newPosition) || !isFinite(newFocus) || !isFinite(newUp))
        return false;

    position.set(newPosition);
    // The rotation keeps the up vector's length; it is stored as it comes out.
    upVector.set(newUp);
    setViewDirection(newFocus - newPosition);
    return glm::dot(oldUp, newUp) < 0.0f;
}

void OrbitalStereoCamera::zoom(float distance)
{
    const glm::vec3 towardsTarget = zoomTarget.get() - position.get();
    // At the target itself there is no direction to move in.
    if (glm::dot(towardsTarget, towardsTarget) < shortestSquaredLength)
        return;
    const glm::vec3 newPosition = position.get() + towardsTarget / glm::length(towardsTarget) * distance;
    if (!isFinite(newPosition))
        return;
    position.set(newPosition);
}

} // namespace tav
