#pragma once

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// Matrix helpers of the scene core. Conventions: column-major matrices (m[c][r]), column vectors,
// right-handed view space looking along -Z, clip depth 0 (near) to 1 (far).
namespace Brisel::MathUtils {

// Degrees to radians as the 32-bit float every field of view goes through.
inline constexpr float degreesToRadians = 0.017453292f;

// Orthographic projection; note the vertical extents come top before bottom.
glm::mat4 orthographicMatrix(float left, float right, float top, float bottom, float nearPlane, float farPlane,
                             bool rightHanded);
// Off-axis perspective projection; vertical extents top before bottom as above.
glm::mat4 frustumMatrix(float left, float right, float top, float bottom, float nearPlane, float farPlane,
                        bool rightHanded);
// Symmetric perspective projection with the Y axis pointing down in clip space (negative m[1][1]
// for the right-handed form).
glm::mat4 perspectiveMatrix(float fieldOfViewDegrees, float aspectRatio, float nearPlane, float farPlane,
                            bool rightHanded);

// Object to window coordinates; viewport is (x, y, width, height); depth stays in 0..1.
glm::vec3 project(const glm::vec3 &point, const glm::mat4 &model, const glm::mat4 &projection,
                  const glm::vec4 &viewport);
// Window coordinates (x, y, depth 0..1) back to object space.
glm::vec3 unproject(const glm::vec3 &window, const glm::mat4 &model, const glm::mat4 &projection,
                    const glm::vec4 &viewport);

// Transpose of the inverse (cofactors over the determinant): the matrix that transforms normals.
// A singular matrix yields non-finite values.
glm::mat3 inverseTranspose3x3(const glm::mat3 &m);
glm::mat3 inverseTransposeOfUpper3x3(const glm::mat4 &m);

} // namespace Brisel::MathUtils
