// The program's side menu in its host, every section open and the view tall enough that nothing
// scrolls: each header and section is drawn inside the view, and the picture is kept beside the build
// for people to look at.
#include "shell_test_fixture.h"

#include <controllers/menu_pane_controller.h>

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>
#include <QtQuickWidgets/QQuickWidget>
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

    menu.resize(370, 1080);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QQuickItem *root = menu.view()->rootObject();
    ASSERT_NE(root, nullptr);
    auto *sections = root->findChild<QQuickItem *>(QStringLiteral("sections"));
    ASSERT_NE(sections, nullptr);

    // Grow the view by what the open sections need beyond the scrolling column's height.
    QTRY_VERIFY(sections->property("contentHeight").toReal() > sections->height());
    const int missing = qCeil(sections->property("contentHeight").toReal() - sections->height());
    menu.resize(370, 1080 + missing + 10);
    QTRY_VERIFY(sections->height() >= sections->property("contentHeight").toReal());

    const QImage screenshot = menu.view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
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

} // namespace
} // namespace OkrelTest
