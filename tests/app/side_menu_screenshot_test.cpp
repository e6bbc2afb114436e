// The program's side menu in its host, every section open and the view tall enough that nothing
// scrolls: each header and section is drawn inside the view, and the picture is kept beside the build
// for people to look at.
#include "shell_test_fixture.h"

#include <controllers/app_style.h>
#include <controllers/camera_controller.h>
#include <controllers/menu_pane_controller.h>

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlExpression>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>
#include <QtTest/QTest>

#include <array>

namespace OkrelTest {
namespace {

// Pixels in the item's rectangle that differ from the colour at its top-left corner: text and
// controls drawn on the section's background.
int drawnPixels(const QImage &image, const QQuickItem &item, const QQuickItem &root)
{
    const QRectF mapped = item.mapRectToItem(&root, QRectF(0, 0, item.width(), item.height()));
    const QRect area = mapped.toAlignedRect().intersected(image.rect());
    if (area.isEmpty())
        return 0;
    const QRgb background = image.pixel(area.topLeft());
    int drawn = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            drawn += image.pixel(x, y) != background;
    return drawn;
}

// Shows the menu at the program's height and returns its QML root once the view is on screen; null
// when it never was.
QQuickItem *showMenu(tav::qt::SideMenu &menu)
{
    menu.resize(370, 1080);
    menu.show();
    return QTest::qWaitForWindowExposed(&menu) ? menu.view()->rootObject() : nullptr;
}

TEST(SideMenuHost, ShowsTheWholeMenuWithEverySectionOpenAndKeepsItsScreenshot)
{
    SettingsSandbox sandbox;
    tav::qt::SideMenu menu(nullptr);
    MenuPaneController &pane = *menu.menuPaneController();
    for (auto open : { &MenuPaneController::setVideoVisible, &MenuPaneController::setImageLightVisible,
                       &MenuPaneController::setCameraVisible, &MenuPaneController::setCursorVisible,
                       &MenuPaneController::setNavigationVisible, &MenuPaneController::setMiscVisible,
                       &MenuPaneController::setSpaceMouseVisible })
        (pane.*open)(true);

    QQuickItem *root = showMenu(menu);
    ASSERT_NE(root, nullptr);
    auto *sections = root->findChild<QQuickItem *>(QStringLiteral("sections"));
    ASSERT_NE(sections, nullptr);

    // Grow the view by what the open sections need beyond the scrolling column's height.
    QTRY_VERIFY(sections->property("contentHeight").toReal() > sections->height());
    const int missing = qCeil(sections->property("contentHeight").toReal() - sections->height());
    menu.resize(370, 1080 + missing + 10);
    QTRY_VERIFY(sections->height() >= sections->property("contentHeight").toReal());

    const QImage screenshot = menu.view()->grabWindow().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screenshot.size(), menu.view()->size() * menu.view()->devicePixelRatio());

    constexpr std::array names = { "browse",          "videoHeader",       "videoSection",   "imageLightHeader",
                                   "imageLightSection", "cameraHeader",    "cameraSection",  "cursorHeader",
                                   "cursorSection",   "navigationHeader",  "navigationSection", "miscHeader",
                                   "miscSection" };
    for (const char *name : names) {
        SCOPED_TRACE(name);
        auto *item = root->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isVisible());
        const QRectF mapped = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
        EXPECT_GT(mapped.height(), 0);
        EXPECT_GE(mapped.top(), 0);
        EXPECT_LE(mapped.bottom(), root->height());
        EXPECT_GT(drawnPixels(screenshot, *item, *root), 0);
    }

    const QString folder = QStringLiteral(OKREL_TEST_ARTIFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/side_menu_all_sections_open.png");
    ASSERT_TRUE(screenshot.save(file));
    EXPECT_EQ(QImage(file).convertToFormat(QImage::Format_RGB32), screenshot);
}

// A list's popup lives in the window's overlay, outside the menu's root item that sets the dark
// theme; its rows must still be drawn light on dark, like the rest of the menu. (The tests' software
// scene graph leaves the popup's elevated background out of the picture: its colour is checked.)
TEST(SideMenuHost, DrawsAnOpenListLightOnDarkLikeTheMenu)
{
    SettingsSandbox sandbox;
    tav::qt::SideMenu menu(nullptr);
    menu.menuPaneController()->setCameraVisible(true);
    QQuickItem *root = showMenu(menu);
    ASSERT_NE(root, nullptr);
    auto *list = root->findChild<QQuickItem *>(QStringLiteral("displayMode"));
    ASSERT_NE(list, nullptr);
    auto *popup = list->property("popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(popup, "open"));
    QTRY_VERIFY(popup->property("opened").toBool());

    auto *background = popup->property("background").value<QQuickItem *>();
    ASSERT_NE(background, nullptr);
    auto *rows = popup->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(rows, nullptr);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 1)));
    ASSERT_NE(row, nullptr);
    auto *label = row->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(label, nullptr);

    const QColor rowBackground = background->property("color").value<QColor>();
    const QColor text = label->property("color").value<QColor>();
    EXPECT_LT(rowBackground.lightnessF(), 0.5) << rowBackground.name().toStdString();
    EXPECT_GT(text.lightnessF() - rowBackground.lightnessF(), 0.4)
            << text.name().toStdString() << " on " << rowBackground.name().toStdString();
}

// The divider's row sits in the dynamic camera's group, narrower than the section: its value field
// must end inside the group's frame like the rows above and below it.
TEST(SideMenuHost, KeepsTheDividersValueFieldInsideItsGroup)
{
    SettingsSandbox sandbox;
    tav::qt::SideMenu menu(nullptr);
    menu.menuPaneController()->setCameraVisible(true);
    menu.cameraController()->setSeparationBasedOnFocusDistance(true);
    QQuickItem *root = showMenu(menu);
    ASSERT_NE(root, nullptr);
    auto *group = root->findChild<QQuickItem *>(QStringLiteral("dynamicCamera"));
    auto *divider = root->findChild<QQuickItem *>(QStringLiteral("divider"));
    ASSERT_NE(group, nullptr);
    ASSERT_NE(divider, nullptr);
    auto *field = divider->findChild<QQuickItem *>(QStringLiteral("valueField"));
    ASSERT_NE(field, nullptr);
    QTRY_VERIFY(field->isVisible() && field->width() > 0);

    const auto mapped = [root](const QQuickItem &item) {
        return item.mapRectToItem(root, QRectF(0, 0, item.width(), item.height()));
    };
    const qreal contentRight = mapped(*group).right() - group->property("rightPadding").toReal();
    EXPECT_LE(mapped(*field).right(), contentRight + 0.5) << "the group's content ends at " << contentRight;
    EXPECT_LE(mapped(*divider).right(), contentRight + 0.5);
    // The value is shown whole.
    EXPECT_GE(field->width(), field->property("contentWidth").toReal());
}

// The menu's one shared tool tip is drawn over the browser's rows and the headers: on the menu's own
// dark colour, without letting them show through.
TEST(SideMenuHost, DrawsToolTipsOnTheMenusOpaqueDarkBackground)
{
    SettingsSandbox sandbox;
    tav::qt::SideMenu menu(nullptr);
    menu.menuPaneController()->setImageLightVisible(true);
    QQuickItem *root = showMenu(menu);
    ASSERT_NE(root, nullptr);
    auto *gain = root->findChild<QQuickItem *>(QStringLiteral("gain"));
    ASSERT_NE(gain, nullptr);
    QQmlExpression expression(qmlContext(gain), gain, QStringLiteral("ToolTip.toolTip.background"));
    auto *background = expression.evaluate().value<QQuickItem *>();
    ASSERT_NE(background, nullptr) << expression.error().toString().toStdString();

    EXPECT_EQ(background->property("color").value<QColor>(), menu.style()->background());
    EXPECT_EQ(background->opacity(), 1.0);
    EXPECT_LT(menu.style()->background().lightnessF(), 0.5);
}

} // namespace
} // namespace OkrelTest
