/*
 * Sets up an application and a window for each test and lets the test watch both directions of
 * traffic. Messages enter through send or pump, the platform window turns them into events, and
 * RecordingWindow copies those addressed to it before passing them to the base class. Calls made
 * towards the system are read back from the layer's call log with callsOf, and log output with
 * windowLog. The constructor clears the events and the call log once the window is shown, so a
 * test sees only what it causes itself.
 */
#pragma once

// A shown 640 by 480 window of a GUI application, with the events it receives recorded, and ways
// to deliver the messages the system would send it.
#include <VelGui/gui_application.h>
#include <VelGui/input_events.h>
#include <VelGui/platform/win32/win32_gui_platform_integration.h>
#include <VelGui/platform/win32/win32_platform_window.h>
#include <VelGui/window.h>

#include <VelFoundation/event.h>

#include <WindowsServices/call_log.h>
#include <WindowsServices/input.h>
#include <WindowsServices/messages.h>
#include <WindowsServices/top_level_windows.h>
#include <WindowsServices/windows.h>

#include <log_capture.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {

namespace WS = WindowsServices;

// One flat record for every kind of event. Fields that the event's kind does not have keep their
// zero or empty value, and since values are copied the record can be read after the event is gone.
struct ReceivedEvent
{
    uint16_t type = 0;
    uint32_t button = 0;
    uint32_t buttons = 0;
    int64_t x = 0;
    int64_t y = 0;
    int32_t xDelta = 0;
    int32_t yDelta = 0;
    uint8_t nativeKeycode = 0;
    int32_t key = 0;
    uint32_t modifiers = 0;
    std::string text;
    uint32_t width = 0;
    uint32_t height = 0;
};

class RecordingWindow : public VelGui::Window
{
public:
    std::vector<ReceivedEvent> events;
    // Runs before the event is recorded. If it throws, the event is neither recorded nor passed to
    // the base class.
    std::function<void(VelFoundation::Event *)> onEvent;

    void event(VelFoundation::EventReceiver *target, VelFoundation::Event *ev) override
    {
        // Events for other receivers are passed on without being recorded.
        if (target == this) {
            if (onEvent)
                onEvent(ev);
            events.push_back(describe(ev));
        }
        Window::event(target, ev);
    }

    // The type number alone decides the cast, and static_cast does not check it, so each case must
    // name the class that is really sent with that type.
    static ReceivedEvent describe(VelFoundation::Event *ev)
    {
        ReceivedEvent r;
        r.type = ev->type();
        switch (ev->type()) {
        case VelFoundation::Event::Resize: {
            auto *e = static_cast<VelFoundation::ResizeEvent *>(ev);
            r.width = e->width;
            r.height = e->height;
            break;
        }
        case VelFoundation::Event::MousePress:
        case VelFoundation::Event::MouseRelease: {
            auto *e = static_cast<VelGui::MouseButtonEvent *>(ev);
            r.button = e->button;
            r.buttons = e->buttons;
            r.x = e->xPos;
            r.y = e->yPos;
            break;
        }
        case VelFoundation::Event::MouseMove: {
            auto *e = static_cast<VelGui::MouseMoveEvent *>(ev);
            r.buttons = e->buttons;
            r.x = e->xPos;
            r.y = e->yPos;
            break;
        }
        case VelFoundation::Event::MouseWheel: {
            auto *e = static_cast<VelGui::MouseWheelEvent *>(ev);
            r.xDelta = e->xDelta;
            r.yDelta = e->yDelta;
            break;
        }
        case VelFoundation::Event::KeyPress:
        case VelFoundation::Event::KeyRelease: {
            auto *e = static_cast<VelGui::KeyEvent *>(ev);
            r.nativeKeycode = e->nativeKeycode;
            r.key = e->key;
            r.modifiers = e->modifiers;
            break;
        }
        case VelFoundation::Event::TextInput:
            r.text = static_cast<VelGui::TextInputEvent *>(ev)->text;
            break;
        // Any other event is recorded with its type only.
        default:
            break;
        }
        return r;
    }
};

// Packs x into the low word and y into the high word, each cut to 16 bits so that a negative x
// cannot spill into y. For 12 and -3 the low 32 bits are 0xFFFD000C. Size messages use the same
// layout for width and height.
inline WS::LParam pointParam(int x, int y)
{
    return static_cast<WS::LParam>((x & 0xFFFF) | ((y & 0xFFFF) << 16));
}

// lParam of a key message: repeat count 1 and the scan code with its extended bit.
inline WS::LParam keyParam(uint32_t scanCode, bool release = false)
{
    // The extended bit is bit 8 of the scan code and lands on bit 24: 0x14D gives 0x014D0001.
    auto value = static_cast<uint32_t>(1 | (scanCode << 16));
    // Bits 30 and 31 say that the key was down before and is now going up.
    if (release)
        value |= 0xC0000000u;
    return static_cast<WS::LParam>(value);
}

// The delta belongs in the high word. Going through uint16_t stops the sign from filling the bits
// above it: -240 becomes 0xFF10 and then 0xFF100000.
inline WS::WParam wheelParam(int delta)
{
    return static_cast<WS::WParam>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
}

class PlatformWindowTest : public ::testing::Test
{
protected:
    static constexpr int ClientWidth = 640;
    static constexpr int ClientHeight = 480;

    PlatformWindowTest()
    {
        // Keyboard state outlives a test, and a key left down would show up as a modifier in the
        // next one.
        uint8_t noKeys[256] = {};
        WS::setKeyboardState(noKeys);
        window.title = "Test window";
        window.width = ClientWidth;
        window.height = ClientHeight;
        // Showing creates the native window, so the title and size are set first.
        window.visible = true;
        pump();
        window.events.clear();
        WS::clearLayerCalls();
        m_log = std::make_unique<OkrelTest::LogCapture>(
                std::vector<std::shared_ptr<spdlog::logger>>{ integration()->logger() });
    }

    ~PlatformWindowTest() override
    {
        // Ends the capture while the application and its logger still exist, and before the
        // cleanup below.
        m_log.reset();
        // Raw input registration, mouse capture and cursor clipping belong to the system and not
        // to the window, so a test that leaves them on would affect the next. Removal takes a null
        // target.
        const WS::RawInputDevice mouse{ 0x01, 0x02, WS::RawInputFlag::Remove, nullptr };
        WS::registerRawInputDevices(&mouse, 1, sizeof(mouse));
        WS::releaseCapture();
        WS::clipCursor(nullptr);
        uint8_t noKeys[256] = {};
        WS::setKeyboardState(noKeys);
    }

    VelGui::Win32GuiPlatformIntegration *integration()
    {
        return static_cast<VelGui::Win32GuiPlatformIntegration *>(app.guiPlatformIntegration());
    }
    VelGui::Win32PlatformWindow *platform()
    {
        return static_cast<VelGui::Win32PlatformWindow *>(window.platformWindow());
    }
    WS::WindowHandle handle() { return platform()->handle(); }

    WS::LResult send(uint32_t message, WS::WParam wParam = 0, WS::LParam lParam = 0)
    {
        return WS::sendMessage(handle(), message, wParam, lParam);
    }

    // Dispatches what the system has queued for the thread, as the event loop would.
    void pump()
    {
        WS::Message message;
        // Messages queued while another is being dispatched are taken in the same call, so a move
        // and the warp echo it causes both arrive in one pump.
        while (WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove)) {
            WS::translateMessage(message);
            WS::dispatchMessage(message);
        }
    }

    void holdKey(int virtualKey, uint8_t state = 0x80)
    {
        uint8_t keys[256];
        // Starts from the present state so that keys held earlier stay held. In a key's byte 0x80
        // means down and 0x01 means toggled on.
        WS::getKeyboardState(keys);
        keys[virtualKey] = state;
        WS::setKeyboardState(keys);
    }

    // What a user's hand does: the system cursor moves, and a mouse move is queued for the window.
    void moveCursorTo(int clientX, int clientY)
    {
        const WS::Point point = screenPoint(clientX, clientY);
        WS::setCursorPos(point.x, point.y);
    }

    WS::Point screenPoint(int clientX, int clientY)
    {
        WS::Point point{ clientX, clientY };
        WS::clientToScreen(handle(), point);
        return point;
    }

    // Returns copies in call order, which stay valid after the call log is cleared.
    std::vector<WS::LayerCall> callsOf(WS::LayerCall::Kind kind)
    {
        std::vector<WS::LayerCall> found;
        for (const WS::LayerCall &call : WS::layerCalls())
            if (call.kind == kind)
                found.push_back(call);
        return found;
    }

    std::string windowLog() const { return m_log->text(); }

    // Declared before the window so that it is constructed first and destroyed last: a window made
    // without an application has no platform side.
    VelGui::GuiApplication app;
    RecordingWindow window;

private:
    std::unique_ptr<OkrelTest::LogCapture> m_log;
};

} // namespace OkrelTest
