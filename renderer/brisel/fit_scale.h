#pragma once

#include <glm/vec2.hpp>

namespace tav::brisel {

// The fraction of a viewport (width, height) that content of the given size covers when it is
// fitted with its aspect ratio kept; one of the two is 1. Content wider than 2.5 : 1 is taken as
// two full-width eyes side by side and fitted at half its width. Any size that is zero or not
// finite (a minimised window, an image that failed to load) gives (1, 1).
glm::vec2 computeFitScale(float viewportWidth, float viewportHeight, float contentWidth, float contentHeight);

} // namespace tav::brisel
