/*
 * Turns the world matrix of a camera's transform into a position, two directions and view
 * matrices. A change of the world matrix first writes the three vectors, then calls the concrete
 * camera's updateViewMatrix, which reads them back. Setting one of the vectors by hand therefore
 * leaves the view matrices alone until the next update. StereoCamera also refreshes its views when
 * a stereo setting changes, after copying the setting to its lens. lookAt works from the other end
 * and writes a transform's local matrix.
 */
#include <Brisel/core/camera.h>

#include <Brisel/core/camera_lens.h>
#include <Brisel/core/transform.h>

#include <VelUtils/logging.h>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

namespace Brisel {

AbstractCamera::AbstractCamera()
    : m_transform(createComponent<Transform>())
{
    m_transform->worldMatrix.valueChanged.connect([this](const glm::mat4 &) {
        syncFromTransform();
        updateViewMatrix();
    });
}

AbstractCamera::~AbstractCamera() = default;

void AbstractCamera::syncFromTransform()
{
    glm::mat4 m = m_transform->worldMatrix.get();
    if (m == glm::mat4(1.0f))
        m = m_transform->localMatrix.get();
    // With w = 1 the origin picks up the translation; with w = 0 the directions below ignore it. A
    // pure translation by (1, 2, 3) gives that position and leaves the view direction at (0, 0,
    // -1).
    position.set(glm::vec3(m * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)));
    upVector.set(glm::vec3(m * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
    viewDirection.set(glm::vec3(m * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f)));
}

void AbstractCamera::lookAt(Entity *entity, const glm::vec3 &eye, const glm::vec3 &center, const glm::vec3 &up,
                            bool inParentSpace)
{
    Transform *transform = entity ? entity->component<Transform>() : nullptr;
    if (!transform) {
        VEL_DEFAULT_LOG_ERROR("AbstractCamera::lookAt needs an entity with a transform");
        return;
    }
    glm::vec3 localEye = eye;
    glm::vec3 direction = glm::normalize(center - eye);
    glm::vec3 localUp;
    if (inParentSpace) {
        glm::mat4 parentWorld(1.0f);
        // The search starts at the parent, since the result is a local matrix. Without such an
        // ancestor parentWorld stays the identity.
        for (Entity *ancestor = entity->parent(); ancestor != nullptr; ancestor = ancestor->parent()) {
            if (auto *parentTransform = ancestor->component<Transform>()) {
                parentWorld = parentTransform->worldMatrix.get();
                break;
            }
        }
        const glm::mat4 inverse = glm::inverse(parentWorld);
        localEye = glm::vec3(inverse * glm::vec4(eye, 1.0f));
        direction = glm::vec3(inverse * glm::vec4(direction, 0.0f));
        localUp = glm::normalize(glm::vec3(inverse * glm::vec4(up, 0.0f)));
    } else {
        localUp = glm::normalize(up);
    }
    // Turns -Z onto the direction, the same axis syncFromTransform reads as the view direction.
    // The up vector must not be parallel to it.
    const glm::quat rotation = glm::quatLookAtRH(direction, localUp);
    transform->localMatrix.set(update_local_transform_matrix(glm::vec3(1.0f), rotation, localEye));
}

Camera::Camera()
    : m_lens(createComponent<CameraLens>())
{
}

Camera::~Camera() = default;

void Camera::updateViewMatrix()
{
    const glm::vec3 eye = position.get();
    viewMatrix.set(glm::lookAtRH(eye, eye + viewDirection.get(), upVector.get()));
}

StereoCamera::StereoCamera()
    : m_lens(createComponent<StereoCameraLens>())
{
    // The lens starts from the camera's settings, so the eye frustums match the eye views from the
    // first frame on.
    m_lens->convergenceDistance.set(convergenceDistance.get());
    m_lens->interocularDistance.set(interocularDistance.get());
    m_lens->toeIn.set(toeIn.get());

    convergenceDistance.valueChanged.connect([this](float value) {
        m_lens->convergenceDistance.set(value);
        updateViewMatrix();
    });
    interocularDistance.valueChanged.connect([this](float value) {
        m_lens->interocularDistance.set(value);
        updateViewMatrix();
    });
    toeIn.valueChanged.connect([this](bool value) {
        m_lens->toeIn.set(value);
        updateViewMatrix();
    });
}

StereoCamera::~StereoCamera() = default;

void StereoCamera::updateViewMatrix()
{
    const glm::vec3 eye = position.get();
    const glm::vec3 direction = viewDirection.get();
    const glm::vec3 up = upVector.get();
    // Looking along -Z with up +Y and a distance of 0.06, this is (0.03, 0, 0): the left eye moves
    // by -0.03 in x, the right by +0.03.
    const glm::vec3 offset = glm::normalize(glm::cross(direction, up)) * (interocularDistance.get() * 0.5f);
    const glm::vec3 target = eye + direction * convergenceDistance.get();
    centerViewMatrix.set(glm::lookAtRH(eye, target, up));
    if (toeIn.get()) {
        leftEyeViewMatrix.set(glm::lookAtRH(eye - offset, target, up));
        rightEyeViewMatrix.set(glm::lookAtRH(eye + offset, target, up));
    } else {
        // Moving the target along with the eye keeps the viewing axes parallel; convergence then
        // comes from the lens's shifted frustums.
        leftEyeViewMatrix.set(glm::lookAtRH(eye - offset, target - offset, up));
        rightEyeViewMatrix.set(glm::lookAtRH(eye + offset, target + offset, up));
    }
}

} // namespace Brisel
