/*
 * Checks how the GUI application picks its platform integration, how that integration registers
 * and forgets window classes, how text is converted between UTF-8 and UTF-16, and what the input
 * events hold. The window class tests work from two sides: they ask the integration for a class,
 * then call the windowing layer directly to see whether the class really exists. Class names are
 * shared by the whole module, so each test uses its own names and leaves none registered when it
 * passes.
 */
#include <VelGui/gui_application.h>
#include <VelGui/input_events.h>
#include <VelGui/platform/win32/win32_gui_platform_integration.h>
#include <VelGui/platform/win32/win32_text.h>

#include <VelFoundation/platform/win32/win32_platform_event_loop.h>

#include <WindowsServices/windows.h>

#include "log_capture.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace WS = WindowsServices;
using VelGui::Win32GuiPlatformIntegration;

namespace {

// Does nothing but forward, because a class needs a procedure before windows of it can be created,
// and no test here looks at the messages.
WS::LResult procedure(WS::WindowHandle window, uint32_t message, WS::WParam wParam, WS::LParam lParam)
{
    return WS::defaultWindowProcedure(window, message, wParam, lParam);
}

TEST(GuiApplication, WithoutAnIntegrationTheWindowsOneAndItsLoopAreUsed)
{
    VelGui::GuiApplication app;
    EXPECT_EQ(VelFoundation::CoreApplication::instance(), &app);
    // The cast gives null for an integration of another type as well as for a missing one, so this
    // checks both at once.
    EXPECT_NE(dynamic_cast<Win32GuiPlatformIntegration *>(app.platformIntegration()), nullptr);
    EXPECT_NE(dynamic_cast<VelFoundation::Win32PlatformEventLoop *>(app.eventLoop()->platformEventLoop()), nullptr);
    EXPECT_EQ(app.guiPlatformIntegration(), app.platformIntegration());
    EXPECT_EQ(static_cast<Win32GuiPlatformIntegration *>(app.platformIntegration())->logger()->name(), "win32");
}

TEST(GuiApplication, AGivenIntegrationIsUsed)
{
    auto integration = std::make_unique<Win32GuiPlatformIntegration>();
    // The address has to be taken before the move, which leaves the unique_ptr empty. Afterwards
    // the application owns the integration.
    auto *raw = integration.get();
    VelGui::GuiApplication app(std::move(integration));
    EXPECT_EQ(app.platformIntegration(), raw);
}

TEST(WindowClasses, ANameIsRegisteredOnceAndLaterRequestsSucceedAtOnce)
{
    Win32GuiPlatformIntegration integration;
    EXPECT_TRUE(integration.registerWindowClass(u"GuiTestOnce", 0, procedure));
    // Removed behind the integration's back: a second request must not register it again.
    ASSERT_TRUE(WS::unregisterClass(u"GuiTestOnce", WS::moduleHandle()));
    EXPECT_TRUE(integration.registerWindowClass(u"GuiTestOnce", 0, procedure));
    // The request above succeeded from the remembered name alone. Had it registered the class
    // again, this call would find a class to remove and return true.
    EXPECT_FALSE(WS::unregisterClass(u"GuiTestOnce", WS::moduleHandle()));
    integration.unregisterWindowClasses(); // logs the failure for the class that is gone
}

TEST(WindowClasses, AFailedRegistrationIsLoggedAndNotRemembered)
{
    // Takes the name for the same module without the integration knowing, so that the
    // integration's own registration collides with it.
    WS::WindowClass squatter;
    squatter.procedure = procedure;
    squatter.instance = WS::moduleHandle();
    squatter.className = u"GuiTestTaken";
    ASSERT_NE(WS::registerClass(squatter), 0);

    Win32GuiPlatformIntegration integration;
    {
        OkrelTest::LogCapture capture;
        EXPECT_FALSE(integration.registerWindowClass(u"GuiTestTaken", 0, procedure));
        // The system's error text already ends in a carriage return and line feed, and the log
        // adds its own line end, which gives the two line feeds in a row.
        EXPECT_EQ(capture.text(), "critical: Failed to register window class: Class already exists.\r\n\n");
    }
    // If the failed name stayed in the set, the next request would return true at once without
    // registering anything.
    EXPECT_TRUE(integration.registeredWindowClasses().empty());

    ASSERT_TRUE(WS::unregisterClass(u"GuiTestTaken", WS::moduleHandle()));
    EXPECT_TRUE(integration.registerWindowClass(u"GuiTestTaken", 0, procedure)) << "tried again, and it works now";
}

TEST(WindowClasses, ClassesAreKeptInNameOrderAndTheDestructorUnregistersThemAll)
{
    {
        // The inner scope ends the integration before the loop below looks for what its destructor
        // left behind.
        Win32GuiPlatformIntegration integration;
        // Registered as B and then A, so that finding A first shows name order and not the order
        // of registration.
        ASSERT_TRUE(integration.registerWindowClass(u"GuiTestB", 0, procedure));
        ASSERT_TRUE(integration.registerWindowClass(u"GuiTestA", 0, procedure));
        EXPECT_EQ(std::vector<WS::WideString>(integration.registeredWindowClasses().begin(),
                                              integration.registeredWindowClasses().end()),
                  (std::vector<WS::WideString>{ u"GuiTestA", u"GuiTestB" }));
    }
    for (const char16_t *name : { u"GuiTestA", u"GuiTestB" }) {
        WS::WindowClass again;
        again.procedure = procedure;
        again.instance = WS::moduleHandle();
        again.className = name;
        // Registering a name that is still taken returns 0, so any other result proves that the
        // name was free.
        EXPECT_NE(WS::registerClass(again), 0) << "the integration's destructor unregistered it";
        WS::unregisterClass(name, WS::moduleHandle());
    }
}

TEST(WindowClasses, FailedUnregistrationsAreLoggedAndTheSetIsEmptiedAnyway)
{
    Win32GuiPlatformIntegration integration;
    ASSERT_TRUE(integration.registerWindowClass(u"GuiTestC", 0, procedure));
    ASSERT_TRUE(integration.registerWindowClass(u"GuiTestD", 0, procedure));
    // A window of each class keeps it from being unregistered.
    std::vector<WS::WindowHandle> windows;
    // Message-only windows are enough here: they never appear on screen, yet they count as open
    // windows of their class.
    for (const char16_t *name : { u"GuiTestC", u"GuiTestD" })
        windows.push_back(WS::createWindow(0, name, u"", 0, 0, 0, 0, 0, WS::MessageOnlyParent, nullptr,
                                           WS::moduleHandle(), nullptr));
    {
        OkrelTest::LogCapture capture;
        integration.unregisterWindowClasses();
        // Two records show that a failure on the first class does not stop the second from being
        // tried.
        EXPECT_EQ(capture.count("critical: Failed to unregister class: Class still has open windows."), 2)
                << capture.text();
    }
    EXPECT_TRUE(integration.registeredWindowClasses().empty());
    // The windows have to go before the classes can. The integration has already forgotten both
    // names, so the test removes the classes itself.
    for (WS::WindowHandle window : windows)
        WS::destroyWindow(window);
    WS::unregisterClass(u"GuiTestC", WS::moduleHandle());
    WS::unregisterClass(u"GuiTestD", WS::moduleHandle());
}

TEST(WindowsText, Utf16RoundTripsAccentsEuroAndSurrogatePairs)
{
    // The samples take two, three and four bytes per character in UTF-8, and the last one mixes
    // lengths with plain ASCII. The four-byte character is the one that needs two UTF-16 units.
    for (const char *text : { "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "Okrel \xC3\xA9\xE2\x82\xAC" }) {
        const WS::WideString wide = VelGui::utf8StringToWide(text);
        EXPECT_FALSE(wide.empty());
        EXPECT_EQ(VelGui::wideStringToUtf8(wide), text);
    }
    // The character is U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits, 0x3D, give
    // 0xD83D and whose lower ten bits, 0x200, give 0xDE00.
    EXPECT_EQ(VelGui::utf8StringToWide("\xF0\x9F\x98\x80"), WS::WideString(u"\xD83D\xDE00"));
}

TEST(WindowsText, EmptyStringsConvertToEmptyWithAWarning)
{
    // Empty input takes the same path as a failed conversion: the result is empty and one warning
    // is written for each call, so callers with possibly empty text will see log lines.
    OkrelTest::LogCapture capture;
    EXPECT_TRUE(VelGui::utf8StringToWide("").empty());
    EXPECT_TRUE(VelGui::wideStringToUtf8(u"").empty());
    EXPECT_EQ(capture.text(), "warning: Failed to convert string from UTF-8\nwarning: Failed to convert string to UTF-8\n");
}

TEST(WindowsText, ErrorTextsComeFromTheSystemOrNameTheCode)
{
    EXPECT_EQ(VelGui::windowsErrorText(1410), "Class already exists.\r\n");
    // The code is printed as an unsigned number, so all bits set reads 4294967295 and not -1.
    EXPECT_EQ(VelGui::windowsErrorText(0xFFFFFFFFu), "Unknown error 4294967295");
    EXPECT_EQ(VelGui::windowsErrorText(12345), "Unknown error 12345");
}

TEST(InputEvents, EventsCarryTheirTypeNumbersAndFieldWidths)
{
    VelGui::MousePressEvent press(1, VelGui::LeftButton, VelGui::LeftButton | VelGui::RightButton, -3, 4);
    VelGui::MouseReleaseEvent release(1, VelGui::LeftButton, VelGui::RightButton, 0, 0);
    // Two to the power of 40 does not fit in 32 bits, so a move that narrowed its coordinates
    // anywhere would fail the check on xPos below.
    VelGui::MouseMoveEvent move(2, 0, int64_t(1) << 40, -(int64_t(1) << 40));
    VelGui::MouseWheelEvent wheel(3, 0, -240);
    VelGui::KeyPressEvent keyPress(4, 0x1E, 65, VelGui::ShiftModifier | VelGui::ControlModifier);
    VelGui::KeyReleaseEvent keyRelease(4, 0x1E, -1, 0);
    VelGui::TextInputEvent text("\xC3\xA9");
    // The numbers are written out instead of using the enumerators, so that renumbering the event
    // types makes this test fail.
    EXPECT_EQ(press.type(), 6);
    EXPECT_EQ(release.type(), 7);
    EXPECT_EQ(move.type(), 9);
    EXPECT_EQ(wheel.type(), 10);
    EXPECT_EQ(keyPress.type(), 11);
    EXPECT_EQ(keyRelease.type(), 12);
    EXPECT_EQ(text.type(), 13);
    EXPECT_EQ(move.xPos, int64_t(1) << 40);
    // Left is 1 and right is 4, and the two together make 5.
    EXPECT_EQ(press.buttons, 5u);
    // Checked while compiling: button events keep 16-bit positions while moves keep 64-bit ones,
    // and the native key code is a single byte.
    static_assert(std::is_same_v<decltype(press.xPos), int16_t>);
    static_assert(std::is_same_v<decltype(move.yPos), int64_t>);
    static_assert(std::is_same_v<decltype(keyPress.nativeKeycode), uint8_t>);
}

} // namespace
