#pragma once

#include <glm/vec3.hpp>

namespace tav::brisel {

// Where the top-view camera stands and looks, in world space.
struct TopViewCameraLookAtInfo {
    glm::vec3 eye{ 0.0f };
    glm::vec3 center{ 0.0f };
    glm::vec3 up{ 0.0f };

    friend bool operator==(const TopViewCameraLookAtInfo &, const TopViewCameraLookAtInfo &) = default;
};

// The top-view camera's orthographic box: left and right are left and -left, bottom and top are
// bottom and -bottom.
struct TopViewCameraProjInfo {
    float left = 0.0f;
    float bottom = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;

    friend bool operator==(const TopViewCameraProjInfo &, const TopViewCameraProjInfo &) = default;
};

// The top view looks at the middle of the main camera's depth range from the side: from a point
// swung 90 degrees about the camera's horizontal axis, at the same distance as the camera.
TopViewCameraLookAtInfo computeTopViewCameraLookAt(const glm::vec3 &position, const glm::vec3 &viewDirection,
                                                   const glm::vec3 &upVector, float nearPlane, float farPlane);

// A box wide enough for the eyes' frustums over the whole depth range (vertical field of view in
// degrees; without toe-in the eyes' spread widens it by twice the interocular distance).
TopViewCameraProjInfo computeTopViewCameraProj(float nearPlane, float farPlane, float verticalFieldOfView,
                                               float aspectRatio, float interocularDistance, bool toeIn);

} // namespace tav::brisel
