/*
 * Computes projection matrices from the lens parameters and keeps them current through bindings.
 * The two setters only write parameters; the bound expressions then recompute the matrices, and
 * each matrix that changes raises projectionChanged. The stereo lens binds a centre matrix, which
 * ignores the stereo settings, and one matrix per eye, which uses them. The compute functions are
 * static and work from their arguments alone, so whatever influences a matrix has to be listed in
 * its expression.
 */
#include <Brisel/core/camera_lens.h>

#include <Brisel/core/math_utils.h>

#include <VelBindings/binding.h>

#include <algorithm>
#include <cmath>

namespace Brisel {

AbstractLens::AbstractLens() = default;

AbstractLens::~AbstractLens() = default;

void AbstractLens::setPerspectiveProjection(float fieldOfView, float newAspectRatio, float newNearPlane,
                                            float newFarPlane)
{
    // Each set takes effect at once, so one call can raise projectionChanged several times, with
    // matrices that mix old and new parameters until the last set is done.
    projectionType.set(ProjectionType::Perspective);
    verticalFieldOfView.set(fieldOfView);
    aspectRatio.set(newAspectRatio);
    nearPlane.set(newNearPlane);
    farPlane.set(newFarPlane);
}

void AbstractLens::setOrthographicProjection(float newLeft, float newRight, float newBottom, float newTop,
                                             float newNearPlane, float newFarPlane)
{
    projectionType.set(ProjectionType::Orthographic);
    left.set(newLeft);
    right.set(newRight);
    bottom.set(newBottom);
    top.set(newTop);
    nearPlane.set(newNearPlane);
    farPlane.set(newFarPlane);
}

CameraLens::CameraLens()
{
    // From here on the matrix is bound, so setting it directly throws ReadOnlyProperty; change the
    // parameters instead.
    projectionMatrix.setUpdater(VelBindings::makeBinding(
            VelBindings::makeExpression(&CameraLens::computeProjection, verticalFieldOfView, aspectRatio, left,
                                        right, bottom, top, nearPlane, farPlane, projectionType)));
    projectionMatrix.valueChanged.connect([this](const glm::mat4 &) { projectionChanged.emit(this); });
}

CameraLens::~CameraLens()
{
    // Emitted here and not in the base destructor, because there the matrix property of this class
    // would already be gone for the listeners.
    aboutToBeDestroyed.emit(this);
}

glm::mat4 CameraLens::computeProjection(float fieldOfView, float aspectRatio, float left, float right, float bottom,
                                        float top, float nearPlane, float farPlane, ProjectionType type)
{
    if (type == ProjectionType::Orthographic)
        return MathUtils::orthographicMatrix(left, right, top, bottom, nearPlane, farPlane, true);
    return MathUtils::perspectiveMatrix(fieldOfView, aspectRatio, nearPlane, farPlane, true);
}

StereoCameraLens::StereoCameraLens()
{
    centerProjectionMatrix.setUpdater(VelBindings::makeBinding(
            VelBindings::makeExpression(&CameraLens::computeProjection, verticalFieldOfView, aspectRatio, left,
                                        right, bottom, top, nearPlane, farPlane, projectionType)));
    // The eye is a constant of each expression.
    auto eyeExpression = [this](bool leftEye) {
        return VelBindings::makeExpression(&StereoCameraLens::computeEyeProjection, verticalFieldOfView, aspectRatio,
                                           left, right, bottom, top, nearPlane, farPlane, projectionType,
                                           convergenceDistance, interocularDistance, toeIn, leftEye);
    };
    leftEyeProjectionMatrix.setUpdater(VelBindings::makeBinding(eyeExpression(true)));
    rightEyeProjectionMatrix.setUpdater(VelBindings::makeBinding(eyeExpression(false)));

    // A parameter used by all three matrices, such as nearPlane, can raise projectionChanged three
    // times for one change.
    centerProjectionMatrix.valueChanged.connect([this](const glm::mat4 &) { projectionChanged.emit(this); });
    leftEyeProjectionMatrix.valueChanged.connect([this](const glm::mat4 &) { projectionChanged.emit(this); });
    rightEyeProjectionMatrix.valueChanged.connect([this](const glm::mat4 &) { projectionChanged.emit(this); });
}

StereoCameraLens::~StereoCameraLens()
{
    aboutToBeDestroyed.emit(this);
}

glm::mat4 StereoCameraLens::computeEyeProjection(float fieldOfView, float aspectRatio, float left, float right,
                                                 float bottom, float top, float nearPlane, float farPlane,
                                                 ProjectionType type, float convergenceDistance,
                                                 float interocularDistance, bool toeIn, bool leftEye)
{
    // With toe-in the eye views themselves turn towards the convergence point, so shifting the
    // frustums as well would apply the convergence twice.
    if (toeIn) {
        return CameraLens::computeProjection(fieldOfView, aspectRatio, left, right, bottom, top, nearPlane, farPlane,
                                             type);
    }
    // Horizontal shift at the near plane; a convergence below 0.01 counts as 0.01.
    const float shift = (nearPlane / std::max(0.01f, convergenceDistance)) * (interocularDistance * 0.5f) *
                        (leftEye ? -1.0f : 1.0f);
    // Example: near plane 0.1, convergence 0.5 and interocular distance 0.06 give a shift of 0.2 *
    // 0.03 = 0.006, negative for the left eye. With 90 degrees and aspect ratio 1 the left eye
    // spans -0.094 to 0.106 and the right -0.106 to 0.094. Five times further out, at the
    // convergence distance, and with the eye offsets of 0.03 added, both cover -0.5 to 0.5.
    if (type == ProjectionType::Perspective) {
        const float k = std::tan(fieldOfView * 0.5f * MathUtils::degreesToRadians);
        const float halfHeight = k * nearPlane;
        const float halfWidth = aspectRatio * halfHeight;
        // Vertical extents passed negated: clip-space Y points down as in the mono projection.
        return MathUtils::frustumMatrix(-halfWidth - shift, halfWidth - shift, -halfHeight, halfHeight, nearPlane,
                                        farPlane, true);
    }
    // Both extents move by the same amount, so the width of the view is kept.
    return MathUtils::orthographicMatrix(left - shift, right - shift, top, bottom, nearPlane, farPlane, true);
}

} // namespace Brisel
