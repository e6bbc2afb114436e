// The window event watcher: mouse, wheel, key and close events by the object they are addressed to,
// the signals and return values, the press on the side menu, and the close request.
#include "shell_test_fixture.h"

#include <controllers/cursor_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>

#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

// Sends mouse, wheel, key and close events through the window event watcher and checks what it
// returns, which signals it emits and what it changes in the window and the menu's controllers. A
// Target stands for the receiver until object() turns it into a pointer, and makeEvent() builds
// the event to go with it. Some tests call eventFilter() directly, others let Qt deliver the
// event. The fixture's lambdas record the signals in one counter and two vectors, so a test that
// runs several cases has to clear these in between.
enum class Target { RenderWindow, MenuView, MainWindow, OtherWindow };

const char *targetName(Target target)
{
    // Without a default label the compiler can warn when a new Target has no name here; the return
    // after the switch only serves a value outside the enum.
    switch (target) {
    case Target::RenderWindow:
        return "render window";
    case Target::MenuView:
        return "menu view";
    case Target::MainWindow:
        return "main window";
    case Target::OtherWindow:
        return "other window";
    }
    return "";
}

class WatcherTest : public ShellTest
{
protected:
    // The connections have no context object, so they last as long as the watcher and write into
    // this fixture through the captured pointer.
    WatcherTest()
    {
        QObject::connect(&watcher, &tav::qt::WindowEventWatcher::close, [this] { ++closes; });
        // Only the type is copied: the event belongs to whoever sent it and may be gone once the
        // delivery ends.
        QObject::connect(&watcher, &tav::qt::WindowEventWatcher::mouseEvent, [this](QMouseEvent *event) {
            mouseEvents.push_back(event->type());
        });
        QObject::connect(&watcher, &tav::qt::WindowEventWatcher::scrollEvent, [this](QWheelEvent *event) {
            scrollEvents.push_back(event->angleDelta().y());
        });
    }

    // The pointers are borrowed, so callers must not delete them.
    QObject *object(Target target)
    {
        switch (target) {
        case Target::RenderWindow:
            return renderWindow;
        case Target::MenuView:
            return menu.view();
        case Target::MainWindow:
            return &window;
        case Target::OtherWindow:
            return &otherWindow;
        }
        return nullptr;
    }

    // It has no parent and so lies outside the main window's tree: it stands for any window whose
    // events the watcher sees but must leave alone.
    QWidget otherWindow;
    int closes = 0;
    std::vector<QEvent::Type> mouseEvents;
    std::vector<int> scrollEvents;
};

// The caller owns the event. The positions are the same for every type that has one.
std::unique_ptr<QEvent> makeEvent(QEvent::Type type)
{
    const QPointF local(10.0, 20.0);
    const QPointF global(123.75, 45.5);
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // The last button argument is the state after the event: the left button is held after a
        // press, but no longer after a release.
        return std::make_unique<QMouseEvent>(type, local, global, Qt::LeftButton,
                                             type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                             Qt::NoModifier);
    case QEvent::MouseMove:
        // No button causes a move, so the first is NoButton, while the left one counts as held, as
        // in a drag. This is so for every target, even in rows where the menu was not pressed.
        return std::make_unique<QMouseEvent>(type, local, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    case QEvent::Wheel:
        // The pixel delta stays null and the angle delta is 120, one notch of an ordinary wheel,
        // which is the number the render window's row expects from the signal.
        return std::make_unique<QWheelEvent>(local, global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                             Qt::NoScrollPhase, false);
    case QEvent::KeyPress:
        // W on the way down and Shift on the way up each leave a visible trace: W turns the
        // wireframe on, Shift's release clears the scene's shift state.
        return std::make_unique<QKeyEvent>(type, Qt::Key_W, Qt::NoModifier);
    case QEvent::KeyRelease:
        return std::make_unique<QKeyEvent>(type, Qt::Key_Shift, Qt::NoModifier);
    case QEvent::Close:
        return std::make_unique<QCloseEvent>();
    default:
        // A bare QEvent carries nothing but its type, so a type whose handler casts to a subclass
        // needs a case of its own above.
        return std::make_unique<QEvent>(type);
    }
}

TEST_F(WatcherTest, TurnsEventsIntoSignalsByTheObjectTheyAreFor)
{
    struct Row
    {
        QEvent::Type type;
        Target target;
        bool pressedBefore;
        // True means that the filter keeps the event from its receiver.
        bool returns;
        std::vector<QEvent::Type> mouseEvents;
        std::vector<int> scrollEvents;
        int closes;
        // The main window's cursor afterwards; it starts as a cross.
        Qt::CursorShape cursor;
        bool pressedAfter;
        bool wireframe;
        bool shiftPressed;
    };
    const auto press = QEvent::MouseButtonPress;
    const auto release = QEvent::MouseButtonRelease;
    const auto move = QEvent::MouseMove;
    const auto cross = Qt::CrossCursor;
    // Over a model with the 3D cursor alone, the render window hides the system cursor.
    const std::vector<Row> rows{
        { press, Target::RenderWindow, false, false, { press }, {}, 0, cross, false, false, true },
        { press, Target::MenuView, false, false, {}, {}, 0, cross, true, false, true },
        { press, Target::MainWindow, false, false, {}, {}, 0, cross, false, false, true },
        { press, Target::OtherWindow, false, false, {}, {}, 0, cross, false, false, true },
        { release, Target::RenderWindow, true, false, { release }, {}, 0, cross, false, false, true },
        { release, Target::MenuView, true, false, {}, {}, 0, cross, false, false, true },
        { release, Target::MainWindow, true, false, {}, {}, 0, cross, false, false, true },
        { release, Target::OtherWindow, true, false, {}, {}, 0, cross, false, false, true },
        { move, Target::RenderWindow, true, false, { move }, {}, 0, Qt::BlankCursor, true, false, true },
        { move, Target::MenuView, true, false, {}, {}, 0, Qt::ArrowCursor, true, false, true },
        { move, Target::MainWindow, false, false, {}, {}, 0, Qt::ArrowCursor, false, false, true },
        { move, Target::OtherWindow, false, false, {}, {}, 0, Qt::ArrowCursor, false, false, true },
        { QEvent::Wheel, Target::RenderWindow, false, false, {}, { 120 }, 0, cross, false, false, true },
        { QEvent::Wheel, Target::MenuView, false, false, {}, {}, 0, cross, false, false, true },
        { QEvent::Wheel, Target::MainWindow, false, false, {}, {}, 0, cross, false, false, true },
        { QEvent::Wheel, Target::OtherWindow, false, false, {}, {}, 0, cross, false, false, true },
        { QEvent::KeyPress, Target::RenderWindow, false, true, {}, {}, 0, cross, false, true, true },
        { QEvent::KeyPress, Target::MenuView, false, true, {}, {}, 0, cross, false, true, true },
        { QEvent::KeyPress, Target::MainWindow, false, true, {}, {}, 0, cross, false, true, true },
        { QEvent::KeyPress, Target::OtherWindow, false, false, {}, {}, 0, cross, false, false, true },
        { QEvent::KeyRelease, Target::RenderWindow, false, true, {}, {}, 0, cross, false, false, false },
        { QEvent::KeyRelease, Target::MenuView, false, true, {}, {}, 0, cross, false, false, false },
        { QEvent::KeyRelease, Target::MainWindow, false, true, {}, {}, 0, cross, false, false, false },
        // Shift went up elsewhere: still not held, but the other window keeps its key.
        { QEvent::KeyRelease, Target::OtherWindow, false, false, {}, {}, 0, cross, false, false, false },
        { QEvent::Close, Target::RenderWindow, false, false, {}, {}, 0, cross, false, false, true },
        { QEvent::Close, Target::MenuView, false, false, {}, {}, 0, cross, false, false, true },
        { QEvent::Close, Target::MainWindow, false, true, {}, {}, 1, cross, false, false, true },
        { QEvent::Close, Target::OtherWindow, false, false, {}, {}, 0, cross, false, false, true },
        { QEvent::Enter, Target::RenderWindow, true, false, {}, {}, 0, cross, true, false, true },
        { QEvent::FocusIn, Target::MenuView, true, false, {}, {}, 0, cross, true, false, true },
        { QEvent::Show, Target::MainWindow, false, false, {}, {}, 0, cross, false, false, true },
    };
    // Both settings hold for all rows, as the loop does not reset them. They are what makes a move
    // over the render window expect a blank cursor, where the other targets expect an arrow.
    menu.sceneController()->setIsModel(true);
    menu.cursorController()->setDisplayMode(CursorController::CursorDisplayMode::ThreeDimensionalOnly);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "event " << int(row.type) << " for the " << targetName(row.target));
        // Everything a row checks gets a known start, so the rows do not depend on their order.
        // The cross is neither of the shapes a move sets, so an untouched cursor shows; wireframe
        // starts off and shift held, so that a key's effect is a change.
        closes = 0;
        mouseEvents.clear();
        scrollEvents.clear();
        window.setCursor(Qt::CrossCursor);
        window.setMenuPressed(row.pressedBefore);
        menu.miscController()->setWireframeEnabled(false);
        menu.sceneController()->setShiftPressed(true);
        const std::unique_ptr<QEvent> event = makeEvent(row.type);

        // A direct call: the receiver never gets the event, whatever is returned, and the rows
        // after the main window's close still reach the watcher. A press for the menu view, for
        // example, returns false and emits nothing, but turns menuPressed() from false to true.
        EXPECT_EQ(watcher.eventFilter(object(row.target), event.get()), row.returns);
        EXPECT_EQ(mouseEvents, row.mouseEvents);
        EXPECT_EQ(scrollEvents, row.scrollEvents);
        EXPECT_EQ(closes, row.closes);
        EXPECT_EQ(window.cursor().shape(), row.cursor);
        EXPECT_EQ(window.menuPressed(), row.pressedAfter);
        EXPECT_EQ(menu.miscController()->wireframeEnabled(), row.wireframe);
        EXPECT_EQ(menu.sceneController()->shiftPressed(), row.shiftPressed);
    }
}

TEST_F(WatcherTest, APressOnTheMenuRecordsItsGlobalPositionTruncated)
{
    struct Row
    {
        QPointF global;
        QPoint expected;
    };
    // Truncation goes towards zero. Rounding would turn 7.999 into 8 and 123.75 into 124, and
    // rounding down would turn -10.9 into -11 instead of -10.
    const Row rows[] = {
        { { 123.75, 45.5 }, { 123, 45 } },
        { { 7.999, 0.2 }, { 7, 0 } },
        { { -10.9, -3.5 }, { -10, -3 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.global.x() << ", " << row.global.y());
        // The local position is the same in every row and matches no expected point, so recording
        // it instead of the global one would fail.
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(1, 1), row.global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        EXPECT_FALSE(watcher.eventFilter(menu.view(), &event));
        EXPECT_EQ(window.menuPressPosition(), row.expected);
        // The scene controller gets the truncated x as well, not the fractional one.
        EXPECT_EQ(menu.sceneController()->mousePressedX(), float(row.expected.x()));
    }
}

TEST_F(WatcherTest, MouseEventsStillReachTheirReceivers)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The render window is a window of its own, so the main window's exposure does not vouch for
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(renderWindow));
    QTest::mousePress(renderWindow, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    QTest::mouseMove(renderWindow, QPoint(25, 35));
    QTest::mouseRelease(renderWindow, Qt::LeftButton, Qt::NoModifier, QPoint(25, 35));
    QWheelEvent wheel(QPointF(25, 35), renderWindow->mapToGlobal(QPointF(25, 35)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() returns after the delivery, so the signal and the receiver's record are complete
    // when the checks below run.
    QCoreApplication::sendEvent(renderWindow, &wheel);

    // The test's press may bring a move to the press point first.
    const std::vector<QEvent::Type> clicked{ QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease };
    // Stops the test before end() - 3 could point in front of the first element.
    ASSERT_GE(mouseEvents.size(), clicked.size());
    // Only the last three count: a move, press, move, release sequence passes too.
    EXPECT_TRUE(std::equal(clicked.begin(), clicked.end(), mouseEvents.end() - 3));
    EXPECT_EQ(scrollEvents, std::vector<int>{ -120 });
    // The window got every one of them after the signal.
    std::vector<QEvent::Type> expectedReceived = mouseEvents;
    // The wheel event was sent last and has its own signal, so it is missing from mouseEvents and
    // belongs at the end.
    expectedReceived.push_back(QEvent::Wheel);
    // An event that the filter had swallowed would be in the expected list but not in this one.
    EXPECT_EQ(renderWindow->received, expectedReceived);
}

TEST_F(WatcherTest, WithTheMouseLockedEachMoveOverTheMenuPutsTheCursorBackOnThePress)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint pressPoint(300, 200);
    const QPoint elsewhere(400, 260);
    // The unlocked round is the control: the same events must leave the cursor at (400, 260),
    // where the locked round brings it back to (300, 200).
    for (const bool locked : { false, true }) {
        SCOPED_TRACE(locked ? "locked" : "free");
        menu.sceneController()->setLockMouseInPlace(locked);
        QMouseEvent pressEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(pressPoint), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
        // The press has to come first, since it records the point to which the locked cursor
        // returns.
        watcher.eventFilter(menu.view(), &pressEvent);
        QCursor::setPos(elsewhere);
        // The window system may move the cursor with a delay; without the wait, the check could
        // read a position from before the move.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == elsewhere; }));
        QMouseEvent moveEvent(QEvent::MouseMove, QPointF(6, 5), QPointF(elsewhere), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
        EXPECT_FALSE(watcher.eventFilter(menu.view(), &moveEvent));
        EXPECT_EQ(QCursor::pos(), locked ? pressPoint : elsewhere);

        // After the release the cursor is free again.
        QMouseEvent releaseEvent(QEvent::MouseButtonRelease, QPointF(6, 5), QPointF(elsewhere), Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier);
        watcher.eventFilter(menu.view(), &releaseEvent);
        QCursor::setPos(elsewhere);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == elsewhere; }));
        // The same move event again, with the left button still in its state: what frees the
        // cursor is the release the watcher has seen, not the buttons of the move.
        watcher.eventFilter(menu.view(), &moveEvent);
        EXPECT_EQ(QCursor::pos(), elsewhere);
    }
}

TEST_F(WatcherTest, TheMainWindowsCloseIsReportedOnceAndLeavesItOpen)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A child of the main window, yet another object: its close must go through without a signal.
    QDialog dialog(&window);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(closes, 0);

    // close() returns false when the close event ends up not accepted, and the window then stays
    // on screen.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closes, 1);

    // The watcher is gone: keys and mouse do nothing more, and a second close closes.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &key);
    // While the watcher was at work, W for the main window turned the wireframe on, so false here
    // shows that the key no longer gets to it.
    EXPECT_FALSE(menu.miscController()->wireframeEnabled());
    QTest::mouseClick(renderWindow, Qt::LeftButton);
    EXPECT_TRUE(mouseEvents.empty());
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    // The second close went straight to the window, so the count stays at the one from the first.
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace OkrelTest
