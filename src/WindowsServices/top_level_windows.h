#pragma once

// Top-level windows of the stand-in: records with a place on a virtual screen, a title, a visible
// flag and named properties. Nothing is drawn; the layer never touches a display.
#include <WindowsServices/types.h>

namespace WindowsServices {

struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Rect &) const = default;
};

struct Point
{
    int x = 0;
    int y = 0;
    bool operator==(const Point &) const = default;
};

namespace WindowStyle {
inline constexpr uint32_t Overlapped = 0x00000000;
inline constexpr uint32_t MaximizeBox = 0x00010000;
inline constexpr uint32_t MinimizeBox = 0x00020000;
inline constexpr uint32_t ThickFrame = 0x00040000;
inline constexpr uint32_t SystemMenu = 0x00080000;
inline constexpr uint32_t DialogFrame = 0x00400000;
inline constexpr uint32_t Border = 0x00800000;
inline constexpr uint32_t Caption = 0x00C00000; // Border | DialogFrame
inline constexpr uint32_t Visible = 0x10000000;
inline constexpr uint32_t OverlappedWindow = Overlapped | Caption | SystemMenu | ThickFrame | MinimizeBox | MaximizeBox;
} // namespace WindowStyle

namespace ExtendedWindowStyle {
inline constexpr uint32_t ClientEdge = 0x00000200;
}

// Position or size argument of createWindow that lets the system choose.
inline constexpr int UseDefault = static_cast<int>(0x80000000u);

namespace ShowCommand {
inline constexpr int Hide = 0;
inline constexpr int ShowNormal = 1;
inline constexpr int Show = 5;
inline constexpr int ShowNoActivate = 8;
} // namespace ShowCommand

namespace WindowPositionFlag {
inline constexpr uint32_t NoSize = 0x0001;
inline constexpr uint32_t NoMove = 0x0002;
inline constexpr uint32_t NoZOrder = 0x0004;
inline constexpr uint32_t NoActivate = 0x0010;
inline constexpr uint32_t NoOwnerZOrder = 0x0200;
} // namespace WindowPositionFlag

namespace SystemMetric {
inline constexpr int ScreenWidth = 0;
inline constexpr int ScreenHeight = 1;
} // namespace SystemMetric

// The virtual screen is 1920 by 1080 pixels.
int systemMetric(int index);

// Grows a client rectangle into the window rectangle of the style: an 8-pixel sizing frame, a
// 3-pixel dialog frame or a 1-pixel border, a 23-pixel caption, a 20-pixel menu bar.
bool adjustWindowRectEx(Rect &rect, uint32_t style, bool hasMenu, uint32_t extendedStyle);

// Returns whether the window was visible before.
bool showWindow(WindowHandle window, int command);
bool isWindowVisible(WindowHandle window);

bool setWindowText(WindowHandle window, WideStringView text);
WideString windowText(WindowHandle window);

// Moves and sizes the window rectangle; a new client size is sent to the window as Size (window's
// thread only then).
bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width, int height, uint32_t flags);
bool getWindowRect(WindowHandle window, Rect &rect);
// Client rectangle in client coordinates: left and top are 0.
bool getClientRect(WindowHandle window, Rect &rect);
bool clientToScreen(WindowHandle window, Point &point);
bool screenToClient(WindowHandle window, Point &point);

// Named properties of a window. setProp replaces an existing value; removeProp returns the value.
bool setProp(WindowHandle window, WideStringView name, void *data);
void *getProp(WindowHandle window, WideStringView name);
void *removeProp(WindowHandle window, WideStringView name);

// The visible top-level window whose client area holds the screen point, newest first; null if none.
WindowHandle windowAtClientPoint(Point screenPoint);

} // namespace WindowsServices
