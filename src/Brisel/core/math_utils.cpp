#include <Brisel/core/math_utils.h>

#include <glm/matrix.hpp>

#include <cmath>
#include <limits>

namespace Brisel::MathUtils {

namespace {

constexpr float wEpsilon = std::numeric_limits<float>::epsilon();

} // namespace

glm::mat4 orthographicMatrix(float left, float right, float top, float bottom, float nearPlane, float farPlane,
                             bool rightHanded)
{
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[2][2] = (rightHanded ? -1.0f : 1.0f) / (farPlane - nearPlane);
    m[3][0] = -(right + left) / (right - left);
    m[3][1] = -(top + bottom) / (top - bottom);
    m[3][2] = -nearPlane / (farPlane - nearPlane);
    m[3][3] = 1.0f;
    return m;
}

glm::mat4 frustumMatrix(float left, float right, float top, float bottom, float nearPlane, float farPlane,
                        bool rightHanded)
{
    const float sign = rightHanded ? 1.0f : -1.0f;
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f * nearPlane / (right - left);
    m[1][1] = 2.0f * nearPlane / (top - bottom);
    m[2][0] = sign * (right + left) / (right - left);
    m[2][1] = sign * (top + bottom) / (top - bottom);
    m[2][2] = -sign * farPlane / (farPlane - nearPlane);
    m[2][3] = -sign;
    m[3][2] = -farPlane * nearPlane / (farPlane - nearPlane);
    return m;
}

glm::mat4 perspectiveMatrix(float fieldOfViewDegrees, float aspectRatio, float nearPlane, float farPlane,
                            bool rightHanded)
{
    const float k = std::tan(fieldOfViewDegrees * 0.5f * degreesToRadians);
    const float sign = rightHanded ? 1.0f : -1.0f;
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / (aspectRatio * k);
    m[1][1] = -sign / k;
    m[2][2] = -sign * farPlane / (farPlane - nearPlane);
    m[2][3] = -sign;
    m[3][2] = -nearPlane * farPlane / (farPlane - nearPlane);
    return m;
}

glm::vec3 project(const glm::vec3 &point, const glm::mat4 &model, const glm::mat4 &projection,
                  const glm::vec4 &viewport)
{
    glm::vec4 c = projection * (model * glm::vec4(point, 1.0f));
    if (std::abs(c.w) > wEpsilon) {
        c.x /= c.w;
        c.y /= c.w;
        c.z /= c.w;
    }
    return {viewport.x + (c.x * 0.5f + 0.5f) * viewport.z, viewport.y + (c.y * 0.5f + 0.5f) * viewport.w, c.z};
}

glm::vec3 unproject(const glm::vec3 &window, const glm::mat4 &model, const glm::mat4 &projection,
                    const glm::vec4 &viewport)
{
    const glm::mat4 inverse = glm::inverse(projection * model);
    const glm::vec4 normalized((window.x - viewport.x) / viewport.z * 2.0f - 1.0f,
                               (window.y - viewport.y) / viewport.w * 2.0f - 1.0f, window.z, 1.0f);
    glm::vec4 c = inverse * normalized;
    if (std::abs(c.w) > wEpsilon) {
        c.x /= c.w;
        c.y /= c.w;
        c.z /= c.w;
    }
    return {c.x, c.y, c.z};
}

glm::mat3 inverseTranspose3x3(const glm::mat3 &m)
{
    const float determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                              m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                              m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    glm::mat3 out;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / determinant;
    out[0][1] = -(m[1][0] * m[2][2] - m[1][2] * m[2][0]) / determinant;
    out[0][2] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / determinant;
    out[1][0] = -(m[0][1] * m[2][2] - m[0][2] * m[2][1]) / determinant;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / determinant;
    out[1][2] = -(m[0][0] * m[2][1] - m[0][1] * m[2][0]) / determinant;
    out[2][0] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / determinant;
    out[2][1] = -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) / determinant;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / determinant;
    return out;
}

glm::mat3 inverseTransposeOfUpper3x3(const glm::mat4 &m)
{
    return inverseTranspose3x3(glm::mat3(m));
}

} // namespace Brisel::MathUtils
