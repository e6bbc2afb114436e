#pragma once

#include <glm/vec2.hpp>

namespace tav::brisel {

// The fraction of a viewport (width, height) that content of the given size covers when it is
// fitted with its aspect ratio kept; one of the two is 1. Stretched side-by-side content wider than
// 2.5 : 1 is taken as two full-width eyes and fitted at half its width; any other content keeps its
// own aspect, however wide. Any size that is zero or not finite (a minimised window, an image that
// failed to load) gives (1, 1).
glm::vec2 computeFitScale(float viewportWidth, float viewportHeight, float contentWidth, float contentHeight,
                          bool stretchedSideBySide = false);

} // namespace tav::brisel
