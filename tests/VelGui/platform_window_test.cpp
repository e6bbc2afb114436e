/*
 * Tests the native window's life and the keyboard side of the platform window: creation,
 * visibility, title, size, closing, key and character messages, and destruction. Window properties
 * and native state follow each other in both directions, so the size and close tests start from
 * either side and check that a change does not bounce back. Key tests send a message under a set
 * keyboard state and read the recorded event. The last test does without the fixture, because the
 * fixture always creates an application.
 */
#include "platform_window_fixture.h"

#include <VelBindings/binding.h>

namespace {

using namespace OkrelTest;
using VelFoundation::Event;
using Kind = WS::LayerCall::Kind;

TEST_F(PlatformWindowTest, ShowingCreatesTheNativeWindowWithTheClientSizeAndTitleOnce)
{
    // The fixture's constructor has already shown the window, and that is what created the native
    // one.
    ASSERT_TRUE(platform()->isCreated());
    EXPECT_TRUE(integration()->registeredWindowClasses().contains(u"VelGuiWindowClass"));
    EXPECT_EQ(WS::windowText(handle()), u"Test window");
    WS::Rect client;
    ASSERT_TRUE(WS::getClientRect(handle(), client));
    EXPECT_EQ(client, (WS::Rect{ 0, 0, ClientWidth, ClientHeight }));
    EXPECT_TRUE(WS::isWindowVisible(handle()));
    // The native window carries a pointer to its platform window as a property, which ties the
    // handle to the object.
    EXPECT_EQ(WS::getProp(handle(), u"VelGuiPlatformWindow"), platform());

    const WS::WindowHandle first = handle();
    EXPECT_FALSE(window.create()) << "a second create makes nothing";
    EXPECT_EQ(handle(), first);
}

TEST_F(PlatformWindowTest, ShowingDoesNotActivateAndHidingHides)
{
    // The fixture starts with a visible window, so hiding comes first. Setting the value it
    // already has would not show a change.
    window.visible = false;
    EXPECT_FALSE(WS::isWindowVisible(handle()));
    window.visible = true;
    EXPECT_TRUE(WS::isWindowVisible(handle()));
    const auto shows = callsOf(Kind::ShowWindow);
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].value, static_cast<uint32_t>(WS::ShowCommand::Hide));
    // The window appears without taking the activation from whichever window has it.
    EXPECT_EQ(shows[1].value, static_cast<uint32_t>(WS::ShowCommand::ShowNoActivate));
}

TEST_F(PlatformWindowTest, TheTitleFollowsTheWindowsTitleProperty)
{
    window.title = "Okrel \xC3\xA9";
    EXPECT_EQ(WS::windowText(handle()), u"Okrel \u00E9");
}

TEST_F(PlatformWindowTest, ASizeMessageSendsAResizeEventAndUpdatesTheWindowWithoutResizingBack)
{
    // pointParam serves for the size here: width in the low word, height in the high word.
    send(WS::MessageId::Size, 0, pointParam(300, 200));
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].type, Event::Resize);
    EXPECT_EQ(window.events[0].width, 300u);
    EXPECT_EQ(window.events[0].height, 200u);
    EXPECT_EQ(window.width.get(), 300u);
    EXPECT_EQ(window.height.get(), 200u);
    // Updating width and height from the message must not ask the system for that same size again,
    // or each resize would cause another.
    EXPECT_TRUE(callsOf(Kind::SetWindowPos).empty());
}

TEST_F(PlatformWindowTest, ASizeAskedOfTheWindowResizesTheClientAreaAndComesBackAsAResizeEvent)
{
    window.width = 500u;
    const auto moves = callsOf(Kind::SetWindowPos);
    ASSERT_EQ(moves.size(), 1u);
    // The system is given the outer size, while the width property means the client area. The
    // frame is therefore added around 500 by 480, and only the differences are compared because
    // the adjusted corner need not be at 0, 0.
    WS::Rect outer{ 0, 0, 500, ClientHeight };
    WS::adjustWindowRectEx(outer, WS::WindowStyle::OverlappedWindow, false, 0);
    EXPECT_EQ(moves[0].rect.right - moves[0].rect.left, outer.right - outer.left);
    EXPECT_EQ(moves[0].rect.bottom - moves[0].rect.top, outer.bottom - outer.top);
    // Only the size may change. Position, stacking order and activation are left as they are.
    EXPECT_EQ(moves[0].value, WS::WindowPositionFlag::NoMove | WS::WindowPositionFlag::NoZOrder
                                      | WS::WindowPositionFlag::NoOwnerZOrder | WS::WindowPositionFlag::NoActivate);
    WS::Rect client;
    WS::getClientRect(handle(), client);
    EXPECT_EQ(client, (WS::Rect{ 0, 0, 500, ClientHeight }));
    // The event comes from the size message that the system sends back, and there is just one, so
    // the round trip ends there.
    ASSERT_EQ(window.events.size(), 1u);
    EXPECT_EQ(window.events[0].type, Event::Resize);
    EXPECT_EQ(window.events[0].width, 500u);
    EXPECT_EQ(window.events[0].height, static_cast<uint32_t>(ClientHeight));
}

TEST_F(PlatformWindowTest, ClosingMakesTheWindowInvisibleWithoutDestroyingIt)
{
    // The result 0 marks the message as handled. The default procedure would destroy the window,
    // but closing here only clears the visible property, and the native window stays for showing
    // again.
    EXPECT_EQ(send(WS::MessageId::Close), 0);
    EXPECT_FALSE(window.visible.get());
    EXPECT_TRUE(WS::isWindow(handle()));
    EXPECT_FALSE(WS::isWindowVisible(handle()));
}

TEST_F(PlatformWindowTest, ClosingAWindowWhoseVisibilityIsBoundLogsTheRefusal)
{
    VelBindings::Property<bool> shown{ true };
    // A bound property refuses a plain assignment by throwing. The close message makes such an
    // assignment, so the window procedure logs the exception under 0x0010 and the window stays
    // visible.
    window.visible = VelBindings::makeBinding(shown);
    EXPECT_NO_THROW(send(WS::MessageId::Close));
    EXPECT_TRUE(window.visible.get());
    EXPECT_NE(windowLog().find("error: Exception thrown while handling window message 0x0010"), std::string::npos)
            << windowLog();
}

TEST_F(PlatformWindowTest, KeysGiveTheirCodesNativeScanCodeAndTheModifiersHeld)
{
    struct Case
    {
        const char *name;
        int virtualKey;
        uint8_t state;
        uint32_t modifier;
    };
    // Held keys are judged by 0x80, but the two locks by the toggle bit 0x01. The last case holds
    // caps lock down while it is toggled off, and that must give no modifier.
    const Case cases[] = {
        { "shift", WS::VirtualKey::Shift, 0x80, VelGui::ShiftModifier },
        { "control", WS::VirtualKey::Control, 0x80, VelGui::ControlModifier },
        { "alt", WS::VirtualKey::Menu, 0x80, VelGui::AltModifier },
        { "left logo", WS::VirtualKey::LeftWindows, 0x80, VelGui::SuperModifier },
        { "right logo", WS::VirtualKey::RightWindows, 0x80, VelGui::SuperModifier },
        { "caps lock on", WS::VirtualKey::Capital, 0x01, VelGui::CapsLockModifier },
        { "num lock on", WS::VirtualKey::NumLock, 0x01, VelGui::NumLockModifier },
        { "caps lock held but off", WS::VirtualKey::Capital, 0x80, VelGui::NoModifier },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an all-up keyboard so that no modifier carries over from the case
        // before.
        uint8_t keys[256] = {};
        keys[c.virtualKey] = c.state;
        WS::setKeyboardState(keys);
        window.events.clear();
        EXPECT_EQ(send(WS::MessageId::KeyDown, 0x41, keyParam(0x1E)), 0);
        EXPECT_EQ(send(WS::MessageId::KeyUp, 0x41, keyParam(0x1E, true)), 0);
        ASSERT_EQ(window.events.size(), 2u);
        EXPECT_EQ(window.events[0].type, Event::KeyPress);
        EXPECT_EQ(window.events[1].type, Event::KeyRelease);
        for (const ReceivedEvent &e : window.events) {
            EXPECT_EQ(e.key, VelGui::KeyA);
            EXPECT_EQ(e.nativeKeycode, 0x1E);
            EXPECT_EQ(e.modifiers, c.modifier);
        }
    }
}

TEST_F(PlatformWindowTest, AnExtendedScanCodeSelectsItsOwnKeyAndTheNativeCodeKeepsTheLowByte)
{
    // 0x14D is the right arrow and 0x4D the keypad 6. They differ only in the extended bit, which
    // does not fit the one-byte native code, so both report 0x4D and only the key tells them
    // apart.
    send(WS::MessageId::KeyDown, 0x27, keyParam(0x14D));
    send(WS::MessageId::KeyDown, 0x66, keyParam(0x4D));
    send(WS::MessageId::KeyDown, 0, keyParam(0x7F)); // no key for it
    ASSERT_EQ(window.events.size(), 3u);
    EXPECT_EQ(window.events[0].key, VelGui::KeyRight);
    EXPECT_EQ(window.events[0].nativeKeycode, 0x4D);
    EXPECT_EQ(window.events[1].key, VelGui::KeyKeypad6);
    EXPECT_EQ(window.events[1].nativeKeycode, 0x4D);
    EXPECT_EQ(window.events[2].key, -1);
}

TEST_F(PlatformWindowTest, SystemKeysAreKeysAndAreStillPassedOn)
{
    send(WS::MessageId::SysKeyDown, WS::VirtualKey::F10, keyParam(0x44));
    send(WS::MessageId::SysKeyUp, WS::VirtualKey::F10, keyParam(0x44, true));
    holdKey(WS::VirtualKey::Menu);
    // Bit 29 of lParam says that Alt is down. The modifier in the event comes from the keyboard
    // state, which is why holdKey is needed as well.
    send(WS::MessageId::SysKeyDown, 0x41, keyParam(0x1E) | (1 << 29));
    ASSERT_EQ(window.events.size(), 3u);
    EXPECT_EQ(window.events[0].type, Event::KeyPress);
    EXPECT_EQ(window.events[0].key, VelGui::KeyF10);
    EXPECT_EQ(window.events[1].type, Event::KeyRelease);
    EXPECT_EQ(window.events[1].key, VelGui::KeyF10);
    EXPECT_EQ(window.events[2].key, VelGui::KeyA);
    EXPECT_EQ(window.events[2].modifiers, VelGui::AltModifier);
    const auto passedOn = callsOf(Kind::DefaultProcedure);
    // All three reach the default procedure after being reported, because that is where the system
    // handles its own combinations, such as Alt+F4.
    ASSERT_EQ(passedOn.size(), 3u);
    EXPECT_EQ(passedOn[0].value, WS::MessageId::SysKeyDown);
    EXPECT_EQ(passedOn[1].value, WS::MessageId::SysKeyUp);
    EXPECT_EQ(passedOn[2].value, WS::MessageId::SysKeyDown);
}

TEST_F(PlatformWindowTest, CharactersBecomeUtf8TextAndASurrogatePairBecomesOneCharacter)
{
    // Six units give five events. The first 0xD83D yields nothing until 0xDE00 completes it, and
    // the second is followed by b, so it comes out as U+FFFD just before the b.
    for (const char16_t unit : { u'a', u'\u00E9', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xD83D), u'b' })
        send(WS::MessageId::Char, unit, 1);
    std::vector<std::string> texts;
    for (const ReceivedEvent &e : window.events) {
        EXPECT_EQ(e.type, Event::TextInput);
        texts.push_back(e.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{ "a", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "b" }))
            << "a lone first half becomes the replacement character";
}

TEST_F(PlatformWindowTest, DestroyingEndsTheNativeWindowAndItsCapture)
{
    // A press takes the capture, which gives the destruction something to end.
    send(WS::MessageId::LeftButtonDown, 0, pointParam(1, 1));
    // Kept because the platform window's own handle no longer names this window once it is
    // destroyed.
    const WS::WindowHandle native = handle();
    window.destroy();
    EXPECT_FALSE(platform()->isCreated());
    EXPECT_FALSE(WS::isWindow(native));
    EXPECT_EQ(WS::getCapture(), nullptr);
    // A message to the dead handle returns 0 and reaches nobody, so the press stays the only
    // event.
    EXPECT_EQ(WS::sendMessage(native, WS::MessageId::LeftButtonUp, 0, 0), 0);
    EXPECT_EQ(window.events.size(), 1u);
}

TEST(WindowWithoutApplication, HasNoPlatformSideAndLogsWhy)
{
    // Constructed with no application in existence, so no integration can supply a platform window
    // and create has to fail without crashing.
    RecordingWindow window;
    EXPECT_EQ(window.platformWindow(), nullptr);
    EXPECT_FALSE(window.create());
    window.visible = true; // nothing to show, nothing breaks
}

} // namespace
