/*
 * Exercises the window, cursor, capture, property, raw input and keyboard calls of
 * WindowsServices. The fixture registers a window class whose procedure records each message in a
 * shared list and then runs the default handling; tests change a window or the cursor and look the
 * effects up in that list. Messages that wait in the queue are recorded only once they are
 * dispatched, so such tests pump before they look. Cursor confinement, capture, raw input
 * registrations and key state outlive a single call, so they are put back for the tests that
 * follow.
 */
#include <WindowsServices/call_log.h>
#include <WindowsServices/errors.h>
#include <WindowsServices/input.h>
#include <WindowsServices/messages.h>
#include <WindowsServices/top_level_windows.h>
#include <WindowsServices/windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace WS = WindowsServices;

namespace {

// Global because the window procedure is a plain function and has no way to reach the fixture. It
// collects from all windows of the class, in order of arrival.
std::vector<WS::Message> g_received;

WS::LResult recordingProcedure(WS::WindowHandle window, uint32_t message, WS::WParam wParam, WS::LParam lParam)
{
    // Recorded before the default handling runs, so a message stands ahead of any that its
    // handling sends in turn. The last field is not passed to a procedure and is filled with 0.
    g_received.push_back({ window, message, wParam, lParam, 0 });
    return WS::defaultWindowProcedure(window, message, wParam, lParam);
}

// Top-level windows of one class, each made by the test; the cursor and capture are freed afterwards.
class LayerWindowTest : public ::testing::Test
{
protected:
    LayerWindowTest()
    {
        WS::WindowClass windowClass;
        windowClass.procedure = recordingProcedure;
        windowClass.instance = WS::moduleHandle();
        windowClass.className = u"LayerTestWindow";
        WS::registerClass(windowClass);
        g_received.clear();
        WS::clearLayerCalls();
    }
    ~LayerWindowTest() override
    {
        // Capture and confinement are not tied to the fixture object; left in place they would
        // steer the cursor in the next test.
        WS::releaseCapture();
        WS::clipCursor(nullptr);
        for (WS::WindowHandle window : m_windows)
            WS::destroyWindow(window);
        // Empties the queue while the class is still registered, so nothing left over reaches the
        // next test, whose constructor registers the same name again.
        pump();
        WS::unregisterClass(u"LayerTestWindow", WS::moduleHandle());
    }

    // Sizes are outer sizes, frame included. The handle is kept for the destructor, and the record
    // is cleared so that creation messages do not count; this also drops whatever earlier windows
    // had received.
    WS::WindowHandle makeWindow(int x, int y, int width, int height, bool visible = true)
    {
        const uint32_t style = WS::WindowStyle::OverlappedWindow | (visible ? WS::WindowStyle::Visible : 0);
        WS::WindowHandle window = WS::createWindow(0, u"LayerTestWindow", u"title", style, x, y, width, height, nullptr,
                                                   nullptr, WS::moduleHandle(), nullptr);
        m_windows.push_back(window);
        g_received.clear();
        return window;
    }

    static void pump()
    {
        // A null window and the range 0 to 0 mean no filter, so the loop ends only when the queue
        // is empty.
        WS::Message message;
        while (WS::peekMessage(message, nullptr, 0, 0, WS::PeekRemove))
            WS::dispatchMessage(message);
    }

    // Filters the record without changing it; messages still in the queue are not seen.
    static std::vector<WS::Message> received(uint32_t message)
    {
        std::vector<WS::Message> found;
        for (const WS::Message &m : g_received)
            if (m.message == message)
                found.push_back(m);
        return found;
    }

private:
    std::vector<WS::WindowHandle> m_windows;
};

TEST_F(LayerWindowTest, AnOverlappedWindowHasASizingFrameAndCaptionAroundItsClientArea)
{
    WS::Rect rect{ 0, 0, 800, 600 };
    WS::adjustWindowRectEx(rect, WS::WindowStyle::OverlappedWindow, false, 0);
    // The frame takes 8 pixels left, right and below, and 31 above. An 800 by 600 client area
    // therefore needs 816 by 639 outside, the size used next.
    EXPECT_EQ(rect, (WS::Rect{ -8, -31, 808, 608 }));

    const WS::WindowHandle window = makeWindow(10, 20, 816, 639);
    WS::Rect client;
    ASSERT_TRUE(WS::getClientRect(window, client));
    EXPECT_EQ(client, (WS::Rect{ 0, 0, 800, 600 }));
    WS::Point origin{ 0, 0 };
    WS::clientToScreen(window, origin);
    // The client origin is the window position plus the frame: 10 + 8 = 18 and 20 + 31 = 51.
    EXPECT_EQ(origin, (WS::Point{ 18, 51 }));
    WS::screenToClient(window, origin);
    EXPECT_EQ(origin, (WS::Point{ 0, 0 }));
}

TEST_F(LayerWindowTest, ResizingSendsTheNewClientSizeOnlyWhenItChanges)
{
    const WS::WindowHandle window = makeWindow(0, 0, 416, 339);
    // With NoSize the zero width and height are ignored, so this is a pure move.
    WS::setWindowPos(window, nullptr, 50, 50, 0, 0, WS::WindowPositionFlag::NoSize);
    EXPECT_TRUE(received(WS::MessageId::Size).empty());
    WS::setWindowPos(window, nullptr, 0, 0, 516, 439, WS::WindowPositionFlag::NoMove);
    // No pump is needed here: the size message reaches the procedure during setWindowPos itself.
    const auto sizes = received(WS::MessageId::Size);
    ASSERT_EQ(sizes.size(), 1u);
    // Width sits in the low 16 bits and height in the high ones: 516 - 16 = 500 and 439 - 39 =
    // 400.
    EXPECT_EQ(sizes[0].lParam, (500 | (400 << 16)));
    WS::Rect outer;
    WS::getWindowRect(window, outer);
    EXPECT_EQ(outer, (WS::Rect{ 50, 50, 566, 489 }));
}

TEST_F(LayerWindowTest, PropertiesAreSetReplacedAndRemovedByName)
{
    const WS::WindowHandle window = makeWindow(0, 0, 100, 100);
    int first = 0;
    int second = 0;
    EXPECT_TRUE(WS::setProp(window, u"A", &first));
    EXPECT_TRUE(WS::setProp(window, u"A", &second));
    EXPECT_EQ(WS::getProp(window, u"A"), &second);
    EXPECT_EQ(WS::getProp(window, u"B"), nullptr);
    EXPECT_EQ(WS::removeProp(window, u"A"), &second);
    EXPECT_EQ(WS::getProp(window, u"A"), nullptr);
    // A handle that names no window is refused.
    EXPECT_FALSE(WS::setProp(reinterpret_cast<WS::WindowHandle>(0x42), u"A", &first));
}

TEST_F(LayerWindowTest, TheCursorStaysOnTheScreenAndInsideItsConfinement)
{
    WS::setCursorPos(-50, 5000);
    WS::Point cursor;
    WS::getCursorPos(cursor);
    // The screen is 1920 by 1080 and its far edges are exclusive, so y 5000 stops at 1079.
    EXPECT_EQ(cursor, (WS::Point{ 0, 1079 }));

    const WS::Rect confinement{ 100, 100, 200, 150 };
    WS::clipCursor(&confinement);
    // From (0, 1079) the cursor goes to the nearest point inside: x rises to 100, y falls to 149,
    // one short of the exclusive bottom edge.
    EXPECT_EQ(WS::getCursorPos(cursor) ? cursor : WS::Point{}, (WS::Point{ 100, 149 })) << "moved inside at once";
    WS::setCursorPos(500, 120);
    WS::getCursorPos(cursor);
    EXPECT_EQ(cursor, (WS::Point{ 199, 120 }));
    WS::Rect clip;
    WS::getClipCursor(clip);
    EXPECT_EQ(clip, confinement);

    WS::clipCursor(nullptr);
    WS::getClipCursor(clip);
    EXPECT_EQ(clip, (WS::Rect{ 0, 0, 1920, 1080 }));
}

TEST_F(LayerWindowTest, MovingTheCursorTellsTheVisibleWindowUnderItOrTheCaptureWindow)
{
    const WS::WindowHandle below = makeWindow(0, 0, 416, 339);
    const WS::WindowHandle above = makeWindow(200, 0, 416, 339);
    // Made last and covering both points, it would take the moves if visibility were not
    // considered.
    const WS::WindowHandle hidden = makeWindow(0, 0, 416, 339, false);
    (void)hidden;
    WS::setCursorPos(300, 100); // in both clients: the newer visible window is on top
    WS::setCursorPos(100, 100); // only in the lower one
    WS::setCursorPos(100, 100); // not moved: nothing to tell
    WS::setCursorPos(1500, 900); // over no window
    pump();
    auto moves = received(WS::MessageId::MouseMove);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].window, above);
    // Positions are relative to the receiver's client area, which starts at 200 + 8 = 208 and 31,
    // giving 92 and 69.
    EXPECT_EQ(moves[0].lParam, ((300 - 208) | ((100 - 31) << 16)));
    EXPECT_EQ(moves[1].window, below);

    g_received.clear();
    // With capture set, the lower window gets the move although x 1000 lies far beyond its right
    // edge at 416.
    WS::setCapture(below);
    WS::setCursorPos(1000, 40); // outside, above the client area: negative client y
    pump();
    moves = received(WS::MessageId::MouseMove);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].window, below);
    // Each half is read as a signed 16-bit number, since positions outside the client area can be
    // negative.
    EXPECT_EQ(static_cast<int16_t>(moves[0].lParam & 0xFFFF), 1000 - 8);
    EXPECT_EQ(static_cast<int16_t>((moves[0].lParam >> 16) & 0xFFFF), 40 - 31);
}

TEST_F(LayerWindowTest, ADestroyedWindowHoldsNoCapture)
{
    const WS::WindowHandle window = makeWindow(0, 0, 100, 100);
    // setCapture returns the previous holder, null here.
    EXPECT_EQ(WS::setCapture(window), nullptr);
    EXPECT_EQ(WS::getCapture(), window);
    WS::destroyWindow(window);
    EXPECT_EQ(WS::getCapture(), nullptr);
}

TEST_F(LayerWindowTest, RawPacketsAreReadInTwoCallsAndLiveUntilTheDefaultProcedureSawThem)
{
    const WS::WindowHandle window = makeWindow(0, 0, 100, 100);
    const WS::RawInputDevice mouse{ 0x01, 0x02, 0, window };
    ASSERT_TRUE(WS::registerRawInputDevices(&mouse, 1, sizeof(mouse)));
    ASSERT_EQ(WS::sendRawMouseInput(7, -9), 1);

    WS::Message message;
    // Takes only the input message out of the queue. It is not dispatched yet, so the packet its
    // lParam refers to stays readable.
    ASSERT_TRUE(WS::peekMessage(message, nullptr, WS::MessageId::Input, WS::MessageId::Input, WS::PeekRemove));
    const auto packet = reinterpret_cast<WS::RawInputHandle>(message.lParam);
    uint32_t size = 0;
    // First call: a null buffer returns 0 and writes the needed size. The second returns the
    // number of bytes copied; failures return 0xFFFFFFFF.
    EXPECT_EQ(WS::getRawInputData(packet, WS::RawInputCommand, nullptr, &size, sizeof(WS::RawInputHeader)), 0u);
    EXPECT_EQ(size, sizeof(WS::RawInput));
    uint32_t small = size - 1;
    WS::RawInput data;
    EXPECT_EQ(WS::getRawInputData(packet, WS::RawInputCommand, &data, &small, sizeof(WS::RawInputHeader)), 0xFFFFFFFFu);
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::InsufficientBuffer);
    EXPECT_EQ(WS::getRawInputData(packet, WS::RawInputCommand, &data, &size, 16), 0xFFFFFFFFu) << "wrong header size";
    ASSERT_EQ(WS::getRawInputData(packet, WS::RawInputCommand, &data, &size, sizeof(WS::RawInputHeader)), size);
    EXPECT_EQ(data.header.type, WS::RawInputTypeMouse);
    EXPECT_EQ(data.mouse.flags, WS::MouseMoveFlag::Relative);
    EXPECT_EQ(data.mouse.lastX, 7);
    EXPECT_EQ(data.mouse.lastY, -9);

    WS::dispatchMessage(message); // the procedure passes it to the default one
    EXPECT_EQ(WS::getRawInputData(packet, WS::RawInputCommand, nullptr, &size, sizeof(WS::RawInputHeader)), 0xFFFFFFFFu);
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::InvalidHandle);

    // A removal must carry a null target; the next test shows that one with a window is refused.
    // Afterwards sending reports 0 instead of 1.
    const WS::RawInputDevice removal{ 0x01, 0x02, WS::RawInputFlag::Remove, nullptr };
    ASSERT_TRUE(WS::registerRawInputDevices(&removal, 1, sizeof(removal)));
    EXPECT_EQ(WS::sendRawMouseInput(1, 1), 0);
}

TEST_F(LayerWindowTest, RawInputRegistrationsThatCannotBeHonouredFail)
{
    const WS::WindowHandle window = makeWindow(0, 0, 100, 100);
    const WS::RawInputDevice removalWithTarget{ 0x01, 0x02, WS::RawInputFlag::Remove, window };
    EXPECT_FALSE(WS::registerRawInputDevices(&removalWithTarget, 1, sizeof(removalWithTarget)));
    const WS::RawInputDevice mouse{ 0x01, 0x02, 0, window };
    EXPECT_FALSE(WS::registerRawInputDevices(&mouse, 1, sizeof(mouse) - 1));
    const WS::RawInputDevice gone{ 0x01, 0x02, 0, reinterpret_cast<WS::WindowHandle>(0x42) };
    EXPECT_FALSE(WS::registerRawInputDevices(&gone, 1, sizeof(gone)));
    EXPECT_EQ(WS::lastError(), WS::ErrorCode::InvalidParameter);
    // None of the refused calls left an entry behind. This also relies on earlier tests having
    // removed theirs.
    EXPECT_TRUE(WS::registeredRawInputDevices().empty());
}

TEST(KeyboardState, DownIsTheHighBitAndToggledTheLowBit)
{
    uint8_t keys[256] = {};
    keys[WS::VirtualKey::Shift] = 0x80;
    keys[WS::VirtualKey::Capital] = 0x01;
    keys[WS::VirtualKey::NumLock] = 0x81;
    ASSERT_TRUE(WS::setKeyboardState(keys));
    // The 0x80 of the key byte becomes the top bit of a 16-bit signed result, hence negative; 0x81
    // gives 0x8001.
    EXPECT_LT(WS::getKeyState(WS::VirtualKey::Shift), 0);
    EXPECT_EQ(WS::getKeyState(WS::VirtualKey::Capital), 1);
    EXPECT_EQ(static_cast<uint16_t>(WS::getKeyState(WS::VirtualKey::NumLock)), 0x8001);
    EXPECT_EQ(WS::getKeyState(WS::VirtualKey::Control), 0);
    // A key number beyond the 256 entries reads as up and not toggled.
    EXPECT_EQ(WS::getKeyState(999), 0);
    // The key state outlives the test, so all keys are released again.
    uint8_t none[256] = {};
    WS::setKeyboardState(none);
}

} // namespace
