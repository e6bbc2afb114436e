#include "mouse_camera_control.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace tav::qt {

namespace {

constexpr float radiansPerDegree = 0.017453292f;
// How close, in near planes, a wheel step brings the camera to the point under the pointer.
constexpr float nearestToTarget = 2.0f;

int heldTogether(const CameraControlMapping &mapping)
{
    int buttons = 0;
    for (const int button : mapping.buttons)
        buttons |= button;
    return buttons;
}

} // namespace

CameraAction cameraActionFor(const std::vector<CameraControlMapping> &mappings, int buttons, int modifiers)
{
    for (const CameraControlMapping &mapping : mappings) {
        if (heldTogether(mapping) == buttons && mapping.modifiers == modifiers)
            return mapping.action;
    }
    return CameraAction::None;
}

bool pansWith(const std::vector<CameraControlMapping> &mappings, int buttons, int modifiers)
{
    return std::any_of(mappings.begin(), mappings.end(), [&](const CameraControlMapping &mapping) {
        return mapping.action == CameraAction::Translation && mapping.modifiers == modifiers
                && (heldTogether(mapping) & ~buttons) == 0;
    });
}

float mouseSensitivityGain(float sensitivity)
{
    if (sensitivity <= 5.0f)
        return std::pow(10.0f, (sensitivity - 1.0f) * 0.5f) * 0.01f;
    return std::pow(10.0f, (sensitivity - 5.0f) / 2.5f);
}

glm::vec3 panOffset(const glm::vec3 &viewDirection, const glm::vec3 &upVector, float fieldOfView,
                    float focusDistance, float aspectRatio, float dx, float dy, float gain)
{
    // The view's height at unit distance. The tangent of the whole angle would grow without bound at
    // 90 degrees and turn the pan around beyond it.
    const float heightPerDistance = 2.0f * std::tan(0.5f * fieldOfView * radiansPerDegree);
    // dx is a fraction of the view's width, which is aspectRatio times its height, so the same
    // pointer distance moves the view as far across as up.
    const float horizontal = heightPerDistance * aspectRatio * focusDistance * dx * gain;
    const float vertical = heightPerDistance * focusDistance * -dy * gain;
    const glm::vec3 right = glm::normalize(glm::cross(viewDirection, upVector));
    return -(right * horizontal + upVector * vertical);
}

std::optional<float> wheelStep(float distanceToCenter, const glm::vec3 &sceneSize, bool towardsScene,
                               float zoomAmountPercent, float distanceToTarget, float nearPlane)
{
    const float largest = std::max({ sceneSize.x, sceneSize.y, sceneSize.z });
    const float smallest = std::min({ sceneSize.x, sceneSize.y, sceneSize.z });
    // Before any model, or after one failed to load, there is no scale to step by.
    if (!(largest > 0.0f))
        return std::nullopt;
    // Steps grow up to e times as the camera comes closer to the centre than the scene's size.
    const float growth = std::exp(std::clamp(distanceToCenter / largest, 0.0f, 1.0f) - 1.0f);
    const float step = zoomAmountPercent / 100.0f * distanceToCenter * (towardsScene ? 1.0f : -1.0f);
    const float remaining = std::abs(distanceToCenter - step);
    if (towardsScene ? remaining < 0.1f * smallest : remaining > 3.0f * largest)
        return std::nullopt;
    if (!towardsScene)
        return step / growth;
    // The surface under the pointer stays in front of the camera, beyond the near plane, however
    // large the scene's centre lets the step be.
    const float room = distanceToTarget - nearestToTarget * nearPlane;
    if (!(room > 0.0f))
        return std::nullopt;
    return std::min(step / growth, room);
}

std::optional<ImageView> zoomImage(const ImageView &view, float x, float y, bool zoomIn)
{
    const float zoom = std::clamp(view.zoom * (zoomIn ? 1.1f : 0.9f), 0.1f, 10.0f);
    if (zoom == view.zoom)
        return std::nullopt;
    if (zoom <= 1.0f)
        return ImageView{};
    // The image point under the pointer, which stays there.
    const float u = (x - view.translation[0]) / view.zoom;
    const float v = (y - view.translation[1]) / view.zoom;
    return ImageView{ zoom, { x - zoom * u, y - zoom * v } };
}

} // namespace tav::qt
