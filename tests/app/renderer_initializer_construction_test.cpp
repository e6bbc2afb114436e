// The renderer initializer's construction: the 3D mouse, the scene built once, the camera and the
// renderer given the controllers' values in order, the focus update and the fitted view; the focus
// area shown only with auto-focus; the saved cursor display mode; nothing reaches the renderer
// before its scene exists.
#include "renderer_initializer_fixture.h"

#include <renderer/brisel/model_nav_parameters.h>
#include <renderer/brisel/shared_enums.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtGui/QCloseEvent>
#include <QtGui/QColor>

#include <array>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace OkrelTest {
namespace {

struct ExpectedProperty
{
    const char *key;
    std::any value;
};

TEST_F(InitializerTest, ConstructionBuildsTheSceneOnceThenPushesTheControllersValuesInOrder)
{
    camera.setSeparationBasedOnFocusDistance(false);
    camera.setEyeDistance(0.07f);
    camera.setFocusDistance(20.0f);
    camera.setFov(50.0f);
    camera.setStereoMode(CameraController::StereoMode::ToeIn);
    camera.setFlipped(true);
    camera.setDisplayMode(CameraController::DisplayMode::Left);
    camera.setShowFocusPlane(true);
    cursor.setCursorTint(QColor(255, 0, 0, 255));
    cursor.setScaleFactor(1.5f);
    cursor.setCursorType(CursorController::CursorType::Dot);
    cursor.setDisplayMode(CursorController::CursorDisplayMode::Both);
    misc.setFrustumViewEnabled(true);
    misc.setShowRenderStats(true);
    misc.setEvGain(0.25f);
    misc.setLightIntensity(0.75f);
    misc.setContrast(0.625f);
    video.setPaused(true);

    construct();

    // The 3D mouse is set up before the scene, and marks its controller enabled.
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls[0].call, "constructed");
    EXPECT_EQ(log.calls[1].call, "spacemouse.setUserPivot");
    EXPECT_TRUE(std::any_cast<bool>(log.calls[1].value));
    EXPECT_TRUE(spaceMouse.enabled());
    EXPECT_EQ(spacemouse->stereoCamera(), &programCamera());
    EXPECT_EQ(spacemouse->parameters, initializer->modelNavParameters());

    // One scene, with the shared record and the grey background.
    ASSERT_EQ(log.count("createAspects"), 1);
    const int created = log.indexOf("createAspects");
    EXPECT_EQ(created, 2);
    const auto &[parameters, clearColor] =
            std::any_cast<const std::pair<std::shared_ptr<tav::ModelNavParameters>, glm::vec4> &>(log.calls[created].value);
    EXPECT_EQ(parameters, initializer->modelNavParameters());
    EXPECT_EQ(clearColor, glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));

    // The camera, from the controllers and the render window.
    EXPECT_FLOAT_EQ(programCamera().aspectRatio.get(), 800.0f / 600.0f);
    EXPECT_FLOAT_EQ(programCamera().eyeDistance.get(), 0.07f);
    EXPECT_FLOAT_EQ(programCamera().fov.get(), 50.0f);
    EXPECT_EQ(programCamera().mode.get(), tav::StereoCamera::Mode::ToeIn);
    EXPECT_TRUE(programCamera().flipped.get());

    // The renderer's start-up values, keys in order with their types; the cursor's visibility right
    // after its scale.
    const std::vector<ExpectedProperty> expected = {
        { "frustum_view_enabled", true },
        { "wireframe_enabled", false },
        { "show_focus_area", true },
        { "show_focus_plane", true },
        { "auto_focus", true },
        { "display_mode", tav::DisplayMode::Left },
        { "cursor_color", std::array<float, 4>{ 1.0f, 0.0f, 0.0f, 1.0f } },
        { "cursor_scale_factor", 1.5f },
        { "setCursorVisible", true },
        { "cursor_type", tav::CursorType::Dot },
        { "show_render_stats", true },
        { "ev_gain", 0.25f },
        { "light_intensity", 0.75f },
        { "contrast", 0.625f },
        { "pause_video", true },
    };
    std::vector<RecordedCall> pushed;
    for (const RecordedCall &call : log.calls) {
        if (call.call == "setProperty" || call.call == "setCursorVisible")
            pushed.push_back(call);
    }
    ASSERT_EQ(pushed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string name = pushed[i].call == "setProperty" ? pushed[i].key : pushed[i].call;
        EXPECT_EQ(name, expected[i].key) << "position " << i;
        EXPECT_EQ(pushed[i].type, std::type_index(expected[i].value.type())) << expected[i].key;
        EXPECT_TRUE(sameValue(pushed[i].value, expected[i].value))
                << expected[i].key << ": " << describe(pushed[i].value) << " instead of " << describe(expected[i].value);
    }
    EXPECT_GT(log.indexOf("setProperty", "frustum_view_enabled"), log.indexOf("createAspects returned"));

    // Then the focus percent becomes a world distance, and last the view is fitted.
    const float focus = programCamera().focusDistance.get();
    EXPECT_FLOAT_EQ(focus, 0.1f + (1000.0f - 0.1f) * 0.2f);
    const int lastPush = log.indexOf("setProperty", "pause_video");
    int focusView = -1;
    for (int i = lastPush; i < int(log.calls.size()); ++i) {
        if (log.calls[i].call == "updateCameraView" && std::any_cast<float>(log.calls[i].value) == focus)
            focusView = i;
    }
    EXPECT_GT(focusView, lastPush);
    EXPECT_EQ(log.calls.back().call, "viewAll");
    EXPECT_EQ(log.count("viewAll"), 1);
}

TEST_F(InitializerTest, TheFocusAreaShowsAtStartOnlyWithAutoFocusOn)
{
    struct Case
    {
        bool autoFocus;
        bool showArea;
        bool shown;
    };
    for (const Case &c : { Case{ false, false, false }, Case{ false, true, false }, Case{ true, false, false },
                           Case{ true, true, true } }) {
        camera.setAutoFocus(c.autoFocus);
        camera.setShowAutoFocusArea(c.showArea);
        log.calls.clear();
        construct();
        const int at = log.indexOf("setProperty", "show_focus_area");
        ASSERT_GE(at, 0);
        EXPECT_EQ(std::any_cast<bool>(log.calls[at].value), c.shown)
                << "auto-focus " << c.autoFocus << ", show " << c.showArea;
        EXPECT_EQ(std::any_cast<bool>(log.calls[log.indexOf("setProperty", "auto_focus")].value), c.autoFocus);
        initializer.reset();
    }
}

TEST_F(InitializerTest, ASavedSystemCursorOnlyHidesThe3DCursorFromTheStart)
{
    for (const auto mode : { CursorController::CursorDisplayMode::Both,
                             CursorController::CursorDisplayMode::ThreeDimensionalOnly,
                             CursorController::CursorDisplayMode::SystemCursorOnly }) {
        cursor.setDisplayMode(mode);
        log.calls.clear();
        construct();
        const int scale = log.indexOf("setProperty", "cursor_scale_factor");
        ASSERT_GE(scale, 0);
        ASSERT_EQ(log.count("setCursorVisible"), 1);
        EXPECT_EQ(log.indexOf("setCursorVisible"), scale + 1);
        EXPECT_EQ(std::any_cast<bool>(log.calls[scale + 1].value), mode != CursorController::CursorDisplayMode::SystemCursorOnly);
        initializer.reset();
    }
}

TEST_F(InitializerTest, AFocusReportWhileTheSceneIsBuiltReachesTheControllerButNotTheRenderer)
{
    camera.setAutoFocus(true);
    camera.setSeparationBasedOnFocusDistance(false);
    // The first frame runs inside createAspects, and its autofocus report moves the camera.
    RecordingRenderer::reportAutoFocusDuringNextCreate(500.0f);
    construct();

    const int begin = log.indexOf("createAspects");
    const int end = log.indexOf("createAspects returned");
    ASSERT_LT(begin, end);
    for (int i = begin + 1; i < end; ++i) {
        EXPECT_TRUE(log.calls[i].call.starts_with("spacemouse.")) << log.calls[i].call << " while the scene was built";
    }
    EXPECT_NEAR(camera.focusDistance(), (500.0f - 0.1f) / (1000.0f - 0.1f) * 100.0f, 1e-3f);
    // The start-up focus update then hands the distance to the camera and the renderer.
    EXPECT_NEAR(programCamera().focusDistance.get(), 500.0f, 1e-2f);
    EXPECT_GT(log.indexOf("updateCameraView"), end);
}

TEST_F(InitializerTest, TheSavedEyeDistanceStaysUntilAModelGivesTheFocusItsUnits)
{
    camera.setSeparationBasedOnFocusDistance(true);
    camera.setEyeDistance(0.0602f);
    camera.setFocusDistance(10.0f);
    RecordingRenderer::reportAutoFocusDuringNextCreate(500.0f);
    construct();
    // Nothing open: neither the start's focus update nor an autofocus report derives it.
    renderer().report("auto_focus_distance", 300.0f);
    camera.setFocusDistance(20.0f);
    EXPECT_FLOAT_EQ(camera.eyeDistance(), 0.0602f);
    EXPECT_FLOAT_EQ(programCamera().eyeDistance.get(), 0.0602f);
    EXPECT_FLOAT_EQ(QSettings().value("camera/eye_distance").toFloat(), 0.0602f);

    // A model shown: the eye distance follows its focus, in its units.
    renderer().hasModel = true;
    renderer().size = glm::vec3(4.0f, 1.0f, 1.0f);
    renderer().report("scene_loaded", std::any());
    const float focus = programCamera().focusDistance.get();
    EXPECT_FLOAT_EQ(camera.eyeDistance(), focus / 30.0f / 4.0f);
    EXPECT_FLOAT_EQ(programCamera().eyeDistance.get(), focus / 30.0f);
}

TEST_F(InitializerTest, AStartThatFailsToBuildTheSceneLeavesNoHandlerBehind)
{
    RecordingRenderer::failNextCreateAspects();
    EXPECT_THROW(construct(), std::runtime_error);
    EXPECT_EQ(log.count("destroyed"), 1);

    // The controllers, the window and the watcher's events outlive the initializer that failed.
    camera.setFocusDistance(40.0f);
    camera.setFov(30.0f);
    misc.setWireframeEnabled(true);
    spaceMouse.setSensitivity(3.0f);
    renderWindow->resize(500, 400);
    Q_EMIT window.onScreenshot();
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_EQ(log.calls.back().call, "destroyed");
}

TEST_F(InitializerTest, WithoutA3DMouseTheControllerStaysDisabledAndItsSettingsGoNowhere)
{
    construct([](tav::StereoCamera *, std::shared_ptr<tav::ModelNavParameters>) { return nullptr; });
    EXPECT_FALSE(spaceMouse.enabled());
    spaceMouse.setSensitivity(8.0f);
    spaceMouse.setTracking(true);
    camera.setEyeDistance(0.02f);
    EXPECT_EQ(log.count("spacemouse.setSensitivity"), 0);
    EXPECT_EQ(initializer->spacemouse(), nullptr);
}

} // namespace
} // namespace OkrelTest
