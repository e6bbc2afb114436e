#include <Brisel/core/transform.h>

#include <VelBindings/binding.h>

namespace Brisel {

namespace {

void announceTransformChange(void *transform)
{
    static_cast<Transform *>(transform)->transformChanged.emit(static_cast<Transform *>(transform));
}

} // namespace

Transform::Transform()
    : m_entityObserver(entity, this, announceTransformChange)
    , m_localMatrixObserver(localMatrix, this, announceTransformChange)
{
}

Transform::~Transform()
{
    aboutToBeDestroyed.emit(this);
}

SrtTransform::SrtTransform()
{
    localMatrix.setUpdater(
            VelBindings::makeBinding(VelBindings::makeExpression(update_local_transform_matrix, scale, rotation, translation)));
}

SrtTransform::~SrtTransform() = default;

glm::mat4 UpdateLocalTransformMatrix::operator()(const glm::vec3 &scale, const glm::quat &q,
                                                const glm::vec3 &translation) const
{
    // The product written out: T only fills column 3 and S only scales the columns of R, so
    // (T x R) x S needs no general matrix products.
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    glm::mat4 m;
    m[0] = glm::vec4(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), 0.0f) * scale.x;
    m[1] = glm::vec4(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), 0.0f) * scale.y;
    m[2] = glm::vec4(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy), 0.0f) * scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

} // namespace Brisel
