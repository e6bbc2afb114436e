#pragma once

// Enumerations shared by the renderer, the shell and the side-menu controllers. They carry the
// same names and values as the controllers' own enumerations, so values pass between them as ints.

namespace tav {

// What the window shows of the stereo pair.
enum class DisplayMode : int {
    Stereo = 0,
    Mono = 1,
    Left = 2,
    Right = 3,
};

// The shape of the 3D cursor.
enum class CursorType : int {
    Ball = 0,
    Cross = 1,
    CrossHair = 2,
    Dot = 3,
    Sphere = 4,
};

// Which cursors are shown over the render view.
enum class CursorDisplayMode : int {
    Both = 0,
    ThreeDimensionalOnly = 1,
    SystemCursorOnly = 2,
};

} // namespace tav
