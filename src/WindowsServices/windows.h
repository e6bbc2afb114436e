#pragma once

#include <WindowsServices/types.h>

namespace WindowsServices {

struct WindowClass
{
    uint32_t style = 0;
    WindowProcedure procedure = nullptr;
    int classExtraBytes = 0;
    int windowExtraBytes = 0;
    ModuleHandle instance = nullptr;
    IconHandle icon = nullptr;
    CursorHandle cursor = nullptr;
    BrushHandle background = nullptr;
    WideString menuName;
    WideString className;
    IconHandle smallIcon = nullptr;
};

// The module of the running program.
ModuleHandle moduleHandle();

// Shared system resources a window class may name.
IconHandle defaultApplicationIcon();
CursorHandle arrowCursor();

// Classes are process-wide, per module and name. Registration returns a non-zero atom, or 0 with the
// last error set (ClassAlreadyExists, InvalidParameter). Unregistration fails while windows of the
// class exist (ClassHasWindows) or when there is no such class (ClassDoesNotExist).
uint16_t registerClass(const WindowClass &windowClass);
bool unregisterClass(WideStringView className, ModuleHandle instance);

// Creates a window of a registered class on the calling thread, sends it Create (lParam: param; a
// result of -1 fails the creation) and returns it; null with the last error set on failure. A window
// whose parent is MessageOnlyParent only receives messages.
WindowHandle createWindow(uint32_t extendedStyle, WideStringView className, WideStringView title, uint32_t style,
                          int x, int y, int width, int height, WindowHandle parent, void *menu, ModuleHandle instance,
                          void *param);

// Sends Destroy, then the handle is no longer valid; its queued messages are dropped on dispatch.
bool destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);

// What a window procedure does with a message it does not handle itself.
LResult defaultWindowProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// The window's user-data slot; setting returns the previous value.
intptr_t setWindowUserData(WindowHandle window, intptr_t value);
intptr_t windowUserData(WindowHandle window);

} // namespace WindowsServices
