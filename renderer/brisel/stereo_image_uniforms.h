#pragma once

#include <glm/vec2.hpp>

#include <cstdint>

namespace tav::brisel {

// The material's uniform block, as the "stereoimage" shaders read it at set 3, binding 0.
struct StereoImageUniforms {
    glm::vec2 fitScale{ 1.0f };
    uint32_t flipped = 0;
    uint16_t topBottom = 0;
    uint16_t sideBySide = 0;
    glm::vec2 translation{ 0.0f };
    float zoom = 0.0f;
    float evGain = 0.0f;
    float contrast = 0.5f;
    // 1 when each eye's picture falls one to one onto the view's pixels: the shader then fetches
    // texels instead of filtering them, which is exact, and cheaper.
    uint32_t oneToOne = 0;
    uint32_t padding[2] = {};
};
static_assert(sizeof(StereoImageUniforms) == 48);

} // namespace tav::brisel
