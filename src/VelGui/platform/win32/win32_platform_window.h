#pragma once

#include <VelGui/abstract_platform_window.h>

#include <WindowsServices/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace spdlog {
class logger;
}

namespace VelGui {

class Win32GuiPlatformIntegration;

// The Windows platform window: one top-level window of the class "VelGuiWindowClass" whose messages
// become input events sent to the window object.
class Win32PlatformWindow : public AbstractPlatformWindow
{
public:
    enum CursorMode : int32_t { CursorNormal = 0, CursorLocked = 1 };

    Win32PlatformWindow(Win32GuiPlatformIntegration *integration, Window *window);
    // Leaves the native window alone: the owner calls destroy first.
    ~Win32PlatformWindow() override;

    bool create() override;
    bool destroy() override;
    bool isCreated() const override { return m_handle != nullptr; }
    void show() override;
    void hide() override;
    void lockCursor() override;
    void unlockCursor() override;
    void enableRawMouseInput() override;
    void disableRawMouseInput() override;
    void captureMouse() override;
    void releaseMouseCapture() override;
    void setTitle(const std::string &title) override;
    void setSize(uint32_t width, uint32_t height) override;

    void handleResize(uint32_t width, uint32_t height) override;
    void handleMousePress(uint32_t timestamp, MouseButton button, int16_t x, int16_t y) override;
    void handleMouseRelease(uint32_t timestamp, MouseButton button, int16_t x, int16_t y) override;
    // The buttons argument is not used: the event carries the buttons this window saw pressed.
    void handleMouseMove(uint32_t timestamp, MouseButtons buttons, int64_t x, int64_t y) override;
    void handleMouseWheel(uint32_t timestamp, int32_t xDelta, int32_t yDelta) override;
    void handleKeyPress(uint32_t timestamp, uint8_t nativeKeycode, Key key, KeyboardModifiers modifiers) override;
    void handleKeyRelease(uint32_t timestamp, uint8_t nativeKeycode, Key key, KeyboardModifiers modifiers) override;
    void handleTextInput(const std::string &text) override;

    static WindowsServices::LResult windowProc(WindowsServices::WindowHandle handle, uint32_t message,
                                               WindowsServices::WParam wParam, WindowsServices::LParam lParam);

    WindowsServices::WindowHandle handle() const { return m_handle; }
    CursorMode cursorMode() const { return m_cursorMode; }
    bool isRawMouseInputEnabled() const { return m_rawMouseInput; }
    MouseButtons heldButtons() const { return m_buttons; }

private:
    struct Position
    {
        int64_t x = 0;
        int64_t y = 0;
        bool operator==(const Position &) const = default;
    };

    WindowsServices::LResult handleMessage(uint32_t message, WindowsServices::WParam wParam,
                                           WindowsServices::LParam lParam);
    void handleKey(uint32_t message, WindowsServices::LParam lParam);
    void handleCharacter(char16_t unit);
    void processRawInput(WindowsServices::LParam lParam);
    // mayBeWarpEcho: a system mouse move, which in locked mode may be the echo of the last warp.
    void moveMouse(uint32_t timestamp, int64_t x, int64_t y, bool mayBeWarpEcho);
    Position clientCentre() const;
    void warpCursor(Position clientPosition);
    void sendEvent(VelFoundation::Event &event);

    std::shared_ptr<spdlog::logger> m_logger;
    Win32GuiPlatformIntegration *m_integration;
    WindowsServices::WindowHandle m_handle = nullptr;
    CursorMode m_cursorMode = CursorNormal;
    Position m_savedCursorPosition;
    Position m_lastMousePosition;
    Position m_warpCentre;
    MouseButtons m_buttons = NoButton;
    std::vector<uint8_t> m_rawInputBuffer;
    bool m_rawMouseInput = false;
    // The first half of a character outside the Basic Multilingual Plane, waiting for the second.
    char16_t m_highSurrogate = 0;
    // Screen pixel of the last absolute raw packet while locked; motion is measured from it.
    std::optional<Position> m_lastAbsoluteRawPosition;
};

} // namespace VelGui
