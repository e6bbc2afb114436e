#pragma once

#include <cstdint>
#include <vector>

namespace tav::qt {

// What a mouse drag over a model does to the camera.
enum class CameraAction : int32_t {
    None = 0,
    Translation = 1,
    RotateAroundCursor = 2,
    RotateAroundCenter = 3,
};

// A mouse-button combination of the camera, from the configuration file or the defaults.
struct CameraControlMapping
{
    // Qt::MouseButton values; the mapping applies when exactly these buttons are held.
    std::vector<int> buttons;
    // A Qt::KeyboardModifiers value, compared exactly.
    int modifiers = 0;
    CameraAction action = CameraAction::None;
};

} // namespace tav::qt
