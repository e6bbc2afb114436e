#pragma once

// The record of the calls that change what a user would see or feel of the windows and the cursor,
// so that tests can check what platform code did to a system that shows nothing.
#include <WindowsServices/top_level_windows.h>

#include <vector>

namespace WindowsServices {

struct LayerCall
{
    enum class Kind {
        ShowWindow, // value: show command
        SetWindowText,
        SetWindowPos, // rect: x, y, x + width, y + height as asked; value: flags
        SetCursorPos, // point: as asked
        ClipCursor, // rect: the confinement, or nothing for free
        SetCursor, // cursor
        SetCapture,
        ReleaseCapture,
        RegisterRawInput, // value: flags
        DefaultProcedure, // value: message
    };
    Kind kind;
    WindowHandle window = nullptr;
    Point point;
    Rect rect;
    bool hasRect = false;
    CursorHandle cursor = nullptr;
    uint32_t value = 0;
};

std::vector<LayerCall> layerCalls();
void clearLayerCalls();

} // namespace WindowsServices
