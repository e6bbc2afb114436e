// The keyboard shortcuts of the main window and the side menu: every built-in key with its
// modifiers and guards, the clamps, configured shortcuts first, auto-repeat, and one action per
// press on the way through the windows, and the keys after clicks on the render window and the menu.
#include "shell_test_fixture.h"

#include <controllers/app_style.h>
#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QKeyEvent>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <app/renderer_initializer_support.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Mode = CursorController::CursorDisplayMode;

// What the keys change, read back from the window and the controllers.
struct Values
{
    // Most tests start from these defaults, and the key table's expected numbers are worked out
    // from them. Both is a mode that Space visibly changes.
    Mode displayMode = Mode::Both;
    bool fullScreen = false;
    int screenshots = 0;
    int viewAlls = 0;
    bool frustumView = false;
    bool wireframe = false;
    bool shiftPressed = false;
    bool autoFocus = false;
    bool showAutoFocusArea = false;
    // Far enough from the limits 0.1 and 100 that a step of 10 either way is not clamped.
    float focusDistance = 50.0f;
    float popOut = 0.0f;
    float eyeDistance = 0.1f;
};

// The settings that decide what a key does: autoFocus holds F3 and F4, separationFromFocus holds
// F7 and F8, and fullScreen is the state that F11 and Alt+Return flip. Rows fill them by position,
// in this order.
struct Guards
{
    bool autoFocus;
    bool separationFromFocus;
    bool fullScreen;
};

class KeyTest : public ShellTest
{
protected:
    KeyTest()
    {
        // A screenshot and a view-all leave no state to read back, so their signals are counted
        // instead.
        QObject::connect(&window, &tav::qt::MainWindow::onScreenshot, [this] { ++screenshots; });
        QObject::connect(menu.cameraController(), &CameraController::viewAll, [this] { ++viewAlls; });
    }

    // Auto-focus and full screen are taken from the guards; the fields of the same name in values
    // are not read. A caller that later compares all values must therefore put the guards'
    // settings into its expected values too.
    void start(const Values &values, const Guards &guards)
    {
        screenshots = values.screenshots;
        viewAlls = values.viewAlls;
        // The widget keeps this state even while hidden, and isFullScreen() reads it back, so the
        // window need not be shown.
        window.setWindowState(guards.fullScreen ? Qt::WindowFullScreen : Qt::WindowNoState);
        menu.cursorController()->setDisplayMode(values.displayMode);
        menu.miscController()->setFrustumViewEnabled(values.frustumView);
        menu.miscController()->setWireframeEnabled(values.wireframe);
        menu.sceneController()->setShiftPressed(values.shiftPressed);
        CameraController &camera = *menu.cameraController();
        camera.setAutoFocus(guards.autoFocus);
        camera.setSeparationBasedOnFocusDistance(guards.separationFromFocus);
        camera.setShowAutoFocusArea(values.showAutoFocusArea);
        camera.setFocusDistance(values.focusDistance);
        camera.setPopOut(values.popOut);
        camera.setEyeDistance(values.eyeDistance);
    }

    Values current() const
    {
        const CameraController &camera = *menu.cameraController();
        // Filled by position, so the order must match the fields of Values. Two neighbouring bools
        // swapped by mistake would still compile. A new field needs a place here, and a check in
        // expectValues().
        return { menu.cursorController()->displayMode(),
                 window.isFullScreen(),
                 screenshots,
                 viewAlls,
                 menu.miscController()->frustumViewEnabled(),
                 menu.miscController()->wireframeEnabled(),
                 menu.sceneController()->shiftPressed(),
                 camera.autoFocus(),
                 camera.showAutoFocusArea(),
                 camera.focusDistance(),
                 camera.popOut(),
                 camera.eyeDistance() };
    }

    // Through the watcher, as Qt hands a press on the main window to it.
    bool press(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        // No event is posted, so neither focus nor a visible window matters. The result is the
        // filter's: true when the key was taken, false when it would go on to the window.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        return watcher.eventFilter(&window, &event);
    }

    static void expectValues(const Values &actual, const Values &expected)
    {
        EXPECT_EQ(actual.displayMode, expected.displayMode);
        EXPECT_EQ(actual.fullScreen, expected.fullScreen);
        EXPECT_EQ(actual.screenshots, expected.screenshots);
        EXPECT_EQ(actual.viewAlls, expected.viewAlls);
        EXPECT_EQ(actual.frustumView, expected.frustumView);
        EXPECT_EQ(actual.wireframe, expected.wireframe);
        EXPECT_EQ(actual.shiftPressed, expected.shiftPressed);
        EXPECT_EQ(actual.autoFocus, expected.autoFocus);
        EXPECT_EQ(actual.showAutoFocusArea, expected.showAutoFocusArea);
        // The steps are float sums, and 0.1f - 0.01f need not equal 0.09f exactly, hence the
        // tolerances. The one for the eye distance is tighter because its steps are smaller.
        EXPECT_NEAR(actual.focusDistance, expected.focusDistance, 1e-5);
        EXPECT_NEAR(actual.popOut, expected.popOut, 1e-5);
        EXPECT_NEAR(actual.eyeDistance, expected.eyeDistance, 1e-6);
    }

    // Shows the window with the keyboard focus in the test menu's text field; null when it never
    // got there.
    QQuickItem *showWithFocusInMenuField()
    {
        // The main window has to be active before the menu's view inside it asks for the focus,
        // and the field is only waited for after that. Skipping a wait would let a test type
        // before the keys arrive at the field.
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return nullptr;
        menu.view()->requestActivate();
        // The test menu's root item offers its text field as a property. If that is missing, the
        // value is null and the wait below is skipped.
        auto *field = menu.view()->rootObject()->property("field").value<QQuickItem *>();
        return field && QTest::qWaitFor([field] { return field->hasActiveFocus(); }) ? field : nullptr;
    }

    int screenshots = 0;
    int viewAlls = 0;
};

const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers control = Qt::ControlModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;

// One row stands for many presses: each entry of modifiers is tried under all eight combinations
// of the guards. The effect turns the start values into the expected ones, so an empty effect says
// that nothing may change.
struct KeyRow
{
    const char *name;
    int key;
    std::vector<Qt::KeyboardModifiers> modifiers;
    // From the start values and the guards to the values afterwards.
    std::function<void(Values &, const Guards &)> effect;
    // Whether the filter takes the press, which is not the same as having an effect: F3 under
    // auto-focus changes nothing and is still taken.
    bool consumed;
};

// After each press the full set of values is compared, not just the one the key is meant for, so a
// key with a side effect on another setting fails as well. With auto-focus off F3 must move the
// focus distance from 50 to 40, and with it on the distance must stay 50.
TEST_F(KeyTest, BuiltInKeysUnderEveryGuard)
{
    const auto nothing = [](Values &, const Guards &) {};
    // Only Shift picks the fine step; Control gives the same coarse step as no modifier. The steps
    // are 10 and 1 for focus distance and pop-out, 0.01 and 0.005 for eye distance. The results
    // are written out as numbers, so changing a default in Values means changing them here too.
    const std::vector<KeyRow> rows{
        { "Space", Qt::Key_Space, { none, shift, control }, [](Values &v, const Guards &) { v.displayMode = Mode::ThreeDimensionalOnly; }, true },
        { "Esc", Qt::Key_Escape, { none, shift, control }, [](Values &v, const Guards &) { v.fullScreen = false; }, true },
        { "Return", Qt::Key_Return, { none, shift, control }, nothing, true },
        { "Alt+Return", Qt::Key_Return, { alt, alt | shift }, [](Values &v, const Guards &g) { v.fullScreen = !g.fullScreen; }, true },
        { "F11", Qt::Key_F11, { none, shift, control }, [](Values &v, const Guards &g) { v.fullScreen = !g.fullScreen; }, true },
        { "F12", Qt::Key_F12, { none, shift, control }, [](Values &v, const Guards &) { v.screenshots = 1; }, true },
        { "C", Qt::Key_C, { none, shift, control }, [](Values &v, const Guards &) { v.viewAlls = 1; }, true },
        { "F", Qt::Key_F, { none, shift, control }, [](Values &v, const Guards &) { v.frustumView = true; }, true },
        { "W", Qt::Key_W, { none, shift, control }, [](Values &v, const Guards &) { v.wireframe = true; }, true },
        { "Shift", Qt::Key_Shift, { none, shift, control }, [](Values &v, const Guards &) { v.shiftPressed = true; }, true },
        { "F2", Qt::Key_F2, { none, control }, [](Values &v, const Guards &g) { v.autoFocus = !g.autoFocus; }, true },
        { "Shift+F2", Qt::Key_F2, { shift }, [](Values &v, const Guards &) { v.showAutoFocusArea = true; }, true },
        { "F3", Qt::Key_F3, { none, control }, [](Values &v, const Guards &g) { if (!g.autoFocus) v.focusDistance = 40.0f; }, true },
        { "Shift+F3", Qt::Key_F3, { shift }, [](Values &v, const Guards &g) { if (!g.autoFocus) v.focusDistance = 49.0f; }, true },
        { "F4", Qt::Key_F4, { none, control }, [](Values &v, const Guards &g) { if (!g.autoFocus) v.focusDistance = 60.0f; }, true },
        { "Shift+F4", Qt::Key_F4, { shift }, [](Values &v, const Guards &g) { if (!g.autoFocus) v.focusDistance = 51.0f; }, true },
        { "F5", Qt::Key_F5, { none, control }, [](Values &v, const Guards &) { v.popOut = -10.0f; }, true },
        { "Shift+F5", Qt::Key_F5, { shift }, [](Values &v, const Guards &) { v.popOut = -1.0f; }, true },
        { "F6", Qt::Key_F6, { none, control }, [](Values &v, const Guards &) { v.popOut = 10.0f; }, true },
        { "Shift+F6", Qt::Key_F6, { shift }, [](Values &v, const Guards &) { v.popOut = 1.0f; }, true },
        { "F7", Qt::Key_F7, { none, control }, [](Values &v, const Guards &g) { if (!g.separationFromFocus) v.eyeDistance = 0.09f; }, true },
        { "Shift+F7", Qt::Key_F7, { shift }, [](Values &v, const Guards &g) { if (!g.separationFromFocus) v.eyeDistance = 0.095f; }, true },
        { "F8", Qt::Key_F8, { none, control }, [](Values &v, const Guards &g) { if (!g.separationFromFocus) v.eyeDistance = 0.11f; }, true },
        { "Shift+F8", Qt::Key_F8, { shift }, [](Values &v, const Guards &g) { if (!g.separationFromFocus) v.eyeDistance = 0.105f; }, true },
        { "A", Qt::Key_A, { none, shift, control }, nothing, false },
        { "F1", Qt::Key_F1, { none, shift, control }, nothing, false },
    };
    for (const KeyRow &row : rows) {
        for (const Qt::KeyboardModifiers modifiers : row.modifiers) {
            for (const bool autoFocus : { false, true }) {
                for (const bool separationFromFocus : { false, true }) {
                    for (const bool fullScreen : { false, true }) {
                        const Guards guards{ autoFocus, separationFromFocus, fullScreen };
                        // Names the combination in a failure message, as the same two checks run
                        // for every one of them.
                        SCOPED_TRACE(testing::Message()
                                     << row.name << ", modifiers " << modifiers.toInt() << ", auto-focus " << autoFocus
                                     << ", separation from focus " << separationFromFocus << ", full screen " << fullScreen);
                        // This object serves twice: first as the state to start from, then, once
                        // the effect has run on it, as the state to compare with. start() must
                        // come before the effect, or the press would begin from its own result.
                        Values expected;
                        expected.autoFocus = autoFocus;
                        expected.fullScreen = fullScreen;
                        start(expected, guards);
                        row.effect(expected, guards);
                        EXPECT_EQ(press(row.key, modifiers), row.consumed);
                        expectValues(current(), expected);
                    }
                }
            }
        }
    }
}

// The keys clamp to the limit instead of refusing a step that would pass it, and a press that
// changes nothing because the limit is already reached is still taken.
TEST_F(KeyTest, StepsStopAtTheControllersLimits)
{
    struct Row
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        Values before;
        Values after;
    };
    // Builds default values with one change, so a row states only the value it is about and the
    // rest is still compared.
    const auto with = [](auto change) {
        Values values;
        change(values);
        return values;
    };
    // The coarse rows start less than one step from a limit: 5 - 10 would be -5 and has to end at
    // 0.1, and 0.495 + 0.01 would be 0.505 and has to end at 0.5. The fine rows start on the limit
    // itself and have to stay there.
    const std::vector<Row> rows{
        { "F3 below 0.1", Qt::Key_F3, none, with([](Values &v) { v.focusDistance = 5.0f; }), with([](Values &v) { v.focusDistance = 0.1f; }) },
        { "Shift+F3 at 0.1", Qt::Key_F3, shift, with([](Values &v) { v.focusDistance = 0.1f; }), with([](Values &v) { v.focusDistance = 0.1f; }) },
        { "F4 above 100", Qt::Key_F4, none, with([](Values &v) { v.focusDistance = 95.0f; }), with([](Values &v) { v.focusDistance = 100.0f; }) },
        { "Shift+F4 at 100", Qt::Key_F4, shift, with([](Values &v) { v.focusDistance = 100.0f; }), with([](Values &v) { v.focusDistance = 100.0f; }) },
        { "F5 below -100", Qt::Key_F5, none, with([](Values &v) { v.popOut = -95.0f; }), with([](Values &v) { v.popOut = -100.0f; }) },
        { "F6 above 100", Qt::Key_F6, none, with([](Values &v) { v.popOut = 95.0f; }), with([](Values &v) { v.popOut = 100.0f; }) },
        { "F7 below 0.001", Qt::Key_F7, none, with([](Values &v) { v.eyeDistance = 0.005f; }), with([](Values &v) { v.eyeDistance = 0.001f; }) },
        { "Shift+F7 at 0.001", Qt::Key_F7, shift, with([](Values &v) { v.eyeDistance = 0.001f; }), with([](Values &v) { v.eyeDistance = 0.001f; }) },
        { "F8 above 0.5", Qt::Key_F8, none, with([](Values &v) { v.eyeDistance = 0.495f; }), with([](Values &v) { v.eyeDistance = 0.5f; }) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // With both holding guards off, a value that does not move can only be due to its limit.
        start(row.before, Guards{ false, false, false });
        EXPECT_TRUE(press(row.key, row.modifiers));
        expectValues(current(), row.after);
    }
}

TEST_F(KeyTest, ConfiguredShortcutsComeFirstWithExactModifiers)
{
    std::vector<std::string> ran;
    // Shift+C is listed twice to pin down that the first match runs and the search ends there. F12
    // and C also have a built-in action, N has none.
    window.setKeyMappings({
        { Qt::Key_F12, int(Qt::NoModifier), [&] { ran.push_back("F12"); } },
        { Qt::Key_C, int(Qt::ShiftModifier), [&] { ran.push_back("Shift+C"); } },
        { Qt::Key_C, int(Qt::ShiftModifier), [&] { ran.push_back("Shift+C again"); } },
        { Qt::Key_N, int(Qt::ControlModifier | Qt::ShiftModifier), [&] { ran.push_back("Control+Shift+N"); } },
    });

    // The mapping takes the place of the built-in action, so no screenshot is counted.
    EXPECT_TRUE(press(Qt::Key_F12, none));
    EXPECT_EQ(screenshots, 0);
    // With Shift the configured shortcut does not match; the built-in screenshot runs.
    EXPECT_TRUE(press(Qt::Key_F12, shift));
    EXPECT_EQ(screenshots, 1);

    EXPECT_TRUE(press(Qt::Key_C, shift));
    EXPECT_EQ(viewAlls, 0);
    // Neither plain C nor Control+Shift+C equals the configured Shift+C, so both fall through to
    // the built-in view-all. A modifier too many rules out a match just as a missing one does.
    EXPECT_TRUE(press(Qt::Key_C, none));
    EXPECT_EQ(viewAlls, 1);
    EXPECT_TRUE(press(Qt::Key_C, shift | control));
    EXPECT_EQ(viewAlls, 2);

    // Matches no mapping, and there is no built-in N to fall back on, so the press is not taken.
    EXPECT_FALSE(press(Qt::Key_N, control));
    EXPECT_TRUE(press(Qt::Key_N, control | shift));
    // The second Shift+C entry is absent, and so are the presses that went to built-in actions.
    EXPECT_EQ(ran, (std::vector<std::string>{ "F12", "Shift+C", "Control+Shift+N" }));

    // Replaced, not added to.
    window.setKeyMappings({});
    EXPECT_TRUE(press(Qt::Key_F12, none));
    EXPECT_EQ(screenshots, 2);
}

TEST_F(KeyTest, AFocusOrEyeDistanceKeyHeldByAnotherSettingSaysWhyInsteadOfActing)
{
    struct Case
    {
        int key;
        Guards guards;
        // Empty when the key acts.
        QString note;
    };
    // The note depends on the key, not on the set of guards: with both on, F4 explains the focus
    // distance and F8 the eye distance. The last two rows turn on only the guard that does not
    // concern the key, so the key acts and no note may appear.
    const std::vector<Case> cases = {
        { Qt::Key_F3, { true, false, false }, tav::qt::SideMenu::focusDistanceHeldNote() },
        { Qt::Key_F4, { true, true, false }, tav::qt::SideMenu::focusDistanceHeldNote() },
        { Qt::Key_F7, { false, true, false }, tav::qt::SideMenu::eyeDistanceHeldNote() },
        { Qt::Key_F8, { true, true, false }, tav::qt::SideMenu::eyeDistanceHeldNote() },
        { Qt::Key_F3, { false, true, false }, {} },
        { Qt::Key_F8, { true, false, false }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << ", auto focus " << c.guards.autoFocus << ", separation "
                                        << c.guards.separationFromFocus);
        start(Values{}, c.guards);
        // A tool tip fades out.
        QToolTip::hideText();
        // A tip left from the previous row would satisfy the visibility check below, or break the
        // check that none is shown.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));
        const Values before = current();
        EXPECT_TRUE(press(c.key, none));
        if (c.note.isEmpty()) {
            // Only the missing note is checked for a key that acts; the value it sets is covered
            // by the table in BuiltInKeysUnderEveryGuard.
            EXPECT_FALSE(QToolTip::isVisible());
            continue;
        }
        expectValues(current(), before);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), c.note);
    }
    // The tool tip belongs to the whole application, so the last one is not left standing for the
    // next test.
    QToolTip::hideText();
}

// The note in the program's palette, read back from the tip's own pixels: inside its frame, the
// text stands out from the background.
TEST_F(KeyTest, TheNoteIsReadableInTheProgramsPalette)
{
    // The palette is shared by the whole process, so the present one is kept and put back once the
    // tip has been grabbed.
    const QPalette previous = QApplication::palette();
    tav::qt::applyApplicationLook(window, *menu.style());
    // Separation from focus is what holds F7, so that the press below brings up a note.
    start(Values{}, Guards{ true, true, false });
    QToolTip::hideText();
    // Waits at most 50 times 20 ms, one second, and stops as soon as the old tip is gone.
    for (int wait = 0; wait < 50 && QToolTip::isVisible(); ++wait)
        QTest::qWait(20);
    ASSERT_TRUE(press(Qt::Key_F7, none));
    ASSERT_TRUE(QToolTip::isVisible());
    QWidget *tip = nullptr;
    // QToolTip gives no access to its widget, so it is looked up among the top-level widgets by
    // the name of Qt's internal class. The visibility test skips a tip that is already hidden.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    ASSERT_NE(tip, nullptr);
    // In this format each pixel is read back as opaque, so equal colours fall under one key when
    // they are counted.
    const QImage image = tip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QApplication::setPalette(previous);
    QToolTip::hideText();

    // The loops below leave out two pixels on each side. These checks guarantee at least 17 by 7
    // pixels to count, so the map is not empty when its largest entry is read.
    ASSERT_GT(image.width(), 20);
    ASSERT_GT(image.height(), 10);
    // The frame's two outer pixels are drawn in the text colour; the background is the inside's
    // most common colour.
    std::map<QRgb, int> counts;
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            ++counts[image.pixel(x, y)];
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                                return a.second < b.second;
                            })->first;
    // A colour counts as text when its grey value is more than 128 away from the background's, on
    // a scale of 0 to 255. With a background of 40 only greys above 168 count, so the faint edge
    // pixels of smoothed letters are left out.
    int textPixels = 0;
    for (const auto &[colour, count] : counts)
        if (std::abs(qGray(colour) - qGray(background)) > 128)
            textPixels += count;
    EXPECT_GT(textPixels, 100) << "background " << std::hex << background;
    EXPECT_EQ(QColor(background), menu.style()->toolTipBase());
}

TEST_F(KeyTest, AnAutoRepeatedPressActsAgain)
{
    start(Values{}, Guards{ false, false, false });
    // Created after start(), whose own setting of the pop-out must not be counted. Three steps of
    // 10 then give three signals and 30.
    QSignalSpy popOutChanges(menu.cameraController(), &CameraController::popOutChanged);
    EXPECT_TRUE(press(Qt::Key_F6, none));
    EXPECT_TRUE(press(Qt::Key_F6, none, true));
    EXPECT_TRUE(press(Qt::Key_F6, none, true));
    EXPECT_EQ(popOutChanges.count(), 3);
    EXPECT_FLOAT_EQ(menu.cameraController()->popOut(), 30.0f);
}

TEST_F(KeyTest, ShiftReleaseClearsTheFineAdjustment)
{
    menu.sceneController()->setShiftPressed(true);
    // Releasing another key must neither clear the Shift state nor be taken.
    QKeyEvent other(QEvent::KeyRelease, Qt::Key_W, none);
    EXPECT_FALSE(watcher.eventFilter(&window, &other));
    EXPECT_TRUE(menu.sceneController()->shiftPressed());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, none);
    // Here the release is taken. Behind a modal dialog the filter clears the state just the same
    // but returns false, as the dialog tests check.
    EXPECT_TRUE(watcher.eventFilter(&window, &release));
    EXPECT_FALSE(menu.sceneController()->shiftPressed());
}

// Real key presses through Qt's delivery: the menu's Qt Quick window, which the window system gives
// the keys while it has the focus, and its scene, or the render window. Each press acts once wherever the focus is.
TEST_F(KeyTest, EachPressActsOnceOnItsWayThroughTheWindows)
{
    QQuickItem *field = showWithFocusInMenuField();
    ASSERT_NE(field, nullptr);

    // The spies start only once the field has the focus, so that they count nothing but the key
    // clicks below.
    QSignalSpy wireframeChanges(menu.miscController(), &MiscController::wireframeEnabledChanged);
    QSignalSpy displayModeChanges(menu.cursorController(), &CursorController::displayModeChanged);
    QSignalSpy frustumChanges(menu.miscController(), &MiscController::frustumViewEnabledChanged);

    // Letters reach the menu's field, also where they are shortcuts; the other shortcuts act once
    // and never reach it.
    const float popOut = menu.cameraController()->popOut();
    // X and W end up as text although W is a shortcut. Space, Return and F5 do not: Space changes
    // the display mode once, F5 lowers the pop-out by 10, and the field still reads "xw".
    QTest::keyClick(menu.view(), Qt::Key_X);
    QTest::keyClick(menu.view(), Qt::Key_W);
    QTest::keyClick(menu.view(), Qt::Key_Space);
    QTest::keyClick(menu.view(), Qt::Key_Return);
    QTest::keyClick(menu.view(), Qt::Key_F5);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("xw"));
    EXPECT_EQ(wireframeChanges.count(), 0);
    EXPECT_EQ(displayModeChanges.count(), 1);
    EXPECT_EQ(menu.cameraController()->popOut(), popOut - 10.0f);

    // The same kind of letter sent to the render window is a shortcut, although the menu's field
    // was the last to hold the focus.
    QTest::keyClick(renderWindow, Qt::Key_F);
    EXPECT_EQ(frustumChanges.count(), 1);
}

// The keys that edit a value go to the menu's focused field even where the configuration makes
// them shortcuts, as the shipped one does with the digits; with Control or Alt they are shortcuts.
TEST_F(KeyTest, TypingIntoAMenuFieldKeepsItsKeysFromTheShortcuts)
{
    std::vector<std::string> fired;
    // The name is captured by value because the parameter is gone when the shortcut runs; the list
    // is captured by reference so that the test sees what was added.
    const auto mapping = [&fired](int key, Qt::KeyboardModifiers modifiers, std::string name) {
        return tav::qt::KeyMapping{ key, int(modifiers.toInt()), [&fired, name] { fired.push_back(name); } };
    };
    // The typed entry mixes mapped keys (1, 5, minus, Backspace, End) with unmapped ones, so a
    // mapping that took its key would leave a gap in the text and an entry in fired.
    window.setKeyMappings({ mapping(Qt::Key_1, Qt::NoModifier, "1"), mapping(Qt::Key_5, Qt::NoModifier, "5"),
                            mapping(Qt::Key_1, Qt::AltModifier, "alt+1"),
                            mapping(Qt::Key_Down, Qt::AltModifier, "alt+down"),
                            mapping(Qt::Key_Minus, Qt::NoModifier, "-"),
                            mapping(Qt::Key_Backspace, Qt::NoModifier, "backspace"),
                            mapping(Qt::Key_End, Qt::NoModifier, "end"),
                            mapping(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "ctrl+shift+s") });
    QQuickItem *field = showWithFocusInMenuField();
    ASSERT_NE(field, nullptr);

    QWindow *target = menu.view();
    for (const char key : { '-', '2', '.', '5', 'x' })
        QTest::keyClick(target, key);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("-2.5x"));
    // Backspace, the caret's moves and Return edit and end the entry.
    QTest::keyClick(target, Qt::Key_Backspace);
    // Backspace has already made "-2.5x" into "-2.5". Home and Delete remove the minus, End and
    // Left put the caret before the 5, and the 1 typed there gives "2.15".
    QTest::keyClick(target, Qt::Key_Home);
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClick(target, Qt::Key_End);
    QTest::keyClick(target, Qt::Key_Left);
    QTest::keyClick(target, '1');
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("2.15"));
    EXPECT_TRUE(fired.empty());

    // With Alt or Control the same keys run their mappings even while the field has the focus, and
    // the text stays as it was.
    QTest::keyClick(target, Qt::Key_1, Qt::AltModifier);
    QTest::keyClick(target, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(fired, (std::vector<std::string>{ "alt+1", "alt+down", "ctrl+shift+s" }));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("2.15"));

    // Without a field in focus the same keys are shortcuts again.
    fired.clear();
    // Only the field gives up the focus; the keys still go to the same menu window. What decides
    // between typing and shortcut is thus the focused item, not the window.
    field->setFocus(false);
    ASSERT_FALSE(field->hasActiveFocus());
    for (const Qt::Key key : { Qt::Key_1, Qt::Key_5, Qt::Key_Minus, Qt::Key_Backspace, Qt::Key_End })
        QTest::keyClick(target, key);
    EXPECT_EQ(fired, (std::vector<std::string>{ "1", "5", "-", "backspace", "end" }));
}

// Return or Escape ends the entry in a value row's field and gives the keys back: the digits and
// letters that follow are the view's shortcuts again, without a click on the view. Return takes
// the typed value at once, Escape drops it.
TEST_F(KeyTest, ReturnOrEscapeInAValueFieldGivesTheKeysBackToTheShortcuts)
{
    std::vector<std::string> fired;
    // The 0 stands for no modifiers, so only a plain 1 runs this.
    window.setKeyMappings({ { Qt::Key_1, 0, [&fired] { fired.push_back("1"); } } });
    ASSERT_NE(showWithFocusInMenuField(), nullptr);
    auto *row = menu.view()->rootObject()->property("valueRow").value<QQuickItem *>();
    ASSERT_NE(row, nullptr);
    // The value row is a composite item; the field inside it that takes the text is found by its
    // object name.
    auto *valueField = row->findChild<QQuickItem *>(QStringLiteral("valueField"));
    ASSERT_NE(valueField, nullptr);
    MiscController &misc = *menu.miscController();
    QWindow *target = menu.view();

    struct Case
    {
        const char *name;
        Qt::Key key;
        float gain;
    };
    for (const Case &c : { Case{ "Return", Qt::Key_Return, 1.5f }, Case{ "Enter", Qt::Key_Enter, 1.5f },
                           Case{ "Escape", Qt::Key_Escape, 0.0f } }) {
        SCOPED_TRACE(c.name);
        // Each round starts from 0. Otherwise the 1.5 set by Return would still be there, and
        // Enter would pass without doing anything.
        misc.setEvGain(0.0f);
        fired.clear();
        valueField->forceActiveFocus();
        ASSERT_TRUE(QTest::qWaitFor([valueField] { return valueField->hasActiveFocus(); }));
        // Selects the text already in the field, so that 1.5 replaces it instead of being added to
        // it.
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        for (const char key : { '1', '.', '5' })
            QTest::keyClick(target, key);
        EXPECT_TRUE(fired.empty());
        QTest::keyClick(target, c.key);
        // Losing the focus is what hands the keys back. The gain is checked at once, without
        // waiting, since Return has to set it directly.
        EXPECT_FALSE(valueField->hasActiveFocus());
        EXPECT_EQ(misc.evGain(), c.gain);

        // W toggles, so the wireframe state differs from round to round and is compared with the
        // one just before the press.
        const bool wireframe = misc.wireframeEnabled();
        QTest::keyClick(target, Qt::Key_W);
        QTest::keyClick(target, Qt::Key_1);
        EXPECT_NE(misc.wireframeEnabled(), wireframe);
        EXPECT_EQ(fired, std::vector<std::string>{ "1" });
        // The 1 after the entry was a shortcut only and did not change the gain.
        EXPECT_EQ(misc.evGain(), c.gain);
    }
}

// A click as the X platform delivers it: a window that is not the focus window is asked to take
// the focus, and the press arrives before the window system has moved the focus there.
void clickAsOnX(QWindow *window, QPoint position)
{
    // requestActivate() only asks for the focus. The click follows without a wait on purpose,
    // because the press has to arrive while the focus may still be elsewhere.
    if (QGuiApplication::focusWindow() != window)
        window->requestActivate();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, position);
}

// After a click on the render view its keys run the shortcuts and never reach the menu's field; a
// click on that field then gives it the keys, and another on the render view the shortcuts again.
TEST_F(KeyTest, ClicksMoveTheKeysBetweenTheRenderViewAndTheMenusField)
{
    int switches = 0;
    window.setKeyMappings({ { Qt::Key_S, (Qt::ControlModifier | Qt::ShiftModifier).toInt(), [&switches] { ++switches; } } });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(renderWindow));
    auto *field = menu.view()->rootObject()->property("field").value<QQuickItem *>();
    ASSERT_NE(field, nullptr);
    // In coordinates of the menu's scene, which are the ones a click on its view is given in.
    const QPoint fieldCentre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2)).toPoint();

    // The second round begins with the field holding the focus and the text "1.5", so it tests the
    // way back from the menu, which the first round cannot.
    for (const int round : { 1, 2 }) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        clickAsOnX(renderWindow, QPoint(40, 40));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == renderWindow; }));
        EXPECT_FALSE(field->hasActiveFocus());
        QTest::keyClick(renderWindow, Qt::Key_W);
        QTest::keyClick(renderWindow, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // 7 is no shortcut here. It is sent to show up in the field's text if the menu still
        // received the keys.
        QTest::keyClick(renderWindow, Qt::Key_7);
        // W toggles once per round, so the wireframe is on after the first and off after the
        // second, while the switch count grows with the round.
        EXPECT_EQ(menu.miscController()->wireframeEnabled(), round == 1);
        EXPECT_EQ(switches, round);
        EXPECT_EQ(field->property("text").toString(), round == 1 ? QString() : QStringLiteral("1.5"));

        clickAsOnX(menu.view(), fieldCentre);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == menu.view(); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
        // Emptied before typing, or the second round would add to the "1.5" left by the first.
        field->setProperty("text", QString());
        for (const char key : { '1', '.', '5' })
            QTest::keyClick(menu.view(), key);
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("1.5"));
    }
}

} // namespace
} // namespace OkrelTest
