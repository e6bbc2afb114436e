/*
 * Tests what the platform window makes of mouse messages and raw mouse packets: button state and
 * capture, wheel deltas, cursor locking and the cursor shown. Most tests send messages, then
 * compare the recorded events with the calls logged towards the system. While the cursor is locked
 * it is warped back to the centre of the client area after each motion, and the window's own
 * cursor position moves by the distance instead. Tests of locked motion therefore first send a
 * move to give that position a known start, then lock, pump away the warp's echo and clear the
 * records.
 */
#include "platform_window_fixture.h"

namespace {

using namespace OkrelTest;
using VelFoundation::Event;
using Kind = WS::LayerCall::Kind;

// The middle of the 640 by 480 client area, where a locked cursor is held.
constexpr int CentreX = 320;
constexpr int CentreY = 240;

TEST_F(PlatformWindowTest, HeldButtonsGrowAndShrinkAndCaptureLastsWhileAnyIsHeld)
{
    send(WS::MessageId::LeftButtonDown, 0, pointParam(10, 20));
    EXPECT_EQ(WS::getCapture(), handle());
    send(WS::MessageId::RightButtonDown, 0, pointParam(11, 21));
    // A captured mouse can report positions outside the client area, so the y of -3 must come back
    // negative and not as 65533.
    send(WS::MessageId::MouseMove, 0, pointParam(12, -3));
    send(WS::MessageId::LeftButtonUp, 0, pointParam(13, 23));
    EXPECT_EQ(WS::getCapture(), handle()) << "the right button is still held";
    send(WS::MessageId::MiddleButtonDown, 0, pointParam(14, 24));
    send(WS::MessageId::MiddleButtonUp, 0, pointParam(14, 24));
    EXPECT_EQ(WS::getCapture(), handle());
    send(WS::MessageId::RightButtonUp, 0, pointParam(15, 25));
    EXPECT_EQ(WS::getCapture(), nullptr);

    struct Expected
    {
        uint16_t type;
        uint32_t button;
        uint32_t buttons;
        int64_t x;
        int64_t y;
    };
    // Left is 1, middle 2 and right 4, and each event carries the buttons held after it. The mask
    // therefore runs 1, 5, 5, 4, 6, 4, 0, and a release no longer contains its own button.
    const Expected expected[] = {
        { Event::MousePress, 1, 1, 10, 20 }, { Event::MousePress, 4, 5, 11, 21 },  { Event::MouseMove, 0, 5, 12, -3 },
        { Event::MouseRelease, 1, 4, 13, 23 }, { Event::MousePress, 2, 6, 14, 24 }, { Event::MouseRelease, 2, 4, 14, 24 },
        { Event::MouseRelease, 4, 0, 15, 25 },
    };
    ASSERT_EQ(window.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(window.events[i].type, expected[i].type);
        EXPECT_EQ(window.events[i].button, expected[i].button);
        EXPECT_EQ(window.events[i].buttons, expected[i].buttons);
        EXPECT_EQ(window.events[i].x, expected[i].x);
        EXPECT_EQ(window.events[i].y, expected[i].y);
    }
    EXPECT_EQ(callsOf(Kind::SetCapture).size(), 3u) << "every press takes the capture";
    EXPECT_EQ(callsOf(Kind::ReleaseCapture).size(), 1u) << "released once, when no button is left";
    // Only the move sets the window's cursor position. The presses and releases after it, the last
    // at 15, 25, leave it alone.
    EXPECT_EQ(window.cursorPosition(), (VelGui::Window::CursorPosition{ 12, -3 }));
}

TEST_F(PlatformWindowTest, WheelsGiveTheirSignedDeltasAndTheHorizontalOneIsNegated)
{
    send(WS::MessageId::MouseWheel, wheelParam(-240), pointParam(500, 500));
    send(WS::MessageId::MouseWheel, wheelParam(120), 0);
    send(WS::MessageId::MouseHorizontalWheel, wheelParam(120), 0);
    send(WS::MessageId::MouseHorizontalWheel, wheelParam(-360), 0);
    ASSERT_EQ(window.events.size(), 4u);
    // Vertical deltas pass unchanged, while horizontal ones change sign: 120 becomes -120 and -360
    // becomes 360. Turns of several notches stay one event.
    const std::pair<int32_t, int32_t> deltas[] = { { 0, -240 }, { 0, 120 }, { -120, 0 }, { 360, 0 } };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(window.events[i].type, Event::MouseWheel);
        EXPECT_EQ(window.events[i].xDelta, deltas[i].first) << i;
        EXPECT_EQ(window.events[i].yDelta, deltas[i].second) << i;
    }
}

TEST_F(PlatformWindowTest, LockingHidesCentresAndConfinesTheCursorAndUnlockingRestoresIt)
{
    // Gives the cursor a known place for unlocking to return to. Its move message is pumped and
    // cleared so that only the effects of locking are seen below.
    WS::setCursorPos(screenPoint(100, 50).x, screenPoint(100, 50).y);
    pump();
    window.events.clear();
    WS::clearLayerCalls();

    window.lockCursor();
    EXPECT_EQ(platform()->cursorMode(), VelGui::Win32PlatformWindow::CursorLocked);
    // The order is fixed: the cursor is hidden, then moved to the centre, then confined.
    const auto calls = WS::layerCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::SetCursor);
    EXPECT_EQ(calls[0].cursor, nullptr);
    EXPECT_EQ(calls[1].kind, Kind::SetCursorPos);
    EXPECT_EQ(calls[1].point, screenPoint(CentreX, CentreY));
    EXPECT_EQ(calls[2].kind, Kind::ClipCursor);
    const WS::Point topLeft = screenPoint(0, 0);
    // The confining rectangle is in screen coordinates, so it is the client area's top left corner
    // plus 640 and 480.
    EXPECT_EQ(calls[2].rect, (WS::Rect{ topLeft.x, topLeft.y, topLeft.x + ClientWidth, topLeft.y + ClientHeight }));
    EXPECT_EQ(WS::getCursor(), nullptr);

    pump(); // the warp's own mouse move
    EXPECT_TRUE(window.events.empty());

    WS::clearLayerCalls();
    window.unlockCursor();
    EXPECT_EQ(platform()->cursorMode(), VelGui::Win32PlatformWindow::CursorNormal);
    WS::Rect clip;
    WS::getClipCursor(clip);
    // With the confinement lifted, the clip rectangle is the whole 1920 by 1080 screen again.
    EXPECT_EQ(clip, (WS::Rect{ 0, 0, 1920, 1080 }));
    WS::Point cursor;
    WS::getCursorPos(cursor);
    // The cursor goes back to where it was when locking began, not to where the lock held it.
    EXPECT_EQ(cursor, screenPoint(100, 50));
    EXPECT_EQ(WS::getCursor(), WS::arrowCursor());
    pump();
    ASSERT_EQ(window.events.size(), 1u) << "back in normal mode the restored position is reported";
    EXPECT_EQ(window.events[0].x, 100);
    EXPECT_EQ(window.events[0].y, 50);
}

TEST_F(PlatformWindowTest, LockingWithoutANativeWindowNeitherMovesNorConfinesTheCursor)
{
    // Without a native window there is no client area to take a centre or a rectangle from, so
    // locking makes neither call. Unlocking still frees the cursor, which needs no window.
    window.destroy();
    WS::Point before;
    WS::getCursorPos(before);
    WS::clearLayerCalls();
    window.lockCursor();
    window.unlockCursor();
    EXPECT_TRUE(callsOf(Kind::SetCursorPos).empty());
    ASSERT_EQ(callsOf(Kind::ClipCursor).size(), 1u);
    EXPECT_FALSE(callsOf(Kind::ClipCursor)[0].hasRect) << "only the freeing of unlock";
    WS::Point after;
    WS::getCursorPos(after);
    EXPECT_EQ(after, before);
}

TEST_F(PlatformWindowTest, LockedRawMotionMovesTheWindowCursorAndTheCursorIsWarpedBack)
{
    // The start for the sums below: 50 + 5 is 55 and 60 - 3 is 57.
    send(WS::MessageId::MouseMove, 0, pointParam(50, 60));
    window.enableRawMouseInput();
    window.lockCursor();
    pump();
    window.events.clear();
    WS::clearLayerCalls();

    ASSERT_EQ(WS::sendRawMouseInput(5, -3), 1);
    pump();
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].type, Event::MouseMove);
    EXPECT_EQ(window.events[0].x, 55);
    EXPECT_EQ(window.events[0].y, 57);
    const auto warps = callsOf(Kind::SetCursorPos);
    // A single warp for the packet, made by the platform window, since raw input does not go
    // through setCursorPos here.
    ASSERT_EQ(warps.size(), 1u);
    EXPECT_EQ(warps[0].point, screenPoint(CentreX, CentreY));

    // System moves, the warp's echo among them, are not the motion while raw input carries it.
    send(WS::MessageId::MouseMove, 0, pointParam(CentreX + 30, CentreY));
    EXPECT_EQ(window.events.size(), 1u);

    // Motion that happens to end on the warp centre is motion, not an echo.
    WS::sendRawMouseInput(CentreX - 55, CentreY - 57);
    // The packet before this one moves by 265 and 183, which takes 55, 57 exactly to 320, 240.
    // Comparing positions with the centre would wrongly drop it as an echo.
    WS::sendRawMouseInput(0, 0); // buttons only: no motion
    pump();
    ASSERT_EQ(window.events.size(), 2u);
    EXPECT_EQ(window.events[1].x, CentreX);
    EXPECT_EQ(window.events[1].y, CentreY);
    EXPECT_EQ(window.cursorPosition(), (VelGui::Window::CursorPosition{ CentreX, CentreY }));

    // Counts the packets 5, -3, then 265, 183, and the one without motion. The default procedure
    // must see even packets that report nothing.
    EXPECT_EQ(callsOf(Kind::DefaultProcedure).size(), 3u) << "every raw packet is passed on and released";
}

TEST_F(PlatformWindowTest, LockedSystemMovesAreRelativeAndTheWarpEchoIsNotReported)
{
    send(WS::MessageId::MouseMove, 0, pointParam(50, 60));
    window.lockCursor();
    pump();
    window.events.clear();
    WS::clearLayerCalls();

    // The user moves the cursor: the system moves it and tells the window.
    moveCursorTo(CentreX + 7, CentreY + 2);
    pump(); // the move, then the echo of the warp back to the centre
    // The cursor went to 327, 242, which is 7 and 2 from the centre, so 50, 60 becomes 57, 62. The
    // echo of the warp adds no second event.
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].x, 57);
    EXPECT_EQ(window.events[0].y, 62);
    const auto warps = callsOf(Kind::SetCursorPos);
    // The first call is the test's own moveCursorTo and the second is the warp back.
    ASSERT_EQ(warps.size(), 2u);
    EXPECT_EQ(warps[1].point, screenPoint(CentreX, CentreY));

    moveCursorTo(CentreX - 1, CentreY);
    pump();
    ASSERT_EQ(window.events.size(), 2u);
    // The next motion is again measured from the centre: 319 - 320 is -1, and 57 becomes 56.
    EXPECT_EQ(window.events[1].x, 56);
    EXPECT_EQ(window.events[1].y, 62);
    WS::Point cursor;
    WS::getCursorPos(cursor);
    EXPECT_EQ(cursor, screenPoint(CentreX, CentreY));
}

TEST_F(PlatformWindowTest, LockingWithTheCursorAlreadyOnTheCentreMeasuresFromTheCentre)
{
    // Setting the cursor to where it already is queues no move. A lock that waited for an echo
    // here would swallow the first real motion.
    const WS::Point centre = screenPoint(CentreX, CentreY);
    WS::setCursorPos(centre.x, centre.y);
    pump();
    send(WS::MessageId::MouseMove, 0, pointParam(50, 60)); // where the window last saw the cursor
    window.lockCursor(); // moves nothing, so no echo comes
    pump();
    window.events.clear();

    send(WS::MessageId::MouseMove, 0, pointParam(CentreX + 4, CentreY));
    ASSERT_EQ(window.events.size(), 1u);
    // 324 - 320 is 4, so 50 becomes 54. Measured from the last seen position 50, 60 instead, the
    // step would have been 274.
    EXPECT_EQ(window.events[0].x, 54);
    EXPECT_EQ(window.events[0].y, 60);
}

TEST_F(PlatformWindowTest, WithRawInputOnButTheCursorFreeSystemMovesAreReportedAndRawPacketsIgnored)
{
    window.enableRawMouseInput();
    EXPECT_TRUE(platform()->isRawMouseInputEnabled());
    // With the cursor free, the system's position is reported as it stands. The raw packet below
    // describes the same kind of motion, and reporting it too would count movement twice.
    send(WS::MessageId::MouseMove, 0, pointParam(70, 80));
    WS::sendRawMouseInput(5, 5);
    pump();
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].x, 70);
    EXPECT_EQ(window.events[0].y, 80);
    EXPECT_TRUE(callsOf(Kind::SetCursorPos).empty());

    window.disableRawMouseInput();
    EXPECT_FALSE(platform()->isRawMouseInputEnabled());
    EXPECT_TRUE(WS::registeredRawInputDevices().empty());
}

TEST_F(PlatformWindowTest, AbsoluteRawPacketsMoveByTheirChangeInScreenPixels)
{
    send(WS::MessageId::MouseMove, 0, pointParam(50, 60));
    window.enableRawMouseInput();
    window.lockCursor();
    pump();
    window.events.clear();

    // Absolute packets give a position on a scale of 0 to 65535 across the screen, so motion is
    // the difference between two packets and the first one has nothing to be compared with.
    WS::sendRawMouseInput(0, 32767, WS::MouseMoveFlag::Absolute);
    pump();
    EXPECT_TRUE(window.events.empty()) << "the first packet only sets where the device is";
    // In whole numbers 65535 / 1919 is 34, so the device moves 340 units. That is 9.96 pixels, cut
    // to 9, which takes 50 to 59. The unchanged second coordinate leaves y at 60.
    WS::sendRawMouseInput(65535 / 1919 * 10, 32767, WS::MouseMoveFlag::Absolute);
    pump();
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].x, 59) << "about ten pixels, not thousands of device units";
    EXPECT_EQ(window.events[0].y, 60);
}

TEST_F(PlatformWindowTest, RawInputFailuresAreLoggedAndLeaveTheFlag)
{
    WS::destroyWindow(handle()); // behind the platform window's back: no longer a valid target
    // Registering for a window that no longer exists fails. The flag must follow the outcome and
    // not the request, so it stays false.
    window.enableRawMouseInput();
    EXPECT_FALSE(platform()->isRawMouseInputEnabled());
    EXPECT_NE(windowLog().find("warning: Failed to enable raw mouse input"), std::string::npos) << windowLog();
}

TEST_F(PlatformWindowTest, TheClientAreaShowsTheArrowOrNothingWhileLockedAndTheRestIsPassedOn)
{
    // The result 1 tells the system that the cursor has been set and that no further handling is
    // needed.
    EXPECT_EQ(send(WS::MessageId::SetCursor, 0, WS::HitTest::Client), 1);
    ASSERT_EQ(callsOf(Kind::SetCursor).size(), 1u);
    EXPECT_EQ(callsOf(Kind::SetCursor)[0].cursor, WS::arrowCursor());

    window.lockCursor();
    // Locking sets the cursor too, so that call is cleared before the message is tested.
    WS::clearLayerCalls();
    EXPECT_EQ(send(WS::MessageId::SetCursor, 0, WS::HitTest::Client), 1);
    ASSERT_EQ(callsOf(Kind::SetCursor).size(), 1u);
    // The system asks again whenever the mouse moves over the window, and answering with the arrow
    // would bring the hidden cursor back.
    EXPECT_EQ(callsOf(Kind::SetCursor)[0].cursor, nullptr);

    WS::clearLayerCalls();
    // Outside the client area the default procedure chooses, which keeps the system's own cursors
    // for the frame.
    send(WS::MessageId::SetCursor, 0, WS::HitTest::Caption);
    EXPECT_TRUE(callsOf(Kind::SetCursor).empty());
    ASSERT_EQ(callsOf(Kind::DefaultProcedure).size(), 1u);
    EXPECT_EQ(callsOf(Kind::DefaultProcedure)[0].value, WS::MessageId::SetCursor);
}

TEST_F(PlatformWindowTest, AnExceptionFromAnEventHandlerIsLoggedAndStaysInTheWindowProcedure)
{
    window.onEvent = [](VelFoundation::Event *ev) {
        if (ev->type() == Event::MousePress)
            throw std::runtime_error("handler failed");
    };
    // The exception is caught inside the window procedure, so it does not travel through the
    // system's message dispatch to the sender. 0x0201 in the log is the left button press.
    EXPECT_NO_THROW(send(WS::MessageId::LeftButtonDown, 0, pointParam(1, 1)));
    EXPECT_NE(windowLog().find("error: Exception thrown while handling window message 0x0201: handler failed"),
              std::string::npos)
            << windowLog();
    window.onEvent = nullptr;
    send(WS::MessageId::LeftButtonUp, 0, pointParam(1, 1));
    // The handler threw before the press was recorded, so the release is the only event. Its empty
    // button mask shows that the held buttons were still tracked.
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].buttons, 0u) << "the window is still usable";
}

} // namespace
