#pragma once

#include <VelGui/input_events.h>
#include <VelGui/keys.h>

#include <VelBindings/connection_handle.h>

#include <cstdint>
#include <string>

namespace VelGui {

class Window;

// The platform side of a window: the native window, cursor locking and raw mouse input. The
// handlers turn native input into events and send them to the window at once.
class AbstractPlatformWindow
{
public:
    // Follows the window's title from now on.
    explicit AbstractPlatformWindow(Window *window);
    AbstractPlatformWindow(const AbstractPlatformWindow &) = delete;
    AbstractPlatformWindow &operator=(const AbstractPlatformWindow &) = delete;
    virtual ~AbstractPlatformWindow() = default;

    virtual bool create() = 0;
    virtual bool destroy() = 0;
    virtual bool isCreated() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Hides the cursor and keeps it at the centre of the window; moves then arrive as motion added
    // to the window's cursor position.
    virtual void lockCursor() = 0;
    virtual void unlockCursor() = 0;
    virtual void enableRawMouseInput() = 0;
    virtual void disableRawMouseInput() = 0;
    virtual void captureMouse() = 0;
    virtual void releaseMouseCapture() = 0;
    virtual void setTitle(const std::string &title) = 0;
    virtual void setSize(uint32_t width, uint32_t height) = 0;

    virtual void handleResize(uint32_t width, uint32_t height) = 0;
    virtual void handleMousePress(uint32_t timestamp, MouseButton button, int16_t x, int16_t y) = 0;
    virtual void handleMouseRelease(uint32_t timestamp, MouseButton button, int16_t x, int16_t y) = 0;
    virtual void handleMouseMove(uint32_t timestamp, MouseButtons buttons, int64_t x, int64_t y) = 0;
    virtual void handleMouseWheel(uint32_t timestamp, int32_t xDelta, int32_t yDelta) = 0;
    virtual void handleKeyPress(uint32_t timestamp, uint8_t nativeKeycode, Key key, KeyboardModifiers modifiers) = 0;
    virtual void handleKeyRelease(uint32_t timestamp, uint8_t nativeKeycode, Key key,
                                  KeyboardModifiers modifiers) = 0;
    virtual void handleTextInput(const std::string &text) = 0;

    Window *window() const { return m_window; }

protected:
    Window *m_window;

private:
    VelBindings::OwnedConnection m_titleConnection;
};

} // namespace VelGui
