// Mouse events reach the focus area, then each overlay; the statistics window's lines and colours.
#include "brisel_renderer_fixture.h"

#include <renderer/brisel/brisel_renderer_internal.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/gui/render/algorithm/overlay.h>

#include <VelGui/input_events.h>

#include <limits>

namespace TavTest {
namespace {

using tav::brisel::FocusArea;
using namespace tav::brisel::Private;

// Records the events it is handed and what the focus area was doing when each arrived.
class RecordingOverlay : public Brisel::AbstractOverlay
{
public:
    explicit RecordingOverlay(const FocusArea *focusArea)
        : m_focusArea(focusArea)
    {
    }

    std::unique_ptr<Brisel::AbstractOverlayRenderer> createRenderer(Brisel::Renderer *) override { return nullptr; }

    void event(VelFoundation::EventReceiver *target, VelFoundation::Event *event) override
    {
        seen.push_back({ target == this ? event->type() : uint16_t(0), m_focusArea->dragMode() });
    }

    struct Seen {
        uint16_t type;
        int dragMode;
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> seen;

private:
    const FocusArea *m_focusArea;
};

using InputTest = BriselRendererTest;

TEST_F(InputTest, MouseEventsReachTheFocusAreaThenEachOverlay)
{
    build();
    runFrames(2);
    FocusArea *focusArea = m_renderer->focusArea();
    ASSERT_EQ(focusArea->position.get(), glm::vec3(48.0f, 32.0f, 0.0f));
    RecordingOverlay first(focusArea);
    RecordingOverlay second(focusArea);
    std::vector<Brisel::AbstractOverlay *> overlays = m_renderer->algorithm()->overlays.get();
    overlays.push_back(&first);
    overlays.push_back(&second);
    m_renderer->algorithm()->overlays.set(overlays);

    // The focus area takes the pointer from the window.
    EXPECT_FALSE(m_renderer->isFocusAreaDragging());
    m_window->moveCursor(48, 32);
    VelGui::MouseMoveEvent hover(1, 0, 48, 32);
    m_renderer->handleMouseEvent(&hover);
    EXPECT_TRUE(m_renderer->isFocusAreaDragging());
    VelGui::MousePressEvent press(2, 1, 1, 48, 32);
    m_renderer->handleMouseEvent(&press);
    m_window->moveCursor(58, 36);
    VelGui::MouseMoveEvent drag(3, 1, 58, 36);
    m_renderer->handleMouseEvent(&drag);
    EXPECT_EQ(focusArea->position.get(), glm::vec3(58.0f, 36.0f, 0.0f));
    VelGui::MouseReleaseEvent release(4, 1, 0, 58, 36);
    m_renderer->handleMouseEvent(&release);
    // Other events reach the overlays only.
    VelGui::MouseWheelEvent wheel(5, 0, 120);
    m_renderer->handleMouseEvent(&wheel);
    m_renderer->handleMouseEvent(nullptr);

    const std::vector<RecordingOverlay::Seen> expected{
        { VelFoundation::Event::MouseMove, FocusArea::Idle },        { VelFoundation::Event::MousePress, FocusArea::Moving },
        { VelFoundation::Event::MouseMove, FocusArea::Moving },      { VelFoundation::Event::MouseRelease, FocusArea::Idle },
        { VelFoundation::Event::MouseWheel, FocusArea::Idle },
    };
    EXPECT_EQ(first.seen, expected);
    EXPECT_EQ(second.seen, expected);
    EXPECT_EQ(focusArea->dragMode(), FocusArea::Idle);
    runFrames(2);
    m_renderer->algorithm()->overlays.set({});
    runFrames(1);
}

TEST(StatisticsOverlayTest, TheLinesTurnYellowAndGreenAtTheirThresholds)
{
    const StatisticsColor green{ 0, 255, 0, 255 };
    const StatisticsColor yellow{ 255, 255, 0, 255 };
    const StatisticsColor red{ 255, 0, 0, 255 };
    struct FrameRateCase {
        double fps;
        StatisticsColor color;
        const char *text;
    };
    for (const FrameRateCase &c : { FrameRateCase{ 0.0, red, "inf ms/frame (0.0 fps)" },
                                    FrameRateCase{ 29.99, red, "33.34 ms/frame (30.0 fps)" },
                                    FrameRateCase{ 30.0, yellow, "33.33 ms/frame (30.0 fps)" },
                                    FrameRateCase{ 59.99, yellow, "16.67 ms/frame (60.0 fps)" },
                                    FrameRateCase{ 60.0, green, "16.67 ms/frame (60.0 fps)" },
                                    FrameRateCase{ 144.0, green, "6.94 ms/frame (144.0 fps)" } }) {
        SCOPED_TRACE(c.fps);
        EXPECT_EQ(frameRateColor(c.fps), c.color);
        EXPECT_EQ(frameRateText(c.fps), c.text);
    }
    struct VerticesCase {
        uint64_t vertices;
        StatisticsColor color;
        const char *text;
    };
    for (const VerticesCase &c : { VerticesCase{ 0, green, "0 Drawn Vertices" },
                                   VerticesCase{ 249999, green, "249999 Drawn Vertices" },
                                   VerticesCase{ 250000, yellow, "250000 Drawn Vertices" },
                                   VerticesCase{ 499999, yellow, "499999 Drawn Vertices" },
                                   VerticesCase{ 500000, red, "500000 Drawn Vertices" },
                                   VerticesCase{ 5000000000ull, red, "5000000000 Drawn Vertices" },
                                   VerticesCase{ std::numeric_limits<uint64_t>::max(), red,
                                                 "18446744073709551615 Drawn Vertices" } }) {
        SCOPED_TRACE(c.vertices);
        EXPECT_EQ(drawnVerticesColor(c.vertices), c.color);
        EXPECT_EQ(drawnVerticesText(c.vertices), c.text);
    }
}

} // namespace
} // namespace TavTest
