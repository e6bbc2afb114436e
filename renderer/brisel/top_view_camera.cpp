/*
 * Derives a second camera from the main one by plain arithmetic, without state: one function gives
 * its position and orientation, the other its orthographic box.
 */
#include "top_view_camera.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>

namespace tav::brisel {

// viewDirection must have unit length and not be parallel to upVector. From the origin along -z
// with up +y, near 1 and far 11, the centre is (0, 0, -6), the eye (0, 6, -6) and up (0, 0, -1).
TopViewCameraLookAtInfo computeTopViewCameraLookAt(const glm::vec3 &position, const glm::vec3 &viewDirection,
                                                   const glm::vec3 &upVector, float nearPlane, float farPlane)
{
    const glm::vec3 axis = glm::normalize(glm::cross(upVector, viewDirection));
    const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 1.5707964f, axis);
    const float middleDistance = nearPlane + (farPlane - nearPlane) * 0.5f;
    const glm::vec3 center = position + viewDirection * middleDistance;
    const glm::vec3 eye = center - glm::vec3(rotation * glm::vec4(center - position, 0.0f));
    const glm::vec3 up = glm::normalize(glm::vec3(rotation * glm::vec4(upVector, 0.0f)));
    return { eye, center, up };
}

TopViewCameraProjInfo computeTopViewCameraProj(float nearPlane, float farPlane, float verticalFieldOfView,
                                               float aspectRatio, float interocularDistance, bool toeIn)
{
    const float halfHorizontalAngle = std::atan(std::tan(verticalFieldOfView * 0.017453292f * 0.5f) * aspectRatio);
    const float depth = farPlane - nearPlane;
    // At 90 degrees, aspect 1, depth 10 and 0.06 between the eyes, this gives 10.12 without
    // toe-in; at narrow angles half the depth wins below.
    const float spread = std::tan(halfHorizontalAngle) * depth + (toeIn ? 0.0f : 2.0f * std::abs(interocularDistance));
    const float halfWidth = std::max(depth * 0.5f, spread);
    // The box keeps this orientation (bottom positive): the top view is drawn with it as it is.
    return { -halfWidth, halfWidth * aspectRatio, nearPlane, farPlane * 3.0f };
}

} // namespace tav::brisel
