#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>

namespace Brisel {
class StereoCamera;
}

namespace Brisel::Forward::BuildingBlocks {

// The camera block of one eye as the shaders see it: seven column-major matrices.
inline constexpr uint32_t CameraBlockSize = 7 * 64;

// One view of the stereo camera, as drawn into one layer of the stereo target: what the camera block
// of the shaders holds, and what culling and ordering on the CPU need besides.
struct CameraData {
    glm::vec4 position{ 0.0f }; // w 1
    glm::vec4 viewDirection{ 0.0f }; // w 0
    glm::vec4 upVector{ 0.0f }; // w 0
    glm::vec3 viewCenter{ 0.0f };
    glm::mat4 viewMatrix{ 1.0f };
    glm::mat4 inverseViewMatrix{ 1.0f };
    // The eye's projection turned by the target's rotation.
    glm::mat4 projectionMatrix{ 1.0f };
    glm::mat4 inverseProjectionMatrix{ 1.0f };
    glm::mat4 viewProjectionMatrix{ 1.0f };
    glm::mat4 inverseViewProjectionMatrix{ 1.0f };
    // Normalised device coordinates to the target's pixels and depth range.
    glm::mat4 viewportMatrix{ 1.0f };
    // Left, right, bottom, top, near, far; normals point inwards and have unit length, so that a
    // point's signed distance is dot(plane.xyz, point) + plane.w.
    std::array<glm::vec4, 6> frustumPlanes{};

    // The seven matrices in member order: the camera block of one eye.
    std::array<uint8_t, CameraBlockSize> toUniformBytes() const;
};

enum class Eye : uint32_t {
    Left = 0,
    Right = 1,
    Center = 2,
};

// The rotation a target's surface applies, as quarter turns about the axis (0, 0, -1): 1 a quarter,
// 2 a half, 3 three quarters; anything else none.
glm::mat4 preRotationMatrix(uint32_t rotation);

// The planes of the frustum of a view-projection matrix, in CameraData's order.
std::array<glm::vec4, 6> frustumPlanes(const glm::mat4 &viewProjection);

// The viewport matrix of a width x height target whose depth runs from nearPlane to farPlane.
glm::mat4 viewportMatrix(uint32_t width, uint32_t height, float nearPlane, float farPlane);

// Fills record for one eye of camera, for a target of that extent and rotation. A null camera, or one
// without a stereo lens, leaves the record as it was.
void computeCameraData(const StereoCamera *camera, CameraData &record, uint32_t width, uint32_t height,
                       uint32_t rotation, Eye eye);

} // namespace Brisel::Forward::BuildingBlocks
