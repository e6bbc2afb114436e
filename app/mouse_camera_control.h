#pragma once

#include <app/camera_control_mapping.h>

#include <glm/vec3.hpp>

#include <array>
#include <optional>
#include <vector>

namespace tav::qt {

// The action of the first mapping whose buttons together are exactly the held ones and whose
// modifiers are exactly the held ones; None without a match.
CameraAction cameraActionFor(const std::vector<CameraControlMapping> &mappings, int buttons, int modifiers);

// Whether the held buttons and modifiers pan: the first translation mapping with exactly the held
// modifiers whose buttons are all held (others may be held besides, so a pan goes on while an orbit
// button joins it).
bool pansWith(const std::vector<CameraControlMapping> &mappings, int buttons, int modifiers);

// The scale of mouse moves for the scene controller's sensitivity (1 to 10): 0.01 at 1, 1 at 5,
// 100 at 10.
float mouseSensitivityGain(float sensitivity);

// The camera's move for a pan drag of (dx, dy), in fractions of the window's width and height, with
// the camera's vertical field of view in degrees. The scene follows the pointer; at the focus plane
// a drag across the whole window height moves the view by its height there, and one across its
// width by its width, at any field of view and window shape.
glm::vec3 panOffset(const glm::vec3 &viewDirection, const glm::vec3 &upVector, float fieldOfView,
                    float focusDistance, float aspectRatio, float dx, float dy, float gain);

// The signed distance a wheel step moves the camera towards its zoom target, or nothing when the
// step would pass the limits: nearer to the scene centre than a tenth of the scene's smallest
// extent, or further than three times its largest. Also nothing for a scene without extent. A step
// in stops twice the near plane before the zoom target (the surface under the pointer), so the
// camera never enters the model; nothing once it is there.
std::optional<float> wheelStep(float distanceToCenter, const glm::vec3 &sceneSize, bool towardsScene,
                               float zoomAmountPercent, float distanceToTarget, float nearPlane);

// The flat image's view: zoom and translation in normalised device units (-1 to 1 across the window,
// y downwards).
struct ImageView
{
    float zoom = 1.0f;
    std::array<float, 2> translation{ 0.0f, 0.0f };
};

// One wheel step over the image at pointer position (x, y) in normalised device units: in by 10 % or
// out by 10 %, within 1 to 10, keeping the image point under the pointer in place. At zoom 1 the
// image is centred again. Nothing when the zoom stays as it is.
std::optional<ImageView> zoomImage(const ImageView &view, float x, float y, bool zoomIn);

} // namespace tav::qt
