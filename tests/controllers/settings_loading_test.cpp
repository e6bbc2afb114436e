// What the persisting controllers make of the settings file: values of every type survive a round
// trip, hand-edited values that cannot be used fall back to their defaults with one warning each,
// and nothing of the file is lost when the controllers write it.
#include "controller_test_support.h"

#include <controllers/camera_controller.h>
#include <controllers/cursor_controller.h>
#include <controllers/menu_pane_controller.h>
#include <controllers/misc_controller.h>
#include <controllers/scene_controller.h>

#include <QtGui/QColor>

#include <gtest/gtest.h>

#include <string>

namespace OkrelTest {
namespace {

class SettingsLoadingTest : public testing::Test
{
protected:
    SettingsSandbox sandbox;
    QtWarningCapture warnings;
};

TEST_F(SettingsLoadingTest, EveryValueTypeSurvivesARoundTrip)
{
    {
        CameraController camera;
        camera.setEyeDistance(0.123f);
        camera.setFlipped(true);
        camera.setSeparationBasedOnFocusDistanceDivider(17);
        camera.setDisplayMode(CameraController::DisplayMode::Right);
        CursorController cursor;
        cursor.setCursorTint(QColor(12, 34, 56, 78));
        cursor.setCursorType(CursorController::CursorType::Dot);
    }
    const CameraController camera;
    EXPECT_EQ(camera.eyeDistance(), 0.123f);
    EXPECT_TRUE(camera.flipped());
    EXPECT_EQ(camera.separationBasedOnFocusDistanceDivider(), 17);
    EXPECT_EQ(camera.displayMode(), CameraController::DisplayMode::Right);
    const CursorController cursor;
    EXPECT_EQ(cursor.cursorTint(), QColor(12, 34, 56, 78));
    EXPECT_EQ(cursor.cursor(), CursorController::CursorType::Dot);
    EXPECT_TRUE(warnings.messages().empty());
}

TEST_F(SettingsLoadingTest, UnusableValuesGiveTheirDefaultsWithOneWarningPerKey)
{
    sandbox.writeFile(R"([camera]
eye_distance=wide
flipped=yes
separation_based_on_focus_distance=2
separation_based_on_focus_distance_divider=0
display_mode=4
stereo_mode=-1
auto_focus=
focus_distance=nan
pop_out=inf
fov=180
fov_by_physical_dim=maybe
screen_height=0
viewer_distance=-1
show_focus_plane=1.5
show_auto_focus_area=true false

[cursor]
cursor_type=5
display_mode=one
scale_factor=-2
cursor_tint=notacolour
cursor_hue=1e999

[scene]
mouse_sensitivity=0
zoom_amount=5px

[misc]
frustum_view_enabled=on
wireframe_enabled=-0
show_render_stats=TRUE

[menu_pane]
camera_visible=True
misc_visible=nope
)");
    const CameraController camera;
    const CursorController cursor;
    const SceneController scene;
    const MiscController misc;
    const MenuPaneController menuPane;

    EXPECT_EQ(camera.eyeDistance(), 0.06f);
    EXPECT_FALSE(camera.flipped());
    EXPECT_TRUE(camera.separationBasedOnFocusDistance());
    EXPECT_EQ(camera.separationBasedOnFocusDistanceDivider(), 30);
    EXPECT_EQ(camera.displayMode(), CameraController::DisplayMode::Stereo);
    EXPECT_EQ(camera.stereoMode(), CameraController::StereoMode::AsymmetricFrustum);
    EXPECT_TRUE(camera.autoFocus());
    EXPECT_EQ(camera.focusDistance(), 10.0f);
    EXPECT_EQ(camera.popOut(), 0.0f);
    EXPECT_EQ(camera.fov(), 40.0f);
    EXPECT_FALSE(camera.fovByPhysicalDim());
    EXPECT_EQ(camera.screenHeight(), 0.4f);
    EXPECT_EQ(camera.viewerDistance(), 1.0f);
    EXPECT_FALSE(camera.showFocusPlane());
    EXPECT_TRUE(camera.showAutoFocusArea());
    EXPECT_EQ(cursor.cursor(), CursorController::CursorType::Ball);
    EXPECT_EQ(cursor.displayMode(), CursorController::CursorDisplayMode::ThreeDimensionalOnly);
    EXPECT_EQ(cursor.scaleFactor(), 1.0f);
    EXPECT_EQ(cursor.hue(), 167.0f);
    EXPECT_EQ(cursor.cursorTint(), QColor::fromHsv(167, 200, 255, 255));
    EXPECT_EQ(scene.mouseSensitivity(), 5.0f);
    EXPECT_EQ(scene.zoomAmount(), 5.0f);
    EXPECT_FALSE(misc.frustumViewEnabled());
    EXPECT_FALSE(misc.wireframeEnabled());
    // Any case of the four boolean words is usable.
    EXPECT_TRUE(misc.showRenderStats());
    EXPECT_TRUE(menuPane.cameraVisible());
    EXPECT_FALSE(menuPane.miscVisible());

    const std::vector<std::pair<std::string, std::string>> unusable{
        { "camera/eye_distance", "wide" }, { "camera/flipped", "yes" },
        { "camera/separation_based_on_focus_distance", "2" },
        { "camera/separation_based_on_focus_distance_divider", "0" }, { "camera/display_mode", "4" },
        { "camera/stereo_mode", "-1" }, { "camera/auto_focus", "" }, { "camera/focus_distance", "nan" },
        { "camera/pop_out", "inf" }, { "camera/fov", "180" }, { "camera/fov_by_physical_dim", "maybe" },
        { "camera/screen_height", "0" }, { "camera/viewer_distance", "-1" }, { "camera/show_focus_plane", "1.5" },
        { "camera/show_auto_focus_area", "true false" }, { "cursor/cursor_type", "5" },
        { "cursor/display_mode", "one" }, { "cursor/scale_factor", "-2" }, { "cursor/cursor_tint", "notacolour" },
        { "cursor/cursor_hue", "1e999" }, { "scene/mouse_sensitivity", "0" }, { "scene/zoom_amount", "5px" },
        { "misc/frustum_view_enabled", "on" }, { "misc/wireframe_enabled", "-0" },
        { "menu_pane/misc_visible", "nope" },
    };
    for (const auto &[key, text] : unusable) {
        SCOPED_TRACE(key);
        EXPECT_EQ(warnings.count("\"" + key + "\""), 1);
        EXPECT_EQ(warnings.count("\"" + key + "\" holds \"" + text + "\""), 1);
    }
    EXPECT_EQ(warnings.messages().size(), unusable.size());
    EXPECT_EQ(warnings.count("\"camera/fov\" holds \"180\", which cannot be used; using the default 40"), 1);
    // Loading writes nothing back.
    EXPECT_EQ(sandbox.value("camera/eye_distance").toString(), QStringLiteral("wide"));
}

TEST_F(SettingsLoadingTest, TheFieldOfViewMustLieStrictlyBetweenZeroAndAHalfTurn)
{
    struct Case
    {
        const char *file;
        float fov;
    };
    for (const Case &c : { Case{ "[camera]\nfov=0\n", 40.0f }, Case{ "[camera]\nfov=-30\n", 40.0f },
                           Case{ "[camera]\nfov=179.5\n", 179.5f }, Case{ "[camera]\nfov=0.5\n", 0.5f },
                           Case{ "[camera]\nfov=180.0001\n", 40.0f } }) {
        SCOPED_TRACE(c.file);
        SettingsSandbox own;
        own.writeFile(c.file);
        EXPECT_EQ(CameraController().fov(), c.fov);
    }
}

TEST_F(SettingsLoadingTest, LinesThatAreNotSettingsDoNotStopTheRest)
{
    sandbox.writeFile(R"([other]
kept=1
[camera]
this line is no setting
eye_distance=0.1
=
# not a comment in this format
\\\\
fov=50
unknown_key=stays
[menu_pane]
camera_visible=true
)");
    CameraController camera;
    const MenuPaneController menuPane;
    EXPECT_EQ(camera.eyeDistance(), 0.1f);
    EXPECT_EQ(camera.fov(), 50.0f);
    EXPECT_TRUE(menuPane.cameraVisible());

    camera.setPopOut(5.0f);
    const QStringList keys = sandbox.keys();
    EXPECT_TRUE(keys.contains(QStringLiteral("other/kept")));
    EXPECT_TRUE(keys.contains(QStringLiteral("camera/unknown_key")));
    EXPECT_TRUE(keys.contains(QStringLiteral("menu_pane/camera_visible")));
    EXPECT_EQ(sandbox.value("camera/pop_out").toFloat(), 5.0f);
    EXPECT_EQ(sandbox.value("camera/fov").toFloat(), 50.0f);
}

TEST_F(SettingsLoadingTest, HandWrittenColourNamesAreColours)
{
    sandbox.writeFile("[cursor]\ncursor_tint=\"#ff0000\"\n");
    EXPECT_EQ(CursorController().cursorTint(), QColor(Qt::red));
    EXPECT_TRUE(warnings.messages().empty());
}

} // namespace
} // namespace OkrelTest
