#pragma once

#include <VelFoundation/object.h>

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>

#include <cstdint>
#include <memory>
#include <string>

namespace VelGui {

class AbstractPlatformWindow;

// A top-level window of the GUI library. Its native side is a platform window made by the GUI
// application's integration. Making the window visible creates the native window; a request to
// close it makes it invisible, and the owner decides what follows. Input arrives as events: derive
// and override event, or install an event filter on the application.
class Window : public VelFoundation::Object
{
public:
    struct CursorPosition
    {
        int64_t x = 0;
        int64_t y = 0;
        bool operator==(const CursorPosition &) const = default;
    };

    VelBindings::Property<std::string> title{ std::string() };
    VelBindings::Property<bool> visible{ false };
    // The client-area size asked for; resizes by the user come back here.
    VelBindings::Property<uint32_t> width{ 800u };
    VelBindings::Property<uint32_t> height{ 600u };

    // Needs a GUI application; without one the window has no platform side and logs an error.
    Window();
    // Destroys the native window, then the platform window.
    ~Window() override;

    AbstractPlatformWindow *platformWindow() const { return m_platformWindow.get(); }

    // Creates the native window now rather than when first shown; false if it exists or fails.
    bool create();
    void destroy();

    void lockCursor();
    void unlockCursor();
    void enableRawMouseInput();
    void disableRawMouseInput();

    // Where the window keeps its cursor: the position of the last mouse move it received.
    CursorPosition cursorPosition() const { return m_cursorPosition; }

    // Keeps the size and the cursor position up to date, then Object's handling.
    void event(VelFoundation::EventReceiver *target, VelFoundation::Event *ev) override;

private:
    void onVisibleChanged(bool isVisible);
    void onSizeChanged();

    std::unique_ptr<AbstractPlatformWindow> m_platformWindow;
    CursorPosition m_cursorPosition;
    bool m_applyingResize = false;
    VelBindings::OwnedConnection m_visibleConnection;
    VelBindings::OwnedConnection m_widthConnection;
    VelBindings::OwnedConnection m_heightConnection;
};

} // namespace VelGui
