#pragma once

// Mouse and keyboard services of the stand-in: the cursor (position, confinement, shape), mouse
// capture, the keyboard state and raw mouse input. What a real system would receive from devices
// is fed in through sendRawMouseInput; every call that changes the cursor or the capture is kept in
// the layer's call log (call_log.h).
#include <WindowsServices/top_level_windows.h>

#include <vector>

namespace WindowsServices {

namespace MessageId {
inline constexpr uint32_t Size = 0x0005;
inline constexpr uint32_t SetCursor = 0x0020;
inline constexpr uint32_t Input = 0x00FF;
inline constexpr uint32_t KeyDown = 0x0100;
inline constexpr uint32_t KeyUp = 0x0101;
inline constexpr uint32_t Char = 0x0102;
inline constexpr uint32_t SysKeyDown = 0x0104;
inline constexpr uint32_t SysKeyUp = 0x0105;
inline constexpr uint32_t SysChar = 0x0106;
inline constexpr uint32_t MouseMove = 0x0200;
inline constexpr uint32_t LeftButtonDown = 0x0201;
inline constexpr uint32_t LeftButtonUp = 0x0202;
inline constexpr uint32_t RightButtonDown = 0x0204;
inline constexpr uint32_t RightButtonUp = 0x0205;
inline constexpr uint32_t MiddleButtonDown = 0x0207;
inline constexpr uint32_t MiddleButtonUp = 0x0208;
inline constexpr uint32_t MouseWheel = 0x020A;
inline constexpr uint32_t MouseHorizontalWheel = 0x020E;
} // namespace MessageId

// Hit-test codes carried by SetCursor in the low word of lParam.
namespace HitTest {
inline constexpr uint16_t Nowhere = 0;
inline constexpr uint16_t Client = 1;
inline constexpr uint16_t Caption = 2;
} // namespace HitTest

inline constexpr int WheelDelta = 120;

// Cursor. The position is in screen coordinates, kept inside the virtual screen and the clip
// rectangle. Moving it posts a MouseMove to the window under it (the capture window first), as the
// system does.
bool getCursorPos(Point &point);
bool setCursorPos(int x, int y);
// Confines the cursor to rect (null frees it); the rectangle is clipped to the screen.
bool clipCursor(const Rect *rect);
// The confinement in force, the whole screen when free.
bool getClipCursor(Rect &rect);
// The shape shown; null hides the cursor. Returns the previous shape.
CursorHandle setCursor(CursorHandle cursor);
CursorHandle getCursor();

// Mouse capture: one window at a time; a destroyed window holds no capture.
WindowHandle setCapture(WindowHandle window);
bool releaseCapture();
WindowHandle getCapture();

// Keyboard state of the calling thread, 256 virtual keys: bit 0x80 down, bit 0x01 toggled on.
namespace VirtualKey {
inline constexpr int Shift = 0x10;
inline constexpr int Control = 0x11;
inline constexpr int Menu = 0x12; // Alt
inline constexpr int Capital = 0x14; // Caps Lock
inline constexpr int LeftWindows = 0x5B;
inline constexpr int RightWindows = 0x5C;
inline constexpr int F10 = 0x79;
inline constexpr int NumLock = 0x90;
} // namespace VirtualKey
// High bit (negative result) when down, low bit when toggled on.
int16_t getKeyState(int virtualKey);
bool getKeyboardState(uint8_t *state256);
bool setKeyboardState(const uint8_t *state256);

// Raw input.
namespace RawInputFlag {
inline constexpr uint32_t Remove = 0x00000001;
inline constexpr uint32_t InputSink = 0x00000100;
} // namespace RawInputFlag

struct RawInputDevice
{
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint32_t flags = 0;
    WindowHandle target = nullptr;
};

struct RawInputObject;
using RawInputHandle = RawInputObject *;

inline constexpr uint32_t RawInputTypeMouse = 0;
inline constexpr uint32_t RawInputCommand = 0x10000003; // GetRawInputData: the whole packet

// Flags of a raw mouse packet.
namespace MouseMoveFlag {
inline constexpr uint16_t Relative = 0x00;
inline constexpr uint16_t Absolute = 0x01; // lastX, lastY in 0..65535 over the screen
inline constexpr uint16_t VirtualDesktop = 0x02;
} // namespace MouseMoveFlag

struct RawInputHeader
{
    uint32_t type = RawInputTypeMouse;
    uint32_t size = 0;
    void *device = nullptr;
    WParam wParam = 0;
};

struct RawMouse
{
    uint16_t flags = 0;
    uint16_t reserved = 0;
    uint16_t buttonFlags = 0;
    uint16_t buttonData = 0;
    uint32_t rawButtons = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
    uint32_t extraInformation = 0;
};

struct RawInput
{
    RawInputHeader header;
    RawMouse mouse;
};

// Registers (or, with Remove and no target, unregisters) devices for the calling thread. A Remove
// with a target, a non-Remove with a destroyed target or a wrong structure size fails with
// InvalidParameter.
bool registerRawInputDevices(const RawInputDevice *devices, uint32_t count, uint32_t structureSize);
// The calling thread's registrations.
std::vector<RawInputDevice> registeredRawInputDevices();

// With data null: *size receives the packet's size, result 0. Otherwise copies the packet when *size
// is large enough and returns its size, else returns 0xFFFFFFFF with InsufficientBuffer. A packet is
// valid until the default window procedure has seen its Input message.
uint32_t getRawInputData(RawInputHandle handle, uint32_t command, void *data, uint32_t *size, uint32_t headerSize);

// What the mouse driver delivers: posts Input (lParam: a new packet) to every window of the calling
// thread registered for the mouse (usage page 1, usage 2). Returns the number of windows reached.
int sendRawMouseInput(int32_t lastX, int32_t lastY, uint16_t flags = MouseMoveFlag::Relative);

} // namespace WindowsServices
