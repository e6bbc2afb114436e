// Every connection of the renderer initializer: a controller's change reaches the renderer as a
// property of the right key and type, the program camera or the 3D mouse before its setter returns;
// the focus area follows auto-focus; the screenshot reaches the clipboard; closing the main window
// deletes the renderer and ends the loop; a failing handler ends the loop with 1; the 3D mouse's fit
// button and driver state reach the camera controller and the menu.
#include "renderer_initializer_fixture.h"

#include <app/process_end.h>

#include <renderer/brisel/shared_enums.h>

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

struct ExpectedCall
{
    std::string call;
    std::string key;
    std::any value;
};

// The program camera's notifications as the renderer and the 3D mouse see them.
const ExpectedCall view{ "updateCameraView", {}, {} };
const ExpectedCall viewToSpacemouse{ "spacemouse.viewChanged", {}, {} };
const ExpectedCall projection{ "updateCameraProjection", {}, {} };
const std::vector<ExpectedCall> viewAndProjection{ view, viewToSpacemouse, projection };

ExpectedCall property(const char *key, std::any value)
{
    return { "setProperty", key, std::move(value) };
}

class ConnectionTest : public InitializerTest
{
public:
    ConnectionTest()
    {
        // The eye distance follows only its own controller here; the tie to the focus has its rows.
        camera.setSeparationBasedOnFocusDistance(false);
        construct();
        showUnitModelAtStartPlanes();
    }
};

struct ConnectionCase
{
    const char *signal;
    std::function<void(ConnectionTest &)> prepare;
    std::function<void(ConnectionTest &)> change;
    std::vector<ExpectedCall> calls;
    // What the program camera shows afterwards; may be empty.
    std::function<void(ConnectionTest &)> check;
};

TEST_F(ConnectionTest, EachControllerSignalReachesItsTargetBeforeTheSetterReturns)
{
    using Self = ConnectionTest;
    const std::vector<ConnectionCase> cases = {
        { "SpaceMouseController::sensitivityChanged", {}, [](Self &t) { t.spaceMouse.setSensitivity(7.0f); },
          { { "spacemouse.setSensitivity", {}, 7.0f } }, {} },
        { "SpaceMouseController::trackingChanged", {}, [](Self &t) { t.spaceMouse.setTracking(true); },
          { { "spacemouse.setTracking", {}, true } }, {} },
        { "QWindow::widthChanged", {}, [](Self &t) { t.renderWindow->resize(1200, 600); }, { projection },
          [](Self &t) { EXPECT_FLOAT_EQ(t.programCamera().aspectRatio.get(), 2.0f); } },
        { "QWindow::heightChanged", {}, [](Self &t) { t.renderWindow->resize(1200, 300); }, { projection },
          [](Self &t) { EXPECT_FLOAT_EQ(t.programCamera().aspectRatio.get(), 4.0f); } },
        { "CameraController::focusDistanceChanged", {}, [](Self &t) { t.camera.setFocusDistance(30.0f); },
          viewAndProjection,
          [](Self &t) { EXPECT_FLOAT_EQ(t.programCamera().focusDistance.get(), 0.1f + 999.9f * 0.3f); } },
        { "CameraController::popOutChanged", {}, [](Self &t) { t.camera.setPopOut(-50.0f); }, viewAndProjection,
          [](Self &t) { EXPECT_FLOAT_EQ(t.programCamera().focusDistance.get(), (0.1f + 999.9f * 0.3f) * 0.5f); } },
        { "CameraController::separationBasedOnFocusDistanceChanged", {},
          [](Self &t) { t.camera.setSeparationBasedOnFocusDistance(true); }, viewAndProjection,
          [](Self &t) { EXPECT_FLOAT_EQ(t.programCamera().eyeDistance.get(), 0.5f); } },
        { "CameraController::separationBasedOnFocusDistanceDividerChanged",
          [](Self &t) {
              t.camera.setPopOut(0.0f);
              t.camera.setFocusDistance(1.0f);
          },
          [](Self &t) { t.camera.setSeparationBasedOnFocusDistanceDivider(50); }, viewAndProjection,
          [](Self &t) { EXPECT_FLOAT_EQ(t.programCamera().eyeDistance.get(), (0.1f + 999.9f * 0.01f) / 50.0f); } },
        { "CameraController::fovChanged", {}, [](Self &t) { t.camera.setFov(55.0f); }, { projection },
          [](Self &t) { EXPECT_FLOAT_EQ(t.programCamera().fov.get(), 55.0f); } },
        { "CameraController::flippedChanged", {}, [](Self &t) { t.camera.setFlipped(true); }, viewAndProjection,
          [](Self &t) { EXPECT_TRUE(t.programCamera().flipped.get()); } },
        { "MiscController::flipEyesForAssetChanged", {}, [](Self &t) { t.misc.setFlipEyesForAsset(true); },
          viewAndProjection, [](Self &t) { EXPECT_FALSE(t.programCamera().flipped.get()); } },
        { "CameraController::eyeDistanceChanged", [](Self &t) { t.camera.setSeparationBasedOnFocusDistance(false); },
          [](Self &t) { t.camera.setEyeDistance(0.08f); }, viewAndProjection,
          [](Self &t) { EXPECT_FLOAT_EQ(t.programCamera().eyeDistance.get(), 0.08f); } },
        { "CameraController::displayModeChanged", {},
          [](Self &t) { t.camera.setDisplayMode(CameraController::DisplayMode::Mono); },
          { property("display_mode", tav::DisplayMode::Mono) }, {} },
        { "CameraController::stereoModeChanged", {},
          [](Self &t) { t.camera.setStereoMode(CameraController::StereoMode::ToeIn); }, viewAndProjection,
          [](Self &t) { EXPECT_EQ(t.programCamera().mode.get(), tav::StereoCamera::Mode::ToeIn); } },
        { "CameraController::showAutoFocusAreaChanged", {}, [](Self &t) { t.camera.setShowAutoFocusArea(false); },
          { property("show_focus_area", false) }, {} },
        { "CameraController::showFocusPlaneChanged", {}, [](Self &t) { t.camera.setShowFocusPlane(true); },
          { property("show_focus_plane", true) }, {} },
        { "CameraController::autoFocusChanged", [](Self &t) { t.camera.setShowAutoFocusArea(true); },
          [](Self &t) { t.camera.setAutoFocus(false); },
          { property("auto_focus", false), property("show_focus_area", false) }, {} },
        { "MiscController::frustumViewEnabledChanged", {}, [](Self &t) { t.misc.setFrustumViewEnabled(true); },
          { property("frustum_view_enabled", true) }, {} },
        { "MiscController::wireframeEnabledChanged", {}, [](Self &t) { t.misc.setWireframeEnabled(true); },
          { property("wireframe_enabled", true) }, {} },
        { "MiscController::sideBySideChanged", {}, [](Self &t) { t.misc.setSideBySide(true); },
          { property("side_by_side", true) }, {} },
        { "MiscController::topBottomChanged", [](Self &t) { t.misc.setSideBySide(false); },
          [](Self &t) { t.misc.setTopBottom(true); }, { property("top_bottom", true) }, {} },
        { "MiscController::stretchChanged", {}, [](Self &t) { t.misc.setStretch(true); },
          { property("stretch", true) }, {} },
        { "MiscController::showRenderStatsChanged", {}, [](Self &t) { t.misc.setShowRenderStats(true); },
          { property("show_render_stats", true) }, {} },
        { "MiscController::evGainChanged", {}, [](Self &t) { t.misc.setEvGain(1.5f); },
          { property("ev_gain", 1.5f) }, {} },
        { "MiscController::lightIntensityChanged", {}, [](Self &t) { t.misc.setLightIntensity(0.8f); },
          { property("light_intensity", 0.8f) }, {} },
        { "MiscController::contrastChanged", {}, [](Self &t) { t.misc.setContrast(0.7f); },
          { property("contrast", 0.7f) }, {} },
        { "VideoController::pausedChanged", {}, [](Self &t) { t.video.setPaused(true); },
          { property("pause_video", true) }, {} },
        // The menu's seek buttons take the slow step.
        { "VideoController::seekForward", [](Self &t) { t.initializer->m_slowSeekOffset = 2.5; },
          [](Self &t) { Q_EMIT t.video.seekForward(); }, { property("seek_forward", 2.5) }, {} },
        { "VideoController::seekBackward", {}, [](Self &t) { Q_EMIT t.video.seekBackward(); },
          { property("seek_backward", 2.5) }, {} },
        { "VideoController::seekAt", {}, [](Self &t) { Q_EMIT t.video.seekAt(12.5); },
          { property("seek_at", 12.5) }, {} },
        { "CursorController::displayModeChanged (system cursor only)", {},
          [](Self &t) { t.cursor.setDisplayMode(CursorController::CursorDisplayMode::SystemCursorOnly); },
          { { "setCursorVisible", {}, false } }, {} },
        { "CursorController::displayModeChanged (both)", {},
          [](Self &t) { t.cursor.setDisplayMode(CursorController::CursorDisplayMode::Both); },
          { { "setCursorVisible", {}, true } }, {} },
        { "CursorController::displayModeChanged (3D only)", {},
          [](Self &t) { t.cursor.setDisplayMode(CursorController::CursorDisplayMode::ThreeDimensionalOnly); },
          { { "setCursorVisible", {}, true } }, {} },
        { "CursorController::cursorChanged", {},
          [](Self &t) { t.cursor.setCursorType(CursorController::CursorType::Sphere); },
          { property("cursor_type", tav::CursorType::Sphere) }, {} },
        { "CursorController::cursorScaleChanged", {}, [](Self &t) { t.cursor.setScaleFactor(1.5f); },
          { property("cursor_scale_factor", 1.5f) }, {} },
        { "CursorController::cursorTintChanged", {},
          [](Self &t) { t.cursor.setCursorTint(QColor(255, 0, 51, 102)); },
          { property("cursor_color", std::array<float, 4>{ 1.0f, 0.0f, 0.2f, 0.4f }) }, {} },
        { "CameraController::viewAll", {}, [](Self &t) { Q_EMIT t.camera.viewAll(); },
          { { "viewAll", {}, {} }, property("image_zoom", 1.0f),
            property("image_translation", std::array<float, 2>{ 0.0f, 0.0f }) },
          {} },
    };

    for (const ConnectionCase &c : cases) {
        SCOPED_TRACE(c.signal);
        if (c.prepare)
            c.prepare(*this);
        log.calls.clear();
        c.change(*this);
        ASSERT_EQ(log.calls.size(), c.calls.size());
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            const RecordedCall &got = log.calls[i];
            EXPECT_EQ(got.call, c.calls[i].call) << "call " << i;
            EXPECT_EQ(got.key, c.calls[i].key) << "call " << i;
            // The camera's view reports its focus distance, which the checks look at instead.
            if (got.call != "updateCameraView") {
                EXPECT_TRUE(sameValue(got.value, c.calls[i].value))
                        << "call " << i << ": " << describe(got.value) << " instead of " << describe(c.calls[i].value);
            }
        }
        if (c.check)
            c.check(*this);
    }
}

TEST_F(ConnectionTest, TheFocusAreaShowsOnlyWhileAutoFocusAndItsShowSettingAreBothOn)
{
    struct Step
    {
        const char *change;
        std::function<void(ConnectionTest &)> apply;
        bool shown;
    };
    const std::vector<Step> steps = {
        { "auto-focus off", [](ConnectionTest &t) { t.camera.setAutoFocus(false); }, false },
        { "show off", [](ConnectionTest &t) { t.camera.setShowAutoFocusArea(false); }, false },
        { "show on", [](ConnectionTest &t) { t.camera.setShowAutoFocusArea(true); }, false },
        { "auto-focus on", [](ConnectionTest &t) { t.camera.setAutoFocus(true); }, true },
        { "show off again", [](ConnectionTest &t) { t.camera.setShowAutoFocusArea(false); }, false },
        { "auto-focus off again", [](ConnectionTest &t) { t.camera.setAutoFocus(false); }, false },
    };
    ASSERT_TRUE(camera.autoFocus());
    ASSERT_TRUE(camera.showAutoFocusArea());
    for (const Step &step : steps) {
        log.calls.clear();
        step.apply(*this);
        const int at = log.indexOf("setProperty", "show_focus_area");
        ASSERT_GE(at, 0) << step.change;
        EXPECT_EQ(std::any_cast<bool>(log.calls[at].value), step.shown) << step.change;
    }
}

TEST_F(ConnectionTest, TheScreenshotPutsTheCapturedImageOnTheClipboard)
{
    // Two pixels wide, one high: red, then half-transparent blue.
    renderer().screenshotPixels = { 255, 0, 0, 255, 0, 0, 255, 128 };
    renderer().screenshotWidth = 2;
    renderer().screenshotHeight = 1;
    Q_EMIT window.onScreenshot();
    EXPECT_EQ(log.count("screenshot"), 1);
    renderer().screenshotPixels.assign(8, 0);

    const QImage image = QGuiApplication::clipboard()->image(QClipboard::Clipboard);
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 0).blue(), 255);
    EXPECT_EQ(image.pixelColor(1, 0).alpha(), 128);
}

TEST_F(ConnectionTest, ClosingTheMainWindowDeletesTheRendererEndsTheLoopAndLeavesLaterChangesAlone)
{
    QTimer::singleShot(0, &window, [this] {
        QCloseEvent close;
        QCoreApplication::sendEvent(&window, &close);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(initializer->renderer(), nullptr);
    EXPECT_FALSE(initializer->rendererLeftDrawing());
    EXPECT_EQ(log.count("destroyed"), 1);

    // Nothing reaches the deleted renderer: not the controllers, the camera or its reports' path.
    log.calls.clear();
    misc.setWireframeEnabled(true);
    camera.setFocusDistance(55.0f);
    camera.setFov(60.0f);
    cursor.setDisplayMode(CursorController::CursorDisplayMode::SystemCursorOnly);
    Q_EMIT camera.viewAll();
    Q_EMIT window.onScreenshot();
    for (const RecordedCall &call : log.calls)
        EXPECT_TRUE(call.call.starts_with("spacemouse.")) << call.call << " after the renderer was deleted";
    EXPECT_FLOAT_EQ(programCamera().fov.get(), 60.0f);
    initializer.reset();
    EXPECT_EQ(log.count("destroyed"), 0);
}

// A frame the GPU still draws would hold the renderer's teardown for as long: the close waits a
// little for it, then leaves the renderer to the end of the process and ends the loop all the same.
TEST_F(ConnectionTest, ClosingWhileAFrameIsStillDrawnKeepsTheRendererAndEndsTheLoop)
{
    renderer().stillDrawing = true;
    QTimer::singleShot(0, &window, [this] {
        QCloseEvent close;
        QCoreApplication::sendEvent(&window, &close);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_NE(initializer->renderer(), nullptr);
    EXPECT_TRUE(initializer->rendererLeftDrawing());
    EXPECT_EQ(log.count("destroyed"), 0);
    const int waited = log.indexOf("framesDrawnWithin");
    ASSERT_GE(waited, 0);
    EXPECT_EQ(std::any_cast<std::chrono::milliseconds>(log.calls[waited].value), tav::qt::CloseFrameWait);

    // Nothing reaches the renderer left behind.
    log.calls.clear();
    misc.setWireframeEnabled(true);
    camera.setFov(60.0f);
    Q_EMIT camera.viewAll();
    for (const RecordedCall &call : log.calls)
        EXPECT_TRUE(call.call.starts_with("spacemouse.")) << call.call << " after the close";
    initializer.reset();
    EXPECT_EQ(log.count("destroyed"), 1);
}

TEST_F(ConnectionTest, AFailingHandlerIsLoggedWithItsNameAndEndsTheLoopWithOne)
{
    renderer().failingKey = "wireframe_enabled";
    QtWarningCapture messages;
    QTimer::singleShot(0, &window, [this] { misc.setWireframeEnabled(true); });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_EQ(messages.count("MiscController::wireframeEnabledChanged failed: property refused"), 1);
    // The setter itself finished: the value is stored.
    EXPECT_TRUE(misc.wireframeEnabled());
}

TEST_F(ConnectionTest, AReportOfTheWrongTypeThroughTheCallbackEndsTheLoopWithOne)
{
    QtWarningCapture messages;
    QTimer::singleShot(0, &window, [this] { renderer().report("is_loading", 1); });
    EXPECT_EQ(QApplication::exec(), 1);
    EXPECT_EQ(messages.count("onRendererNotification failed"), 1);
    EXPECT_FALSE(scene.isLoading());
}

TEST_F(ConnectionTest, ARenderWindowWithoutAreaKeepsTheLastAspectRatio)
{
    renderWindow->resize(0, 600);
    renderWindow->resize(900, 0);
    EXPECT_FLOAT_EQ(programCamera().aspectRatio.get(), 800.0f / 600.0f);
    renderWindow->resize(900, 300);
    EXPECT_FLOAT_EQ(programCamera().aspectRatio.get(), 3.0f);
}

TEST_F(ConnectionTest, TheDevicesFitButtonFitsAsKeyCDoesAndThePresenceOfItsDriverReachesTheMenu)
{
    int fits = 0;
    QObject::connect(&camera, &CameraController::viewAll, &camera, [&fits] { ++fits; });
    ASSERT_TRUE(spacemouse->fitAction);
    log.calls.clear();
    spacemouse->fitAction();
    EXPECT_EQ(fits, 1);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front().call, "viewAll");

    ASSERT_TRUE(spacemouse->deviceListener);
    EXPECT_FALSE(spaceMouse.connected());
    spacemouse->deviceListener(true);
    EXPECT_TRUE(spaceMouse.connected());
    spacemouse->deviceListener(false);
    EXPECT_FALSE(spaceMouse.connected());
}

} // namespace
} // namespace OkrelTest
