#include "fit_scale.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tav::brisel {

glm::vec2 computeFitScale(float viewportWidth, float viewportHeight, float contentWidth, float contentHeight,
                          bool stretchedSideBySide)
{
    for (const float size : { viewportWidth, viewportHeight, contentWidth, contentHeight }) {
        if (size == 0.0f || !std::isfinite(size))
            return glm::vec2(1.0f);
    }
    float ratio = contentWidth / contentHeight;
    if (stretchedSideBySide && ratio > 2.5f)
        ratio = contentWidth * 0.5f / contentHeight;
    float fittedWidth = ratio * viewportHeight;
    float fittedHeight = viewportHeight;
    if (fittedWidth > viewportWidth) {
        fittedWidth = viewportWidth;
        fittedHeight = viewportWidth / ratio;
    }
    if (fittedHeight > viewportHeight) {
        fittedHeight = viewportHeight;
        fittedWidth = ratio * viewportHeight;
    }
    return { fittedWidth / viewportWidth, fittedHeight / viewportHeight };
}

float EyeDistanceRule::at(float focusDistance) const
{
    return std::clamp(focusDistance * perFocusDistance, minimum, maximum);
}

namespace {

constexpr float radiansPerDegree = 0.017453292f;

// Whether the box's near edges, the widest on screen, lie inside both eyes' frustums at distance
// d. An eye at half the eye distance e / 2 beside the middle, with its frustum shifted so that both
// meet at the focus distance d, sees a point at depth z moved sideways by e / 2 × |1 - z / d|
// against the middle view.
bool fitsHorizontally(const glm::vec3 &halfExtent, float halfWidthPerDistance, const EyeDistanceRule &eyeDistance,
                      float d)
{
    const float nearest = d - halfExtent.z;
    const float eyeShift = 0.5f * eyeDistance.at(d) * halfExtent.z / d;
    return halfExtent.x + eyeShift <= halfWidthPerDistance * nearest;
}

} // namespace

float computeFitDistance(const glm::vec3 &halfExtent, float aspectRatio, float fieldOfView,
                         const EyeDistanceRule &eyeDistance, float fill)
{
    const float halfHeightPerDistance = fill * std::tan(0.5f * fieldOfView * radiansPerDegree);
    const float halfWidthPerDistance = halfHeightPerDistance * aspectRatio;
    const float largest = std::max({ halfExtent.x, halfExtent.y, halfExtent.z });
    // The middle view alone: the near face's corners on the frustum's borders.
    float low = halfExtent.z
            + std::max({ halfExtent.y / halfHeightPerDistance, halfExtent.x / halfWidthPerDistance, 0.1f * largest });
    if (fitsHorizontally(halfExtent, halfWidthPerDistance, eyeDistance, low))
        return low;
    // The eyes' shift shrinks as the camera moves back: double until it fits, then halve the gap.
    // A field of view of no width never fits; the doubling stops short of infinity.
    float high = 2.0f * low;
    for (int doubling = 0; doubling < 64 && !fitsHorizontally(halfExtent, halfWidthPerDistance, eyeDistance, high);
         ++doubling)
        high *= 2.0f;
    for (int step = 0; step < 40; ++step) {
        const float middle = 0.5f * (low + high);
        if (fitsHorizontally(halfExtent, halfWidthPerDistance, eyeDistance, middle))
            high = middle;
        else
            low = middle;
    }
    return high;
}

} // namespace tav::brisel
