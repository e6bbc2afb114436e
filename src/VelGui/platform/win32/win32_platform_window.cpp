/*
 * Implements a platform window on a native Win32 window and turns its messages into events. create
 * stores the object as a property of the native window; windowProc looks it up there and hands the
 * message to handleMessage, which decodes it and calls a handler that sends the event through the
 * application. Mouse motion comes from move messages or raw input, and both meet in moveMouse.
 * While the cursor is locked, moveMouse turns positions into motion and puts the cursor back at
 * the centre, using the cursor mode, last position and warp centre that lockCursor set.
 */
#include <VelGui/platform/win32/win32_platform_window.h>

#include <VelGui/gui_application.h>
#include <VelGui/platform/win32/win32_gui_platform_integration.h>
#include <VelGui/platform/win32/win32_scan_codes.h>
#include <VelGui/platform/win32/win32_text.h>
#include <VelGui/window.h>

#include <VelUtils/logging.h>

#include <WindowsServices/errors.h>
#include <WindowsServices/input.h>
#include <WindowsServices/messages.h>
#include <WindowsServices/top_level_windows.h>
#include <WindowsServices/windows.h>

#include <cstring>
#include <exception>
#include <utility>

namespace VelGui {

namespace WS = WindowsServices;

namespace {

constexpr char16_t ClassName[] = u"VelGuiWindowClass";
// create, destroy and windowProc must use the same key, as this property is the only link from a
// native window to its object.
constexpr char16_t PropertyName[] = u"VelGuiPlatformWindow";
// Vertical and horizontal redraw, and a device context of its own.
constexpr uint32_t ClassStyle = 0x0001 | 0x0002 | 0x0020;
constexpr uint32_t Style = WS::WindowStyle::OverlappedWindow;

// The sign matters: with the mouse captured, positions left of or above the client area are
// negative, and 0xFFFF has to read as -1, not 65535.
int16_t lowWord(WS::LParam value)
{
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

int16_t highWord(WS::LParam value)
{
    return static_cast<int16_t>(static_cast<uint16_t>((value >> 16) & 0xFFFF));
}

// The delta is the signed high word; one notch towards the user arrives as 0xFF88, which is -120.
int16_t wheelDelta(WS::WParam wParam)
{
    return static_cast<int16_t>(static_cast<uint16_t>((wParam >> 16) & 0xFFFF));
}

// The outer size of a window whose client area is width by height.
WS::Rect outerRect(uint32_t width, uint32_t height)
{
    // The frame grows outwards from a client area at 0, 0, so left and top usually become
    // negative; callers take right - left and bottom - top as the size.
    WS::Rect rect{ 0, 0, static_cast<int>(width), static_cast<int>(height) };
    WS::adjustWindowRectEx(rect, Style, false, 0);
    return rect;
}

bool isDown(int virtualKey)
{
    // The top bit of the state is set while the key is held, which makes the value negative.
    return WS::getKeyState(virtualKey) < 0;
}

bool isToggled(int virtualKey)
{
    // The lowest bit flips with each press, so it tells the state of a lock key, not whether it is
    // held.
    return (WS::getKeyState(virtualKey) & 1) != 0;
}

KeyboardModifiers currentModifiers()
{
    // GetKeyState follows the messages this thread has taken from its queue, not the hardware, so
    // the modifiers fit the key message being handled.
    KeyboardModifiers modifiers = NoModifier;
    if (isDown(WS::VirtualKey::Shift))
        modifiers |= ShiftModifier;
    if (isDown(WS::VirtualKey::Control))
        modifiers |= ControlModifier;
    if (isDown(WS::VirtualKey::Menu))
        modifiers |= AltModifier;
    if (isDown(WS::VirtualKey::LeftWindows) || isDown(WS::VirtualKey::RightWindows))
        modifiers |= SuperModifier;
    if (isToggled(WS::VirtualKey::Capital))
        modifiers |= CapsLockModifier;
    if (isToggled(WS::VirtualKey::NumLock))
        modifiers |= NumLockModifier;
    return modifiers;
}

WS::WideString toWide(const std::string &text)
{
    // An empty title is no conversion failure worth a warning.
    return text.empty() ? WS::WideString() : utf8StringToWide(text);
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

Win32PlatformWindow::Win32PlatformWindow(Win32GuiPlatformIntegration *integration, Window *window)
    : AbstractPlatformWindow(window)
    , m_logger(integration->logger())
    , m_integration(integration)
{
}

Win32PlatformWindow::~Win32PlatformWindow() = default;

bool Win32PlatformWindow::create()
{
    // A second call while the native window exists fails and leaves that window as it is.
    if (m_handle)
        return false;
    m_integration->registerWindowClass(ClassName, ClassStyle, &Win32PlatformWindow::windowProc);
    const WS::WideString title = toWide(m_window->title.get());
    // The window's width and height mean the client area, while createWindow wants the size with
    // frame and title bar.
    const WS::Rect rect = outerRect(m_window->width, m_window->height);
    m_handle = WS::createWindow(0, ClassName, title, Style, WS::UseDefault, WS::UseDefault, rect.right - rect.left,
                                rect.bottom - rect.top, nullptr, nullptr, WS::moduleHandle(), nullptr);
    if (!m_handle) {
        VEL_LOG_CRITICAL(m_logger, "Failed to create native window: {}", windowsErrorText(WS::lastError()));
        return false;
    }
    // Until the property is set, windowProc finds no object, so messages sent during createWindow
    // get default handling and cause no events.
    WS::setProp(m_handle, PropertyName, this);
    return true;
}

bool Win32PlatformWindow::destroy()
{
    if (m_handle) {
        // Removed first, so the messages that destroyWindow sends no longer reach this object.
        WS::removeProp(m_handle, PropertyName);
        WS::destroyWindow(m_handle);
        m_handle = nullptr;
    }
    return true;
}

void Win32PlatformWindow::show()
{
    // Shows the window without activating it; the window that has the focus keeps it.
    WS::showWindow(m_handle, WS::ShowCommand::ShowNoActivate);
}

void Win32PlatformWindow::hide()
{
    WS::showWindow(m_handle, WS::ShowCommand::Hide);
}

void Win32PlatformWindow::setTitle(const std::string &title)
{
    WS::setWindowText(m_handle, toWide(title));
}

void Win32PlatformWindow::setSize(uint32_t width, uint32_t height)
{
    const WS::Rect rect = outerRect(width, height);
    // The zero position and the null window to insert after are ignored because of the NoMove and
    // NoZOrder flags.
    WS::setWindowPos(m_handle, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     WS::WindowPositionFlag::NoMove | WS::WindowPositionFlag::NoZOrder
                             | WS::WindowPositionFlag::NoOwnerZOrder | WS::WindowPositionFlag::NoActivate);
}

void Win32PlatformWindow::captureMouse()
{
    if (m_handle)
        WS::setCapture(m_handle);
}

void Win32PlatformWindow::releaseMouseCapture()
{
    WS::releaseCapture();
}

Win32PlatformWindow::Position Win32PlatformWindow::clientCentre() const
{
    // Client rectangles start at 0, 0, so right and bottom are the width and height: 801 by 600
    // gives 400, 300. If the rectangle cannot be read, the result is a default Position.
    WS::Rect client;
    if (!WS::getClientRect(m_handle, client))
        return {};
    return { client.right / 2, client.bottom / 2 };
}

void Win32PlatformWindow::warpCursor(Position clientPosition)
{
    WS::Point point{ static_cast<int>(clientPosition.x), static_cast<int>(clientPosition.y) };
    // Without a native window there is no client area to place the cursor in.
    if (WS::clientToScreen(m_handle, point))
        WS::setCursorPos(point.x, point.y);
}

void Win32PlatformWindow::lockCursor()
{
    // Saved in client coordinates, so unlocking puts the cursor back at the same place in the
    // window even if the window has moved.
    WS::Point cursor;
    if (WS::getCursorPos(cursor) && WS::screenToClient(m_handle, cursor))
        m_savedCursorPosition = { cursor.x, cursor.y };
    else
        m_savedCursorPosition = {};
    m_cursorMode = CursorLocked;
    // The first absolute packet under the lock then only sets a reference, instead of reporting a
    // jump from an old position.
    m_lastAbsoluteRawPosition.reset();
    WS::setCursor(nullptr);

    // The warp can cause a mouse move to exactly this position; moveMouse compares with it to
    // swallow that echo.
    m_warpCentre = clientCentre();
    warpCursor(m_warpCentre);
    // Motion is measured from where the cursor now is, also when the warp moved nothing and so
    // sends no mouse move.
    m_lastMousePosition = m_warpCentre;

    WS::Rect client;
    if (WS::getClientRect(m_handle, client)) {
        // clipCursor takes screen coordinates, so both corners of the client area are converted.
        // The confinement is not updated when the window later moves or changes size.
        WS::Point topLeft{ client.left, client.top };
        WS::Point bottomRight{ client.right, client.bottom };
        WS::clientToScreen(m_handle, topLeft);
        WS::clientToScreen(m_handle, bottomRight);
        const WS::Rect confinement{ topLeft.x, topLeft.y, bottomRight.x, bottomRight.y };
        WS::clipCursor(&confinement);
    }
}

void Win32PlatformWindow::unlockCursor()
{
    // The saved position may lie outside the client area, so the confinement has to go before the
    // cursor is warped back.
    WS::clipCursor(nullptr);
    warpCursor(m_savedCursorPosition);
    m_cursorMode = CursorNormal;
    m_lastAbsoluteRawPosition.reset();
    WS::setCursor(WS::arrowCursor());
}

void Win32PlatformWindow::enableRawMouseInput()
{
    const WS::RawInputDevice mouse{ 0x01, 0x02, 0, m_handle };
    // The flag follows the actual registration because handleMessage ignores mouse moves while it
    // is set and the cursor is locked; set without raw input, it would stop all locked motion.
    if (WS::registerRawInputDevices(&mouse, 1, sizeof(mouse)))
        m_rawMouseInput = true;
    else
        VEL_LOG_WARN(m_logger, "Failed to enable raw mouse input");
}

void Win32PlatformWindow::disableRawMouseInput()
{
    // Windows accepts the removal only with a null target window.
    const WS::RawInputDevice mouse{ 0x01, 0x02, WS::RawInputFlag::Remove, nullptr };
    if (WS::registerRawInputDevices(&mouse, 1, sizeof(mouse)))
        m_rawMouseInput = false;
    else
        VEL_LOG_WARN(m_logger, "Failed to disable raw mouse input. Error = {}", WS::lastError());
}

void Win32PlatformWindow::sendEvent(VelFoundation::Event &event)
{
    // Delivery is synchronous, which lets the handlers pass events that live on their stack.
    // Without an application object the event is dropped.
    if (auto *application = VelFoundation::CoreApplication::instance())
        application->sendEvent(m_window, &event);
}

void Win32PlatformWindow::handleResize(uint32_t width, uint32_t height)
{
    VelFoundation::ResizeEvent event(width, height);
    sendEvent(event);
}

void Win32PlatformWindow::handleMousePress(uint32_t timestamp, MouseButton button, int16_t x, int16_t y)
{
    // Updated before the event is built, so the event's set includes this button: left (1) held
    // and right (4) pressed gives 5.
    m_buttons |= button;
    // Capture keeps moves and the release coming when the pointer is dragged out of the window.
    captureMouse();
    MousePressEvent event(timestamp, button, m_buttons, x, y);
    sendEvent(event);
}

void Win32PlatformWindow::handleMouseRelease(uint32_t timestamp, MouseButton button, int16_t x, int16_t y)
{
    m_buttons &= ~static_cast<MouseButtons>(button);
    // Capture lasts until the last button is up: releasing left out of 5 leaves 4 and keeps it.
    if (m_buttons == NoButton)
        releaseMouseCapture();
    MouseReleaseEvent event(timestamp, button, m_buttons, x, y);
    sendEvent(event);
}

void Win32PlatformWindow::handleMouseMove(uint32_t timestamp, MouseButtons, int64_t x, int64_t y)
{
    // The buttons argument is ignored; moveMouse reports the set kept by the press and release
    // handlers.
    moveMouse(timestamp, x, y, true);
}

void Win32PlatformWindow::moveMouse(uint32_t timestamp, int64_t x, int64_t y, bool mayBeWarpEcho)
{
    // Normal mode reports every move: the warp centre is stale there, and the cursor really is on it.
    bool report = true;
    // Example for a locked cursor with centre 400, 300 and the window's cursor position at 1000,
    // 50: a move to 410, 295 is reported as 1010, 45 and the cursor is warped back. The echo at
    // 400, 300 is not reported but becomes the last position, so the next move is measured from
    // the centre.
    int64_t reportedX = x;
    int64_t reportedY = y;
    const bool locked = m_cursorMode == CursorLocked;
    if (locked) {
        if (mayBeWarpEcho && Position{ x, y } == m_warpCentre) {
            report = false;
        } else {
            // Motion is added to the window's own cursor position, since the native cursor keeps
            // returning to the centre; the result may run past the window's edges.
            const Window::CursorPosition cursor = m_window->cursorPosition();
            reportedX = cursor.x + (x - m_lastMousePosition.x);
            reportedY = cursor.y + (y - m_lastMousePosition.y);
        }
    }
    // Recorded for swallowed echoes too, or the way back to the centre would count as motion. With
    // raw input it is a running sum, not the real cursor position, which is enough because only
    // differences are taken from it.
    m_lastMousePosition = { x, y };
    if (locked) {
        // Computed anew each time, because the window may have been resized since the last warp.
        const Position centre = clientCentre();
        if (centre != m_lastMousePosition) {
            warpCursor(centre);
            m_warpCentre = centre;
        }
    }
    // Sent last: a handler may lock or unlock the cursor, and nothing after this overwrites the
    // state it sets.
    if (report) {
        MouseMoveEvent event(timestamp, m_buttons, reportedX, reportedY);
        sendEvent(event);
    }
}

void Win32PlatformWindow::handleMouseWheel(uint32_t timestamp, int32_t xDelta, int32_t yDelta)
{
    MouseWheelEvent event(timestamp, xDelta, yDelta);
    sendEvent(event);
}

void Win32PlatformWindow::handleKeyPress(uint32_t timestamp, uint8_t nativeKeycode, Key key,
                                         KeyboardModifiers modifiers)
{
    KeyPressEvent event(timestamp, nativeKeycode, key, modifiers);
    sendEvent(event);
}

void Win32PlatformWindow::handleKeyRelease(uint32_t timestamp, uint8_t nativeKeycode, Key key,
                                           KeyboardModifiers modifiers)
{
    KeyReleaseEvent event(timestamp, nativeKeycode, key, modifiers);
    sendEvent(event);
}

void Win32PlatformWindow::handleTextInput(const std::string &text)
{
    TextInputEvent event(text);
    sendEvent(event);
}

void Win32PlatformWindow::handleKey(uint32_t message, WS::LParam lParam)
{
    // Bits 16 to 23 hold the scan code and bit 24 marks an extended key. Right Control gives 0x11D
    // and left Control 0x1D: the native keycode is 0x1D for both, and only the full value can tell
    // them apart.
    const auto scanCode = static_cast<uint32_t>((lParam >> 16) & 0x1FF);
    const auto nativeKeycode = static_cast<uint8_t>(scanCode & 0xFF);
    const auto key = static_cast<Key>(scanCodeToKey(scanCode));
    // Auto-repeat sends further key-down messages, so a held key produces repeated press events
    // without releases between them.
    if (message == WS::MessageId::KeyDown || message == WS::MessageId::SysKeyDown)
        handleKeyPress(WS::messageTime(), nativeKeycode, key, currentModifiers());
    else
        handleKeyRelease(WS::messageTime(), nativeKeycode, key, currentModifiers());
}

void Win32PlatformWindow::handleCharacter(char16_t unit)
{
    // A character outside the Basic Multilingual Plane comes as two messages, one per UTF-16 unit.
    if (m_highSurrogate) {
        // Takes the stored half and clears it in one step, so it is used once. For example,
        // U+1F600 comes as 0xD83D, then 0xDE00, and leaves as one text event.
        const char16_t first = std::exchange(m_highSurrogate, 0);
        if (isLowSurrogate(unit)) {
            const char16_t pair[] = { first, unit };
            handleTextInput(wideStringToUtf8(WS::WideStringView(pair, 2)));
            return;
        }
        handleTextInput(wideStringToUtf8(WS::WideStringView(&first, 1))); // a lone half: U+FFFD
    }
    if (isHighSurrogate(unit)) {
        m_highSurrogate = unit;
        return;
    }
    // Control characters and a low surrogate without a first half also end up here; nothing is
    // filtered out.
    handleTextInput(wideStringToUtf8(WS::WideStringView(&unit, 1)));
}

void Win32PlatformWindow::processRawInput(WS::LParam lParam)
{
    // In normal mode the mouse-move messages already carry the motion, so using raw packets as
    // well would count it twice.
    if (m_cursorMode != CursorLocked)
        return;
    const auto handle = reinterpret_cast<WS::RawInputHandle>(lParam);
    uint32_t size = 0;
    // With a null buffer the call returns 0 and only writes the size needed.
    if (WS::getRawInputData(handle, WS::RawInputCommand, nullptr, &size, sizeof(WS::RawInputHeader)) != 0)
        return;
    // The buffer grows but never shrinks and is reused between packets, so its size says nothing
    // about the current packet; expected keeps that.
    if (m_rawInputBuffer.size() < size)
        m_rawInputBuffer.resize(size);
    const uint32_t expected = size;
    if (WS::getRawInputData(handle, WS::RawInputCommand, m_rawInputBuffer.data(), &size, sizeof(WS::RawInputHeader))
        != expected) {
        VEL_LOG_ERROR(m_logger, "GetRawInputData did not return data of the expected size");
        return;
    }
    WS::RawInput packet;
    if (expected < sizeof(packet))
        return;
    // Copying into a local avoids relying on the buffer's alignment; the check above keeps the
    // copy within the bytes received.
    std::memcpy(&packet, m_rawInputBuffer.data(), sizeof(packet));
    if (packet.header.type != WS::RawInputTypeMouse)
        return;

    int64_t dx = packet.mouse.lastX;
    int64_t dy = packet.mouse.lastY;
    if (packet.mouse.flags & WS::MouseMoveFlag::Absolute) {
        // Absolute devices (tablets, remote sessions) give 0..65535 across the screen, not pixel
        // motion: the motion is the change, in screen pixels, since their previous packet.
        const int64_t screenWidth = WS::systemMetric(WS::SystemMetric::ScreenWidth);
        const int64_t screenHeight = WS::systemMetric(WS::SystemMetric::ScreenHeight);
        // On a screen 1920 pixels wide, 0 maps to 0, 32768 to 959 and 65535 to 1919, the last
        // column.
        const Position pixel{ packet.mouse.lastX * (screenWidth - 1) / 65535,
                              packet.mouse.lastY * (screenHeight - 1) / 65535 };
        const std::optional<Position> previous = std::exchange(m_lastAbsoluteRawPosition, pixel);
        // The first absolute packet has nothing to be compared with; it only becomes the reference
        // for the next one.
        if (!previous)
            return;
        dx = pixel.x - previous->x;
        dy = pixel.y - previous->y;
    }
    // Packets that only carry buttons or the wheel move nothing.
    if (dx == 0 && dy == 0)
        return;
    // Raw motion is never the echo of a warp, also when it ends on the centre.
    moveMouse(WS::messageTime(), m_lastMousePosition.x + dx, m_lastMousePosition.y + dy, false);
}

WS::LResult Win32PlatformWindow::handleMessage(uint32_t message, WS::WParam wParam, WS::LParam lParam)
{
    namespace Id = WS::MessageId;
    switch (message) {
    case Id::Size:
        // Sizes are read as unsigned words, unlike positions. Minimising gives 0 by 0, which is
        // sent on like any other size.
        handleResize(static_cast<uint16_t>(lParam & 0xFFFF), static_cast<uint16_t>((lParam >> 16) & 0xFFFF));
        return 0;
    case Id::Close:
        // Closing only clears the visible property. The default procedure, which would destroy the
        // native window, is not called.
        m_window->visible = false;
        return 0;
    case Id::SetCursor:
        // The low word tells which part of the window the cursor is over. Borders and title bar go
        // to the default procedure for their resize cursors; returning 1 ends the processing, so
        // the class's arrow does not reappear while locked.
        if (static_cast<uint16_t>(lParam & 0xFFFF) == WS::HitTest::Client) {
            WS::setCursor(m_cursorMode == CursorLocked ? nullptr : WS::arrowCursor());
            return 1;
        }
        return WS::defaultWindowProcedure(m_handle, message, wParam, lParam);
    case Id::Input:
        processRawInput(lParam);
        // Windows needs the default procedure to run for raw input so that it can clean up after
        // the message.
        return WS::defaultWindowProcedure(m_handle, message, wParam, lParam);
    case Id::KeyDown:
    case Id::KeyUp:
        handleKey(message, lParam);
        return 0;
    case Id::SysKeyDown:
    case Id::SysKeyUp:
        // F10 and keys pressed with Alt are keys too; the system still sees them for its menu keys.
        handleKey(message, lParam);
        return WS::defaultWindowProcedure(m_handle, message, wParam, lParam);
    case Id::Char:
        // Character messages come in addition to key messages, so one key stroke can cause both a
        // key event and a text event.
        handleCharacter(static_cast<char16_t>(wParam & 0xFFFF));
        return 0;
    case Id::MouseMove:
        // Raw input carries the motion only while locked; otherwise the system's moves are the motion.
        if (!(m_rawMouseInput && m_cursorMode == CursorLocked))
            handleMouseMove(WS::messageTime(), NoButton, lowWord(lParam), highWord(lParam));
        return 0;
    case Id::LeftButtonDown:
        handleMousePress(WS::messageTime(), LeftButton, lowWord(lParam), highWord(lParam));
        return 0;
    case Id::LeftButtonUp:
        handleMouseRelease(WS::messageTime(), LeftButton, lowWord(lParam), highWord(lParam));
        return 0;
    case Id::MiddleButtonDown:
        handleMousePress(WS::messageTime(), MiddleButton, lowWord(lParam), highWord(lParam));
        return 0;
    case Id::MiddleButtonUp:
        handleMouseRelease(WS::messageTime(), MiddleButton, lowWord(lParam), highWord(lParam));
        return 0;
    case Id::RightButtonDown:
        handleMousePress(WS::messageTime(), RightButton, lowWord(lParam), highWord(lParam));
        return 0;
    case Id::RightButtonUp:
        handleMouseRelease(WS::messageTime(), RightButton, lowWord(lParam), highWord(lParam));
        return 0;
    case Id::MouseWheel:
        handleMouseWheel(WS::messageTime(), 0, wheelDelta(wParam));
        return 0;
    case Id::MouseHorizontalWheel:
        // Windows counts a tilt to the right as positive; the sign is turned here, so 120 to the
        // right is reported as -120.
        handleMouseWheel(WS::messageTime(), -wheelDelta(wParam), 0);
        return 0;
    default:
        return WS::defaultWindowProcedure(m_handle, message, wParam, lParam);
    }
}

WS::LResult Win32PlatformWindow::windowProc(WS::WindowHandle handle, uint32_t message, WS::WParam wParam,
                                            WS::LParam lParam)
{
    // The system calls this static function for every window of the class, so the object is found
    // through the handle.
    auto *self = static_cast<Win32PlatformWindow *>(WS::getProp(handle, PropertyName));
    if (!self)
        return WS::defaultWindowProcedure(handle, message, wParam, lParam);
    // A handler may destroy the window object; the logger must outlive it.
    const std::shared_ptr<spdlog::logger> logger = self->m_logger;
    // Exceptions must not unwind through the system's dispatch.
    try {
        return self->handleMessage(message, wParam, lParam);
    } catch (const std::exception &error) {
        VEL_LOG_ERROR(logger, "Exception thrown while handling window message {:#06x}: {}", message, error.what());
    } catch (...) {
        VEL_LOG_ERROR(logger, "Unknown exception thrown while handling window message {:#06x}", message);
    }
    // Reached only after an exception; the message then counts as handled and does not go to the
    // default procedure.
    return 0;
}

} // namespace VelGui
