// The main window: title, size and the menu dock, the render window in the centre, the clear colour
// kept through dock moves, and the system cursor over the render view.
#include "shell_test_fixture.h"

#include <controllers/app_style.h>
#include <controllers/cursor_controller.h>
#include <controllers/scene_controller.h>

#include <QtQuick/QQuickWindow>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>
#include <QtWidgets/QDockWidget>

namespace OkrelTest {
namespace {

using MainWindowTest = ShellTest;

TEST_F(MainWindowTest, HasTheTitleAndSizeItWasGiven)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Okrel Skelvor - v1.0.0 - 2025-12-10"));
    EXPECT_EQ(window.size(), QSize(1920, 1080));
}

TEST_F(MainWindowTest, HoldsTheSideMenuInAMovableFloatableDockOnTheRight)
{
    QDockWidget *dock = window.dock();
    // Stops the test here on null, since the lines below dereference the dock.
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->parent(), &window);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Menu"));
    EXPECT_EQ(dock->widget(), window.sideMenu());
    EXPECT_EQ(window.sideMenu()->parent(), dock);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    // An exact match, so DockWidgetClosable has to stay off: the dock gets no close button.
    EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_EQ(dock->styleSheet(), QStringLiteral("QDockWidget::title { text-align: center; }"));
}

TEST_F(MainWindowTest, EmbedsTheRenderWindowInAContainerAsTheCentralWidget)
{
    EXPECT_EQ(window.renderWindow(), renderWindow);
    QWidget *container = window.centralWidget();
    ASSERT_NE(container, nullptr);
    // The class is private to Qt, so it is known only by its meta-object name; std::string makes
    // this compare the text and not two pointers.
    EXPECT_EQ(container->metaObject()->className(), std::string("QWindowContainer"));

    // Shown, the window lives inside the main window.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(renderWindow->isVisible());
    // Qt may put native windows between the render window and the main one, so the walk climbs to
    // the topmost parent. It runs after show(), as windowHandle() is null until the native window
    // exists.
    QWindow *ancestor = renderWindow->parent();
    while (ancestor && ancestor->parent())
        ancestor = ancestor->parent();
    EXPECT_EQ(ancestor, window.windowHandle());
}

TEST_F(MainWindowTest, MovingOrFloatingTheDockAppliesTheClearColourAgain)
{
    const QColor windowColour = menu.style()->palette().color(QPalette::Window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Magenta marks the colour as stale: it gives way to the palette's window colour only if the
    // dock's move sets the clear colour again.
    menu.view()->setColor(Qt::magenta);
    window.addDockWidget(Qt::LeftDockWidgetArea, window.dock());
    EXPECT_EQ(window.dockWidgetArea(window.dock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(menu.view()->color(), windowColour);

    // The move above has already restored the colour, so it is spoilt again to test floating by
    // itself.
    menu.view()->setColor(Qt::magenta);
    window.dock()->setFloating(true);
    EXPECT_EQ(menu.view()->color(), windowColour);
}

TEST_F(MainWindowTest, HidesTheSystemCursorOnlyOverAModelShownWithTheThreeDimensionalCursorAlone)
{
    using Mode = CursorController::CursorDisplayMode;
    struct Row
    {
        bool isModel;
        Mode mode;
        Qt::CursorShape expected;
    };
    // Both values of isModel against the three modes; only a model with ThreeDimensionalOnly
    // expects the blank cursor. An image in that same mode keeps the arrow.
    const Row rows[] = {
        { true, Mode::Both, Qt::ArrowCursor },
        { true, Mode::ThreeDimensionalOnly, Qt::BlankCursor },
        { true, Mode::SystemCursorOnly, Qt::ArrowCursor },
        { false, Mode::Both, Qt::ArrowCursor },
        { false, Mode::ThreeDimensionalOnly, Qt::ArrowCursor },
        { false, Mode::SystemCursorOnly, Qt::ArrowCursor },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "model " << row.isModel << ", mode " << int(row.mode));
        menu.sceneController()->setIsModel(row.isModel);
        menu.cursorController()->setDisplayMode(row.mode);
        // The cross is in no row's expected value, so neither a cursor left from the row before
        // nor an update that does nothing can pass.
        window.setCursor(Qt::CrossCursor);
        window.updateRenderCursor();
        EXPECT_EQ(window.cursor().shape(), row.expected);
    }
}

} // namespace
} // namespace OkrelTest
