// The renderer's key/value interface: every key reaches its targets, wrong or empty values throw and
// change nothing, other keys are ignored; the user's cursor size survives hiding and showing.
#include "brisel_renderer_fixture.h"
#include "stereo_render_frame_fixture.h"

#include <renderer/brisel/color_data.h>
#include <renderer/brisel/cursor.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/focus_plane_preview.h>
#include <renderer/brisel/frustum.h>
#include <renderer/brisel/picking_application_layer.h>
#include <renderer/brisel/stereo_image.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <glm/vec2.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <sstream>
#include <typeinfo>

namespace TavTest {
namespace {

using tav::brisel::BriselRenderer;
using tav::brisel::ColorData;

// Builds on a renderer whose scene the base fixture has set up, and swaps real video playback for
// a recording one so that seeks can be observed. The tests compare the text of state() before and
// after a call: equal text means that nothing it lists changed, different text means that
// something did.
class PropertyTest : public BuiltBriselRendererTest
{
protected:
    void SetUp() override
    {
        BuiltBriselRendererTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so control still
        // arrives here. Without this check the lines below would go on to use a renderer that may
        // not have been set up.
        if (HasFatalFailure())
            return;
        // The factory has to be in place before a test starts a video. It captures the shared
        // pointer by value, so each recording renderer writes into the log the test reads, and the
        // log stays alive for as long as the factory or the fixture holds it.
        m_renderer->algorithm()->videoRendererFactory = [log = m_videoLog] {
            return std::make_unique<RecordingVideoRenderer>(log);
        };
        m_renderer->videoFileCheck = {}; // the recording renderer plays names, not files
    }

    // Everything a key can reach, as text.
    std::string state() const
    {
        // The scene objects are dereferenced without a null check, so this may only be called once
        // the scene is built.
        const BriselRenderer &r = *m_renderer;
        const tav::brisel::StereoRenderAlgorithm &a = *r.algorithm();
        const tav::brisel::StereoImage &image = *r.stereoImage();
        const tav::brisel::Cursor &cursor = *r.cursor();
        const ColorData color = cursor.color.get();
        std::ostringstream out;
        // Seeks change none of the listed properties, so the number of recorded video calls closes
        // the text and makes them visible. Flags written without a space between them stay
        // readable because each bool prints as a single 0 or 1. A property held by both the photo
        // and the video side is listed for both, for example the two zooms.
        out << cursor.scaleFactor.get() << ' ' << r.savedCursorScaleFactor << ' ' << int(cursor.type.get()) << ' '
            << cursor.locked.get() << ' ' << color.r << ',' << color.g << ',' << color.b << ',' << color.a << ' '
            << a.compositingMode.get() << ' ' << r.frustumRect()->enabled.get() << r.leftFrustum()->enabled.get()
            << r.rightFrustum()->enabled.get() << ' ' << r.focusArea()->show.get() << ' '
            << r.pickingLayer()->autoFocus.get() << ' ' << r.focusPlanePreview()->show.get() << ' '
            << r.wireframeEnabled << ' ' << a.renderPhases.get().size() << ' ' << a.showRenderStats.get() << ' '
            << image.sideBySide.get() << a.sideBySide.get() << image.topBottom.get() << a.topBottom.get()
            << image.stretch.get() << a.stretch.get() << ' ' << r.evGain.get() << ' ' << r.lightIntensity.get() << ' '
            << r.contrast.get() << ' ' << image.zoom.get() << ' ' << a.imageZoom.get() << ' '
            << image.translation.get().x << ',' << image.translation.get().y << ' ' << a.imageTranslation.get().x
            << ',' << a.imageTranslation.get().y << ' ' << a.paused.get() << ' ' << m_videoLog->calls.size();
        return out.str();
    }

    std::shared_ptr<VideoLog> m_videoLog = std::make_shared<VideoLog>();
};

std::string upperCase(std::string text)
{
    // std::toupper is undefined for negative values other than EOF, which a plain char can hold,
    // hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

TEST_F(PropertyTest, EveryKeyReachesItsTargetsAndAWrongOrEmptyValueChangesNothing)
{
    // Seeks reach the video renderer of a playing video.
    m_renderer->playVideo("clip.mp4");
    // The video renderer is looked for only after these frames. If there were none, the seek cases
    // at the end of the table would have nothing to record their calls, so the test stops at the
    // assertion.
    runFrames(2);
    ASSERT_NE(m_renderer->algorithm()->videoRenderer(), nullptr);

    struct Case {
        const char *key;
        std::any value;
        // Close to the right value but of another type. std::any_cast converts nothing, so a
        // double 1.5 does not pass for a float, nor an int 1 for a bool or an enum.
        std::any wrongValue;
        // Gets the log as well as the renderer, because a seek can only be checked by the last
        // call recorded.
        std::function<void(BriselRenderer &, const VideoLog &)> expectApplied;
    };
    // The rows run in order on one renderer and nothing is reset between them. Each value must
    // therefore differ from what the renderer holds when its row is reached, or the final check
    // that state() changed would fail: the cursor factor goes from 1 to 1.5, and the flags that
    // are set to false must have been true.
    const Case cases[] = {
        { "cursor_scale_factor", 1.5f, 1.5,
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_EQ(r.cursor()->scaleFactor.get(), 1.5f);
              EXPECT_EQ(r.savedCursorScaleFactor, 1.5f);
          } },
        { "cursor_type", tav::CursorType::Cross, 1,
          [](BriselRenderer &r, const VideoLog &) { EXPECT_EQ(r.cursor()->type.get(), tav::CursorType::Cross); } },
        { "cursor_locked", true, 1, [](BriselRenderer &r, const VideoLog &) { EXPECT_TRUE(r.cursor()->locked.get()); } },
        { "cursor_color", std::array<float, 4>{ 1.0f, 0.0f, 0.0f, 0.5f }, ColorData{ 1.0f, 0.0f, 0.0f, 0.5f },
          [](BriselRenderer &r, const VideoLog &) {
              // The parentheses keep the commas inside the braces from being read as separators
              // between macro arguments.
              EXPECT_EQ(r.cursor()->color.get(), (ColorData{ 1.0f, 0.0f, 0.0f, 0.5f }));
          } },
        { "display_mode", tav::DisplayMode::Mono, 1,
          [](BriselRenderer &r, const VideoLog &) { EXPECT_EQ(r.algorithm()->compositingMode.get(), 1); } },
        { "frustum_view_enabled", false, std::string("false"),
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_FALSE(r.frustumRect()->enabled.get());
              EXPECT_FALSE(r.leftFrustum()->enabled.get());
              EXPECT_FALSE(r.rightFrustum()->enabled.get());
          } },
        { "show_focus_area", false, 0,
          [](BriselRenderer &r, const VideoLog &) { EXPECT_FALSE(r.focusArea()->show.get()); } },
        { "auto_focus", true, 1,
          [](BriselRenderer &r, const VideoLog &) { EXPECT_TRUE(r.pickingLayer()->autoFocus.get()); } },
        { "show_focus_plane", false, 0,
          [](BriselRenderer &r, const VideoLog &) { EXPECT_FALSE(r.focusPlanePreview()->show.get()); } },
        { "wireframe_enabled", true, 1,
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_TRUE(r.wireframeEnabled);
              // The key has to rebuild the algorithm's phase list besides setting the flag, so
              // both are checked.
              EXPECT_EQ(r.algorithm()->renderPhases.get().size(), 1u);
          } },
        { "show_render_stats", true, 1,
          [](BriselRenderer &r, const VideoLog &) { EXPECT_TRUE(r.algorithm()->showRenderStats.get()); } },
        { "side_by_side", true, 1,
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_TRUE(r.stereoImage()->sideBySide.get());
              EXPECT_TRUE(r.algorithm()->sideBySide.get());
          } },
        { "top_bottom", true, 1,
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_TRUE(r.stereoImage()->topBottom.get());
              EXPECT_TRUE(r.algorithm()->topBottom.get());
          } },
        { "stretch", true, 1,
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_TRUE(r.stereoImage()->stretch.get());
              EXPECT_TRUE(r.algorithm()->stretch.get());
          } },
        // The picture controls reach the models' materials, the photo and the video alike.
        { "ev_gain", 1.5f, 1.5,
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_EQ(r.evGain.get(), 1.5f);
              EXPECT_EQ(r.stereoImage()->evGain.get(), 1.5f);
              EXPECT_EQ(r.algorithm()->evGain.get(), 1.5f);
          } },
        { "light_intensity", 0.9f, 0.9,
          [](BriselRenderer &r, const VideoLog &) { EXPECT_EQ(r.lightIntensity.get(), 0.9f); } },
        { "contrast", 0.7f, 0.7,
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_EQ(r.contrast.get(), 0.7f);
              EXPECT_EQ(r.stereoImage()->contrast.get(), 0.7f);
              EXPECT_EQ(r.algorithm()->contrast.get(), 0.7f);
          } },
        { "image_zoom", 2.0f, 2.0,
          [](BriselRenderer &r, const VideoLog &) {
              EXPECT_EQ(r.stereoImage()->zoom.get(), 2.0f);
              EXPECT_EQ(r.algorithm()->imageZoom.get(), 2.0f);
          } },
        { "image_translation", std::array<float, 2>{ 0.25f, -0.5f }, glm::vec2(0.25f, -0.5f),
          [](BriselRenderer &r, const VideoLog &) {
              // The key takes a plain array of two floats and the targets hold a glm::vec2. That
              // is why the same numbers passed as a glm::vec2 serve as the wrong value.
              EXPECT_EQ(r.stereoImage()->translation.get(), glm::vec2(0.25f, -0.5f));
              EXPECT_EQ(r.algorithm()->imageTranslation.get(), glm::vec2(0.25f, -0.5f));
          } },
        { "pause_video", true, 1, [](BriselRenderer &r, const VideoLog &) { EXPECT_TRUE(r.algorithm()->paused.get()); } },
        { "seek_forward", 2.0, 2.0f,
          [](BriselRenderer &, const VideoLog &log) { EXPECT_EQ(log.calls.back(), "seekForward 2"); } },
        { "seek_backward", 3.0, 3.0f,
          [](BriselRenderer &, const VideoLog &log) { EXPECT_EQ(log.calls.back(), "seekBackward 3"); } },
        { "seek_at", 4.5, 4,
          [](BriselRenderer &, const VideoLog &log) { EXPECT_EQ(log.calls.back(), "seekAt 4.5"); } },
    };
    // Pins the number of rows, so that a row added or dropped has to be acknowledged here.
    ASSERT_EQ(std::size(cases), 23u);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // No frames run between this snapshot and the last comparison, so a difference comes from
        // the setProperty calls and not from playback.
        const std::string before = state();
        EXPECT_THROW(m_renderer->setProperty(c.key, c.wrongValue), std::bad_any_cast);
        // An empty std::any fails the cast with the same exception as a wrong type.
        EXPECT_THROW(m_renderer->setProperty(c.key, std::any()), std::bad_any_cast);
        // A key that differs only in letter case is another key.
        EXPECT_NO_THROW(m_renderer->setProperty(upperCase(c.key), c.value));
        EXPECT_EQ(state(), before);

        m_renderer->setProperty(c.key, c.value);
        c.expectApplied(*m_renderer, *m_videoLog);
        EXPECT_NE(state(), before);
    }
    // Draws with all the values from the table in force at once, including side by side, top and
    // bottom and stretch together.
    runFrames(2);
}

TEST_F(PropertyTest, KeysOutsideTheTableAreIgnoredWhateverTheValue)
{
    const std::string before = state();
    const size_t reports = m_reports.size();
    // Matching is exact: a trailing space, other letter case or a mere prefix such as "seek" makes
    // a different key.
    for (const char *key : { "", "unknown", "Cursor_Scale_Factor", "SIDE_BY_SIDE", "side_by_side ", "seek" }) {
        // The bool and the float would suit real keys, and the empty value would throw for a known
        // one. An unknown key must therefore be dropped before its value is looked at.
        for (const std::any &value : { std::any(), std::any(true), std::any(1.5f), std::any(std::string("x")) }) {
            SCOPED_TRACE(key);
            EXPECT_NO_THROW(m_renderer->setProperty(key, value));
        }
    }
    EXPECT_EQ(state(), before);
    // Ignoring a key also means sending no report about it.
    EXPECT_EQ(m_reports.size(), reports);
}

TEST_F(PropertyTest, AnUnchangedCursorColourDoesNotNotify)
{
    int notifications = 0;
    m_renderer->cursor()->color.valueChanged.connect([&notifications](const ColorData &) { ++notifications; });
    m_renderer->setProperty("cursor_color", std::array<float, 4>{ 1.0f, 0.0f, 0.0f, 1.0f });
    // The array is converted to a ColorData on each call, so the second call can stay silent only
    // if the colours are compared by value.
    m_renderer->setProperty("cursor_color", std::array<float, 4>{ 1.0f, 0.0f, 0.0f, 1.0f });
    EXPECT_EQ(notifications, 1);
    // Only the alpha differs, from 1.0 to 0.9, which shows that alpha takes part in the
    // comparison.
    m_renderer->setProperty("cursor_color", std::array<float, 4>{ 1.0f, 0.0f, 0.0f, 0.9f });
    EXPECT_EQ(notifications, 2);
}

// The user's factor is what a shown cursor has; hiding sets 0 and keeps the user's factor, and a
// factor given while hidden waits for the next show.
TEST_F(PropertyTest, TheUsersCursorSizeSurvivesHidingAndShowing)
{
    struct Step {
        const char *what;
        std::function<void(BriselRenderer &)> apply;
        // What the cursor itself holds after the step, 0 while hidden. The next field is the
        // remembered factor, which hiding must leave alone.
        float cursorFactor;
        float usersFactor;
    };
    const auto setFactor = [](float factor) {
        // The factor is captured by value because the step runs long after the outer call has
        // returned.
        return [factor](BriselRenderer &r) { r.setProperty("cursor_scale_factor", factor); };
    };
    const auto visible = [](bool shown) { return [shown](BriselRenderer &r) { r.setCursorVisible(shown); }; };
    // Each step starts from what the one before it left. The second hide in a row is the delicate
    // one: the cursor's factor is already 0 by then, and saving that would lose the 3 given while
    // hidden, so the last show would bring back 0 instead of 3.
    const Step steps[] = {
        { "show without a hide or a factor", visible(true), 1.0f, 1.0f },
        { "hide", visible(false), 0.0f, 1.0f },
        { "show", visible(true), 1.0f, 1.0f },
        { "user's factor", setFactor(1.5f), 1.5f, 1.5f },
        { "show again keeps it", visible(true), 1.5f, 1.5f },
        { "hide", visible(false), 0.0f, 1.5f },
        { "factor while hidden", setFactor(3.0f), 0.0f, 3.0f },
        { "hide again", visible(false), 0.0f, 3.0f },
        { "show applies the last factor", visible(true), 3.0f, 3.0f },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(*m_renderer);
        EXPECT_EQ(m_renderer->cursor()->scaleFactor.get(), step.cursorFactor);
        EXPECT_EQ(m_renderer->savedCursorScaleFactor, step.usersFactor);
    }
}

TEST_F(PropertyTest, SeeksWithoutAVideoAreIgnoredByTheAlgorithm)
{
    const std::string before = state();
    m_renderer->setProperty("seek_forward", 1.0);
    m_renderer->setProperty("seek_backward", 1.0);
    m_renderer->setProperty("seek_at", 1.0);
    // The direct methods must be as harmless without a video as the keys are.
    m_renderer->seekForward(2.0);
    m_renderer->seekBackward(2.0);
    // The text includes the count of recorded calls, so equality also means that no seek was
    // logged.
    EXPECT_EQ(state(), before);
    EXPECT_EQ(m_videoLog->made, 0);
}

} // namespace
} // namespace TavTest
