// The renderer's reports as the shell takes them (value types, unknown keys, the loading cursor,
// aspect-ratio autodetection), the camera placed on a loaded model, the focus and eye distances
// from the camera controller, and the eye swap.
#include "qt_message_capture.h"
#include "renderer_initializer_fixture.h"

#include <app/renderer_initializer_support.h>
#include <renderer/brisel/fit_scale.h>
#include <renderer/brisel/model_nav_parameters.h>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace OkrelTest {
namespace {

using ReportTest = ConstructedInitializerTest;

// Everything a report can change.
struct ShellState
{
    float focusPercent;
    bool loading;
    double duration;
    double timestamp;
    bool decoding;
    bool sideBySide;
    bool topBottom;
    bool overrideCursor;
    glm::vec3 position;
    std::size_t calls;

    bool operator==(const ShellState &) const = default;
};

ShellState stateOf(ReportTest &t)
{
    return { t.camera.focusDistance(),
             t.scene.isLoading(),
             t.video.duration(),
             t.video.currentTimestamp(),
             t.video.isDecoding(),
             t.misc.sideBySide(),
             t.misc.topBottom(),
             QGuiApplication::overrideCursor() != nullptr,
             t.programCamera().position.get(),
             t.log.calls.size() };
}

TEST_F(ReportTest, ReportsOfAnotherTypeThrowAndUnknownKeysAreIgnoredWithoutAChange)
{
    struct Case
    {
        std::string_view key;
        std::any value;
        bool throws;
    };
    const std::vector<Case> cases = {
        { "auto_focus_distance", 5.0, true },
        { "auto_focus_distance", std::any(), true },
        { "is_loading", 1, true },
        { "frame_overdue", 1, true },
        { "update_stereo_mode_based_on_aspect_ratio", 3.0, true },
        { "video_duration", 12.0f, true },
        { "current_video_timestamp", 3, true },
        { "video_decoder_running", "yes", true },
        // Keys compare as whole strings, case and length included.
        { "Auto_Focus_Distance", 5.0f, false },
        { "auto_focus_distance ", 5.0f, false },
        { std::string_view("is_loading\0", 11), true, false },
        { "VIDEO_DURATION", 5.0, false },
        { "", true, false },
        { "cursor_scale_factor", 1.5f, false },
    };
    initializer->m_aspectRatioAutodetect = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " with " + describe(c.value));
        const ShellState before = stateOf(*this);
        if (c.throws)
            EXPECT_THROW(initializer->onRendererNotification(c.key, c.value), std::bad_any_cast);
        else
            EXPECT_NO_THROW(initializer->onRendererNotification(c.key, c.value));
        EXPECT_TRUE(stateOf(*this) == before);
    }
}

TEST_F(ReportTest, EachReportReachesItsController)
{
    camera.setSeparationBasedOnFocusDistance(false);
    renderer().report("auto_focus_distance", 250.0f);
    EXPECT_NEAR(camera.focusDistance(), (250.0f - 0.1f) / (1000.0f - 0.1f) * 100.0f, 1e-4f);
    EXPECT_NEAR(programCamera().focusDistance.get(), 250.0f, 1e-3f);
    // Beyond the far plane the percent stops at 100.
    renderer().report("auto_focus_distance", 5000.0f);
    EXPECT_FLOAT_EQ(camera.focusDistance(), 100.0f);

    renderer().report("video_duration", 12.5);
    renderer().report("current_video_timestamp", 3.25);
    renderer().report("video_decoder_running", true);
    EXPECT_DOUBLE_EQ(video.duration(), 12.5);
    EXPECT_DOUBLE_EQ(video.currentTimestamp(), 3.25);
    EXPECT_TRUE(video.isDecoding());
    renderer().report("video_decoder_running", false);
    EXPECT_FALSE(video.isDecoding());
}

TEST_F(ReportTest, LoadingShowsTheWaitCursorAndLeavesTheOverrideCursorsAsTheyWere)
{
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    renderer().report("is_loading", true);
    EXPECT_TRUE(scene.isLoading());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    renderer().report("is_loading", false);
    EXPECT_FALSE(scene.isLoading());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The override cursors from the bottom of Qt's stack to its top; the stack is left empty.
std::vector<Qt::CursorShape> takeOverrideCursors()
{
    std::vector<Qt::CursorShape> shapes;
    for (; QGuiApplication::overrideCursor(); QGuiApplication::restoreOverrideCursor())
        shapes.insert(shapes.begin(), QGuiApplication::overrideCursor()->shape());
    return shapes;
}

// The working sign (the busy indicator and the wait cursor) stands for an import and for a frame
// overdue alike: it goes only when neither is left, whichever ends first, and takes its wait cursor
// off the stack even from under a drag's cursor put on it since.
TEST_F(ReportTest, TheWorkingSignShowsWhileAnImportRunsOrAFrameIsOverdue)
{
    struct Step
    {
        // A report, or, with an empty key, the drag's cursor put on top of the stack.
        std::string_view key;
        bool value;
        bool shown;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        std::vector<Qt::CursorShape> cursorsAfter;
    };
    const std::vector<Case> cases = {
        { "the import ends during an overdue frame",
          { { "is_loading", true, true }, { "frame_overdue", true, true }, { "is_loading", false, true },
            { "frame_overdue", false, false } },
          { Qt::CrossCursor } },
        { "the frame is shown during an import",
          { { "frame_overdue", true, true }, { "is_loading", true, true }, { "frame_overdue", false, true },
            { "is_loading", false, false } },
          { Qt::CrossCursor } },
        { "repeated reports",
          { { "frame_overdue", true, true }, { "frame_overdue", true, true }, { "frame_overdue", false, false },
            { "frame_overdue", false, false } },
          { Qt::CrossCursor } },
        { "a drag begins during an overdue frame",
          { { "frame_overdue", true, true }, { "", true, true }, { "frame_overdue", false, false } },
          { Qt::CrossCursor, Qt::ClosedHandCursor } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::setOverrideCursor(Qt::CrossCursor);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(std::string(step.key.empty() ? "drag" : step.key) + (step.value ? " true" : " false"));
            if (step.key.empty())
                QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
            else
                renderer().report(step.key, step.value);
            EXPECT_EQ(scene.isLoading(), step.shown);
            if (step.shown && !step.key.empty()) {
                ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
                EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            }
        }
        EXPECT_EQ(takeOverrideCursors(), c.cursorsAfter);
    }
}

TEST_F(ReportTest, TheAspectRatioSetsTheFramePackingOnlyWhileAutodetectionIsOnWithInclusiveThresholds)
{
    struct Case
    {
        bool autodetect;
        bool sideBySideBefore;
        float ratio;
        bool sideBySide;
        bool topBottom;
    };
    const std::vector<Case> cases = {
        { true, false, 3.0f, true, false },   { true, false, 2.999f, false, false }, { true, false, 5.0f, true, false },
        { true, false, 0.5f, false, true },   { true, false, 0.501f, false, false }, { true, false, 0.1f, false, true },
        { true, true, 1.0f, false, false },   { true, true, 0.25f, false, true },    { false, false, 3.0f, false, false },
        { false, false, 0.5f, false, false }, { false, true, 1.0f, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "autodetect " << c.autodetect << ", ratio " << c.ratio);
        misc.setTopBottom(false);
        misc.setSideBySide(c.sideBySideBefore);
        initializer->m_aspectRatioAutodetect = c.autodetect;
        QtMessageCapture messages;
        renderer().report("update_stereo_mode_based_on_aspect_ratio", c.ratio);
        EXPECT_EQ(misc.sideBySide(), c.sideBySide);
        EXPECT_EQ(misc.topBottom(), c.topBottom);
        // Routine: an info line.
        EXPECT_EQ(messages.count(QtInfoMsg, "Using Aspect Ratio stereo content auto detection"), c.autodetect ? 1 : 0);
    }
}

struct PlacementCase
{
    const char *name;
    glm::vec3 center;
    glm::vec3 size;
    float aspectRatio;
    float fieldOfView;
};

// Relative to the size of the expected value, for the tiny models.
void expectClose(double value, double expected, const char *what)
{
    EXPECT_TRUE(std::isfinite(value)) << what;
    EXPECT_NEAR(value, expected, std::abs(expected) * 1e-5 + 1e-9) << what;
}

TEST_F(ReportTest, ALoadedModelPutsTheCameraInFrontWithPlanesBoxPivotAndFocusToMatch)
{
    camera.setSeparationBasedOnFocusDistance(false);
    const std::vector<PlacementCase> cases = {
        // Two boxes, (0, 0, 0)-(1, 1, 1) and (-1, 2, 0)-(0, 3, 5), in a wide window.
        { "two boxes", { 0.0f, 1.5f, 2.5f }, { 2.0f, 3.0f, 5.0f }, 16.0f / 9.0f, 45.0f },
        // A narrow window moves back; a narrow field of view further.
        { "narrow window", { 1.0f, 2.0f, 3.0f }, { 20.0f, 0.0f, 0.0f }, 0.5f, 45.0f },
        { "narrow field of view", { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f }, 1.0f, 10.0f },
        { "wide field of view", { 0.0f, 0.0f, 0.0f }, { 19.98f, 0.0f, 0.0f }, 1.0f, 90.0f },
        // Without extent the model counts as a thousandth across. Tiny models get the near plane in
        // front of their near side.
        { "a few millimetres", { 0.0f, 0.0f, 1.0f }, { 0.004f, 0.001f, 0.0f }, 1.0f, 45.0f },
        { "no extent", { 4.0f, 5.0f, 6.0f }, { 0.0f, 0.0f, 0.0f }, 1.0f, 45.0f },
        { "tiny", { 0.0f, 0.0f, 0.0f }, { 1e-4f, 1e-4f, 1e-4f }, 1.0f, 45.0f },
        { "huge", { 0.0f, 0.0f, 0.0f }, { 2e4f, 1e4f, 3e4f }, 1.5f, 45.0f },
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.name);
        renderer().center = c.center;
        renderer().size = c.size;
        renderer().aspectRatio = c.aspectRatio;
        renderer().fieldOfView = c.fieldOfView;
        log.calls.clear();
        renderer().report("scene_loaded", std::any());

        // The fit of each eye's view, with the controller's eye distance taken in the model's units.
        const float scale = tav::qt::modelScale(c.size);
        const glm::vec3 halfExtent = scale == 1.0f && c.size == glm::vec3(0.0f) ? glm::vec3(0.001f) : 0.5f * c.size;
        const float eye = camera.eyeDistance() * scale;
        const double distance = tav::brisel::computeFitDistance(halfExtent, c.aspectRatio, c.fieldOfView,
                                                                { 0.0f, eye, eye }, 1.0f / 1.05f);
        const tav::OrbitalStereoCamera &placed = programCamera();
        expectClose(placed.position.get().x, c.center.x, "x");
        expectClose(placed.position.get().y, c.center.y, "y");
        expectClose(placed.position.get().z, c.center.z + distance, "z");
        EXPECT_EQ(placed.viewDirection.get(), glm::vec3(0.0f, 0.0f, -1.0f));
        EXPECT_EQ(placed.upVector.get(), glm::vec3(0.0f, 1.0f, 0.0f));
        EXPECT_FLOAT_EQ(placed.eyeDistance.get(), eye);
        // The whole model between the planes: the near plane at most halfway to its near side.
        EXPECT_GT(placed.nearPlane.get(), 0.0f);
        EXPECT_LE(placed.nearPlane.get(), 0.5f * (distance - halfExtent.z) * 1.0001f);
        EXPECT_GE(placed.farPlane.get(), 10.0f * std::max({ halfExtent.x, halfExtent.y, halfExtent.z }));
        EXPECT_GT(placed.farPlane.get(), distance + halfExtent.z);
        expectClose(placed.focusDistance.get(), distance, "focus distance");
        expectClose(camera.focusDistance(),
                    tav::qt::focusPercentFromWorld(float(distance), placed.nearPlane.get(), placed.farPlane.get()),
                    "focus percent");

        // The 3D mouse is told once, when the box (twice the model about its centre) and the pivot
        // are in place.
        ASSERT_EQ(log.count("spacemouse.modelChanged"), 1);
        const auto &seen = std::any_cast<const tav::ModelNavParameters &>(log.calls[log.indexOf("spacemouse.modelChanged")].value);
        EXPECT_EQ(seen.boxMin, c.center - c.size);
        EXPECT_EQ(seen.boxMax, c.center + c.size);
        EXPECT_EQ(seen.pivot, c.center);
        EXPECT_GT(log.indexOf("spacemouse.modelChanged"), log.indexOf("updateCameraView"));
    }
}

TEST_F(ReportTest, FittingTheViewOnALoadedModelPlacesTheCameraThroughTheRenderersReport)
{
    renderer().hasModel = true;
    renderer().center = glm::vec3(0.0f, 1.5f, 2.5f);
    renderer().size = glm::vec3(2.0f, 3.0f, 5.0f);
    renderer().aspectRatio = 16.0f / 9.0f;
    log.calls.clear();
    Q_EMIT camera.viewAll();
    EXPECT_EQ(log.count("viewAll"), 1);
    EXPECT_EQ(log.count("spacemouse.modelChanged"), 1);
    EXPECT_GT(programCamera().farPlane.get(), glm::distance(programCamera().position.get(), renderer().center) + 2.5f);
}

TEST_F(ReportTest, TheWorldFocusFollowsNewPlanesEvenWhenThePercentStaysTheSame)
{
    camera.setSeparationBasedOnFocusDistance(false);
    // Large models all come out near 25.349 %, which the controller takes as no change.
    for (const float width : { 2e4f, 4e4f }) {
        renderer().size = glm::vec3(width, 0.0f, 0.0f);
        renderer().report("scene_loaded", std::any());
        expectClose(programCamera().focusDistance.get(),
                    glm::distance(programCamera().position.get(), renderer().center), "focus distance");
    }
}

TEST_F(ReportTest, TheFocusAndEyeDistancesFollowTheCameraControllersFocusSettings)
{
    struct Case
    {
        float percent;
        float popOut;
        bool separation;
        int divider;
        double focus;
        // Unchanged when empty.
        std::optional<float> eye;
    };
    const std::vector<Case> cases = {
        { 10.0f, 0.0f, false, 30, 100.09, {} },
        { 50.0f, 50.0f, false, 30, 750.075, {} },
        // The controller stops at -100; the factor stops at 0.01 of the base.
        { 50.0f, -100.0f, false, 30, 5.0005, {} },
        { 50.0f, -99.0f, false, 30, 5.0005, {} },
        { 100.0f, 100.0f, false, 30, 2000.0, {} },
        // The controller keeps the percent within 0.1 to 100.
        { 0.05f, 0.0f, false, 30, 1.0999, {} },
        { 150.0f, 0.0f, false, 30, 1000.0, {} },
        // Tied to the focus, the eye distance is focus / divider within 0.001 to 0.5.
        { 1.0f, 0.0f, true, 30, 10.099, 10.099f / 30.0f },
        { 10.0f, 0.0f, true, 30, 100.09, 0.5f },
        { 0.1f, 0.0f, true, 1000, 1.0999, 1.0999f / 1000.0f },
        { 0.1f, 0.0f, true, 10000, 1.0999, 0.001f },
        { 50.0f, 100.0f, true, 30, 1000.1, 0.5f },
    };
    camera.setSeparationBasedOnFocusDistance(false);
    camera.setEyeDistance(0.07f);
    showUnitModelAtStartPlanes();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << " % with pop-out " << c.popOut << ", separation "
                                        << c.separation << " / " << c.divider);
        const float eyeBefore = programCamera().eyeDistance.get();
        camera.setSeparationBasedOnFocusDistance(c.separation);
        camera.setSeparationBasedOnFocusDistanceDivider(c.divider);
        camera.setPopOut(c.popOut);
        camera.setFocusDistance(c.percent);
        expectClose(programCamera().focusDistance.get(), c.focus, "focus distance");
        EXPECT_FLOAT_EQ(programCamera().eyeDistance.get(), c.eye.value_or(eyeBefore));
        EXPECT_FLOAT_EQ(camera.eyeDistance(), programCamera().eyeDistance.get());
    }
}

TEST_F(ReportTest, TheEyesAreSwappedWhenExactlyOneOfTheUsersAndTheFilesSwapIsOn)
{
    struct Case
    {
        bool flipped;
        bool fileFlipped;
        bool swapped;
    };
    const std::vector<Case> cases = {
        { false, false, false }, { true, false, true },  { true, true, false },
        { false, true, true },   { false, false, false }, { true, true, false },
    };
    for (const Case &c : cases) {
        camera.setFlipped(c.flipped);
        misc.setFlipEyesForAsset(c.fileFlipped);
        EXPECT_EQ(programCamera().flipped.get(), c.swapped) << "user " << c.flipped << ", file " << c.fileFlipped;
    }
}

} // namespace
} // namespace OkrelTest
