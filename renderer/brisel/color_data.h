#pragma once

namespace tav::brisel {

// The tint of the 3D cursor's parts, as the "cursor_color" property carries it.
struct ColorData {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    friend bool operator==(const ColorData &, const ColorData &) = default;
};

} // namespace tav::brisel
