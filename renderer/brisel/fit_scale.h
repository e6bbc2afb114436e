#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tav::brisel {

// The fraction of a viewport (width, height) that content of the given size covers when it is
// fitted with its aspect ratio kept; one of the two is 1. Stretched side-by-side content wider than
// 2.5 : 1 is taken as two full-width eyes and fitted at half its width; any other content keeps its
// own aspect, however wide. Any size that is zero or not finite (a minimised window, an image that
// failed to load) gives (1, 1).
glm::vec2 computeFitScale(float viewportWidth, float viewportHeight, float contentWidth, float contentHeight,
                          bool stretchedSideBySide = false);

// How the eye distance follows the focus distance F: clamp(F × perFocusDistance, minimum, maximum).
// A fixed eye distance has perFocusDistance 0 and minimum = maximum.
struct EyeDistanceRule
{
    float perFocusDistance = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;

    float at(float focusDistance) const;
};

// How far from the centre of a box a stereo camera must stand, looking along the box's third axis
// with its focus on the centre, for the box to take at most `fill` (0 to 1) of each eye's view
// from the view's middle to each of its borders, vertically and horizontally. halfExtent is the
// box's half size along the camera's right, up and view axes. Each eye looks through a frustum
// shifted towards the other eye, so that both meet at the focus distance; the eye distance follows
// the focus by the rule. The nearest face stays at least a tenth of the box's largest half size in
// front of the camera, so that a box seen end-on still has room before the near plane.
float computeFitDistance(const glm::vec3 &halfExtent, float aspectRatio, float fieldOfView,
                         const EyeDistanceRule &eyeDistance, float fill);

} // namespace tav::brisel
