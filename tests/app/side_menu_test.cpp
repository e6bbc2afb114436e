// The side menu's host: the Quick Controls style before the engine, the eight controllers as QML
// sees them, the view's clear colour, and a root file or a singleton that is missing.
#include "shell_test_fixture.h"

#include <controllers/app_style.h>
#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/menu_pane_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>
#include <controllers/space_mouse_controller.h>
#include <controllers/video_controller.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickControls2/QQuickStyle>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include <atomic>
#include <stdexcept>

namespace OkrelTest {
namespace {

using SideMenuTest = ShellTest;

TEST_F(SideMenuTest, SetsTheMaterialStyleAndItsDenseVariantBeforeTheEngineLoads)
{
    EXPECT_EQ(qgetenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT"), QByteArray("Dense"));
    EXPECT_EQ(QQuickStyle::name(), QStringLiteral("Material"));
    // The root file's button is Material's (inset, unlike the basic style's) in the dense height.
    QQuickItem *root = menu.view()->rootObject();
    ASSERT_NE(root, nullptr);
    auto *probe = root->property("probe").value<QObject *>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->property("topInset").toReal(), 6.0);
    EXPECT_EQ(probe->property("implicitHeight").toReal(), 44.0);
    EXPECT_EQ(root->property("buttonHeight").toReal(), 32.0);
}

TEST_F(SideMenuTest, HandsOutTheEightSingletonsThatTheMenuUses)
{
    const std::vector<QObject *> controllers{ menu.sceneController(), menu.cameraController(), menu.cursorController(),
                                              menu.miscController(),  menu.spaceMouseController(), menu.videoController(),
                                              menu.menuPaneController(), menu.style() };
    const QVariantList seenByQml = menu.view()->rootObject()->property("singletons").toList();
    ASSERT_EQ(seenByQml.size(), 8);
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(controllers[i], nullptr);
        EXPECT_EQ(seenByQml[int(i)].value<QObject *>(), controllers[i]);
    }
}

TEST_F(SideMenuTest, ClearsTheViewInTheStylesWindowColour)
{
    const QColor windowColour = menu.style()->palette().color(QPalette::Window);
    EXPECT_EQ(menu.view()->color(), windowColour);
    EXPECT_EQ(menu.viewContainer()->parent(), &menu);
    EXPECT_EQ(menu.view()->resizeMode(), QQuickView::SizeRootObjectToView);
    EXPECT_EQ(menu.viewContainer()->sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
}

TEST(SideMenuRoot, TheProgramsOwnRootLoadsWithoutWarnings)
{
    SettingsSandbox sandbox;
    QtWarningCapture warnings;
    tav::qt::MainWindow window(QStringLiteral("Okrel Skelvor"), QSize(800, 600));
    EXPECT_EQ(window.sideMenu()->view()->status(), QQuickView::Ready);
    EXPECT_EQ(window.sideMenu()->view()->source(), QUrl(QStringLiteral("qrc:/qt/qml/common/qml/side_menu.qml")));
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

// An indicator animated at the display's rate drew the menu back to back while a model imported, on
// a CPU device beside the import.
TEST(SideMenuRoot, TheLoadingIndicatorShowsWhileAModelImportsAndDrawsTheMenuAFewTimesASecond)
{
    SettingsSandbox sandbox;
    tav::qt::MainWindow window(QStringLiteral("Okrel Skelvor"), QSize(800, 600));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *indicator = window.sideMenu()->view()->rootObject()->findChild<QQuickItem *>(QStringLiteral("loadingIndicator"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_FALSE(indicator->isVisible());

    // Counted on Qt Quick's render thread.
    std::atomic<int> drawings = 0;
    QQuickWindow *menuWindow = window.sideMenu()->view();
    const QMetaObject::Connection counting = QObject::connect(
        menuWindow, &QQuickWindow::afterRendering, menuWindow, [&drawings] { ++drawings; }, Qt::DirectConnection);
    const auto stopCounting = qScopeGuard([&counting] { QObject::disconnect(counting); });
    const auto drawingsWithin = [&drawings](int milliseconds) {
        drawings = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return drawings.load();
    };
    // The window's first drawings after it shows are over once half a second passes without one.
    bool settled = false;
    for (int wait = 0; wait < 20 && !settled; ++wait)
        settled = drawingsWithin(500) == 0;
    ASSERT_TRUE(settled) << "the menu went on drawing with nothing changing";
    SceneController *scene = window.sideMenu()->sceneController();
    scene->setIsLoading(true);
    EXPECT_TRUE(indicator->isVisible());
    const int loading = drawingsWithin(2000);
    // Four steps a second, and a drawing or two for the indicator's appearance.
    EXPECT_GE(loading, 2);
    EXPECT_LE(loading, 12);

    scene->setIsLoading(false);
    EXPECT_FALSE(indicator->isVisible());
}

TEST(SideMenuRoot, ARootThatFailsToLoadIsLoggedAndTheControllersStillExist)
{
    SettingsSandbox sandbox;
    QtWarningCapture warnings;
    tav::qt::SideMenu menu(nullptr, brokenMenuRoot());
    EXPECT_EQ(menu.view()->status(), QQuickView::Error);
    EXPECT_EQ(warnings.count("broken_menu_root.qml:5:5: Cannot assign to non-existent property \"notAProperty\""), 1);
    EXPECT_EQ(warnings.count("broken_menu_root.qml did not load; the menu stays empty"), 1);
    EXPECT_NE(menu.sceneController(), nullptr);
    EXPECT_NE(menu.style(), nullptr);
    // They work as they would with the menu.
    menu.miscController()->setWireframeEnabled(true);
    EXPECT_TRUE(menu.miscController()->wireframeEnabled());
}

TEST(SideMenuRoot, ASingletonTheEngineCannotProvideThrowsNamingIt)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    try {
        tav::qt::SideMenu::singleton(engine, "Compass");
        FAIL() << "no exception";
    } catch (const std::runtime_error &error) {
        EXPECT_NE(std::string(error.what()).find("Varnholt.Compass"), std::string::npos) << error.what();
    }
    SettingsSandbox sandbox;
    EXPECT_NE(tav::qt::SideMenu::singleton(engine, "Camera"), nullptr);
}

} // namespace
} // namespace OkrelTest
