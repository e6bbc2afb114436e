/*
 * The constructor binds the two derived properties to their inputs and routes changes of the
 * others into viewChanged, projectionChanged or both, the view first. The setters filter through
 * directionOf, so a vector without direction leaves the old value in place and notifies nobody.
 */
#include "stereo_camera.h"

#include <VelBindings/binding.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <optional>

namespace tav {

namespace {

constexpr float degreesToRadians = 0.017453292f;
constexpr float radiansToDegrees = 57.29578f;

// The unit vector along v, or nothing when v has no usable direction (zero, too small to
// normalise, or not finite).
std::optional<glm::vec3> directionOf(const glm::vec3 &v)
{
    if (v == glm::vec3(0.0f))
        return std::nullopt;
    const glm::vec3 unit = glm::normalize(v);
    // With (1e-30, 0, 0) the squared length underflows to 0, and normalising gives infinity and
    // NaN.
    if (!std::isfinite(unit.x) || !std::isfinite(unit.y) || !std::isfinite(unit.z))
        return std::nullopt;
    return unit;
}

} // namespace

StereoCamera::StereoCamera()
{
    horizontalFov.setUpdater(VelBindings::makeBinding(&StereoCamera::computeHorizontalFov, fov, aspectRatio));
    focusPoint.setUpdater(
            VelBindings::makeBinding(&StereoCamera::computeFocusPoint, position, viewDirection, focusDistance));

    const auto view = [this] { notifyView(); };
    const auto projection = [this] { notifyProjection(); };
    const auto viewAndProjection = [this] {
        notifyView();
        notifyProjection();
    };
    // zoomTarget is not connected, so changing it raises neither notification.
    viewDirection.valueChanged.connect(viewAndProjection);
    upVector.valueChanged.connect(view);
    position.valueChanged.connect(view);
    fov.valueChanged.connect(projection);
    eyeDistance.valueChanged.connect(viewAndProjection);
    focusDistance.valueChanged.connect(viewAndProjection);
    flipped.valueChanged.connect(viewAndProjection);
    nearPlane.valueChanged.connect(projection);
    farPlane.valueChanged.connect(projection);
    aspectRatio.valueChanged.connect(projection);
    mode.valueChanged.connect(viewAndProjection);
}

StereoCamera::~StereoCamera() = default;

void StereoCamera::setViewDirection(const glm::vec3 &direction)
{
    if (const auto unit = directionOf(direction))
        viewDirection.set(*unit);
}

void StereoCamera::setUpVector(const glm::vec3 &up)
{
    if (const auto unit = directionOf(up))
        upVector.set(*unit);
}

float StereoCamera::computeHorizontalFov(float fov, float aspectRatio)
{
    // Half the angle becomes a half-height at distance 1, is scaled to a half-width and turned
    // back into an angle: 90 degrees at ratio 2 gives 2 * atan(2), about 126.9, not 180.
    return 2.0f * std::atan(std::tan(fov * 0.5f * degreesToRadians) * aspectRatio) * radiansToDegrees;
}

glm::vec3 StereoCamera::computeFocusPoint(const glm::vec3 &position, const glm::vec3 &viewDirection,
                                          float focusDistance)
{
    // focusDistance is a length in world units only while viewDirection is a unit vector, as
    // setViewDirection stores it.
    return position + viewDirection * focusDistance;
}

void StereoCamera::notifyView()
{
    // A change made while blocked is dropped, not queued: clearing the flag emits nothing by
    // itself.
    if (!viewChangedBlocked.get())
        viewChanged.emit(this);
}

void StereoCamera::notifyProjection()
{
    if (!projectionChangedBlocked.get())
        projectionChanged.emit(this);
}

} // namespace tav
