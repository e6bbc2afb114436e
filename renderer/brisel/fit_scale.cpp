#include "fit_scale.h"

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

} // namespace tav::brisel
