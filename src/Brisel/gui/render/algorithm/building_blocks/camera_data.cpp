/*
 * Builds the matrices and frustum planes of one camera view and packs the matrices for a uniform
 * buffer. computeCameraData picks the eye's view and projection, turns the projection by the
 * surface rotation and derives the remaining matrices and the planes from the result.
 * toUniformBytes then reads only the finished record, so it has to be filled first.
 */
#include <Brisel/gui/render/algorithm/building_blocks/camera_data.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/spatial/geometry.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include <cstring>
#include <numbers>

namespace Brisel::Forward::BuildingBlocks {

std::array<uint8_t, CameraBlockSize> CameraData::toUniformBytes() const
{
    std::array<uint8_t, CameraBlockSize> bytes{};
    // The order here fixes the byte offsets the shaders read: the view-projection matrix, at index
    // 4, starts at byte 4 * 64 = 256.
    const glm::mat4 *matrices[] = { &viewMatrix,           &inverseViewMatrix,           &projectionMatrix,
                                    &inverseProjectionMatrix, &viewProjectionMatrix, &inverseViewProjectionMatrix,
                                    &viewportMatrix };
    for (size_t i = 0; i < std::size(matrices); ++i)
        std::memcpy(bytes.data() + i * sizeof(glm::mat4), glm::value_ptr(*matrices[i]), sizeof(glm::mat4));
    return bytes;
}

glm::mat4 preRotationMatrix(uint32_t rotation)
{
    if (rotation < 1 || rotation > 3)
        return glm::mat4(1.0f);
    // Rotation 1 gives pi / 2 about the negative z axis, which takes the point (1, 0) to (0, -1).
    const float angle = static_cast<float>(rotation) * std::numbers::pi_v<float> / 2.0f;
    return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, -1.0f));
}

std::array<glm::vec4, 6> frustumPlanes(const glm::mat4 &viewProjection)
{
    // glm indexes columns first: row i is the i-th component of every column.
    const glm::mat4 rows = glm::transpose(viewProjection);
    const glm::vec4 &r0 = rows[0];
    const glm::vec4 &r1 = rows[1];
    const glm::vec4 &r2 = rows[2];
    const glm::vec4 &r3 = rows[3];
    // A clip-space point is inside in x when -w <= x <= w. The left plane is w + x >= 0, hence r3
    // + r0, and the right one w - x >= 0, hence r3 - r0.
    return { MathUtils::normalizePlane(r3 + r0), MathUtils::normalizePlane(r3 - r0),
             MathUtils::normalizePlane(r3 + r1), MathUtils::normalizePlane(r3 - r1),
             MathUtils::normalizePlane(r3 + r2), MathUtils::normalizePlane(r3 - r2) };
}

glm::mat4 viewportMatrix(uint32_t width, uint32_t height, float nearPlane, float farPlane)
{
    const float halfWidth = static_cast<float>(width) / 2.0f;
    const float halfHeight = static_cast<float>(height) / 2.0f;
    // The constructor takes columns, so the last vector is the translation. For a width of 800, x
    // = -1 maps to -400 + 400 = 0 and x = 1 to 800.
    return glm::mat4(glm::vec4(halfWidth, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, halfHeight, 0.0f, 0.0f),
                     glm::vec4(0.0f, 0.0f, (farPlane - nearPlane) / 2.0f, 0.0f),
                     glm::vec4(halfWidth, halfHeight, 0.0f, 1.0f));
}

void computeCameraData(const StereoCamera *camera, CameraData &record, uint32_t width, uint32_t height,
                       uint32_t rotation, Eye eye)
{
    const StereoCameraLens *lens = camera ? camera->stereoLens() : nullptr;
    if (!lens)
        return;
    glm::mat4 view;
    glm::mat4 projection;
    // An eye value outside the enumeration takes the center matrices.
    switch (eye) {
    case Eye::Left:
        view = camera->leftEyeViewMatrix.get();
        projection = lens->leftEyeProjectionMatrix.get();
        break;
    case Eye::Right:
        view = camera->rightEyeViewMatrix.get();
        projection = lens->rightEyeProjectionMatrix.get();
        break;
    case Eye::Center:
    default:
        view = camera->centerViewMatrix.get();
        projection = lens->centerProjectionMatrix.get();
        break;
    }
    // Position, direction and up vector are the camera's own and the same for every eye; only the
    // matrices depend on the eye.
    const glm::vec3 position = camera->position.get();
    const glm::vec3 direction = camera->viewDirection.get();
    record.position = glm::vec4(position, 1.0f);
    record.viewDirection = glm::vec4(direction, 0.0f);
    record.upVector = glm::vec4(camera->upVector.get(), 0.0f);
    record.viewCenter = position + direction;
    record.viewMatrix = view;
    record.inverseViewMatrix = glm::inverse(view);
    // The rotation multiplies from the left, so it acts after the projection. The inverses, the
    // view-projection matrix and the planes below start from this turned matrix and must be
    // computed after it.
    record.projectionMatrix = preRotationMatrix(rotation) * projection;
    record.inverseProjectionMatrix = glm::inverse(record.projectionMatrix);
    record.viewProjectionMatrix = record.projectionMatrix * view;
    record.inverseViewProjectionMatrix = glm::inverse(record.viewProjectionMatrix);
    record.viewportMatrix = viewportMatrix(width, height, lens->nearPlane.get(), lens->farPlane.get());
    record.frustumPlanes = frustumPlanes(record.viewProjectionMatrix);
}

} // namespace Brisel::Forward::BuildingBlocks
