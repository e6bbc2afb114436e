// Mouse events reach the focus area, then each overlay; the statistics window's lines and colours.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <renderer/brisel/brisel_renderer_internal.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/mesh_loader.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/gui/render/algorithm/overlay.h>

#include <Brisel/spatial/triangle_bounding_volume.h>

#include <VelGui/input_events.h>

#include <wait_until.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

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

    // A target other than this overlay is recorded as type 0, which matches none of the expected
    // events. The drag mode is read while the event is being delivered, so it shows whether the
    // focus area handled that event before the overlay did.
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
    // Not owned: the focus area must outlive the overlay's last event.
    const FocusArea *m_focusArea;
};

using InputTest = BriselRendererTest;

TEST_F(InputTest, MouseEventsReachTheFocusAreaThenEachOverlay)
{
    build();
    runFrames(2);
    FocusArea *focusArea = m_renderer->focusArea();
    // The middle of the 96 x 64 window. The pointer positions below rely on it, so another start
    // ends the test here.
    ASSERT_EQ(focusArea->position.get(), glm::vec3(48.0f, 32.0f, 0.0f));
    RecordingOverlay first(focusArea);
    RecordingOverlay second(focusArea);
    // The overlays already installed stay in front, and the two recorders are appended in order.
    std::vector<Brisel::AbstractOverlay *> overlays = m_renderer->algorithm()->overlays.get();
    overlays.push_back(&first);
    overlays.push_back(&second);
    m_renderer->algorithm()->overlays.set(overlays);

    // The focus area takes the pointer from the window.
    EXPECT_FALSE(m_renderer->isFocusAreaDragging());
    m_window->moveCursor(48, 32);
    VelGui::MouseMoveEvent hover(1, 0, 48, 32);
    m_renderer->handleMouseEvent(&hover);
    // Hovering with no button pressed already counts as dragging here, although the drag mode is
    // still Idle, as the first expected entry shows.
    EXPECT_TRUE(m_renderer->isFocusAreaDragging());
    VelGui::MousePressEvent press(2, 1, 1, 48, 32);
    m_renderer->handleMouseEvent(&press);
    m_window->moveCursor(58, 36);
    VelGui::MouseMoveEvent drag(3, 1, 58, 36);
    m_renderer->handleMouseEvent(&drag);
    // Grabbed at its middle, the area follows the pointer exactly: (48, 32) moved by (10, 4) gives
    // (58, 36).
    EXPECT_EQ(focusArea->position.get(), glm::vec3(58.0f, 36.0f, 0.0f));
    VelGui::MouseReleaseEvent release(4, 1, 0, 58, 36);
    m_renderer->handleMouseEvent(&release);
    // Other events reach the overlays only.
    VelGui::MouseWheelEvent wheel(5, 0, 120);
    m_renderer->handleMouseEvent(&wheel);
    m_renderer->handleMouseEvent(nullptr);

    // The press is seen as Moving and the release as Idle because the focus area has changed its
    // mode by then; overlays served first would see Idle and Moving instead. Six calls give five
    // entries, as the null event reaches no overlay.
    const std::vector<RecordingOverlay::Seen> expected{
        { VelFoundation::Event::MouseMove, FocusArea::Idle },        { VelFoundation::Event::MousePress, FocusArea::Moving },
        { VelFoundation::Event::MouseMove, FocusArea::Moving },      { VelFoundation::Event::MouseRelease, FocusArea::Idle },
        { VelFoundation::Event::MouseWheel, FocusArea::Idle },
    };
    EXPECT_EQ(first.seen, expected);
    EXPECT_EQ(second.seen, expected);
    EXPECT_EQ(focusArea->dragMode(), FocusArea::Idle);
    runFrames(2);
    // The list holds plain pointers to overlays on this function's stack, which are gone before
    // TearDown resets the renderer. They are taken out first, and one more frame runs without
    // them.
    m_renderer->algorithm()->overlays.set({});
    runFrames(1);
}

// With autofocus on, the picking layer's distance to the scene under the focus area is reported.
TEST_F(InputTest, AutofocusReportsTheDistanceToTheSceneUnderTheFocusArea)
{
    build();
    const OkrelTest::ModelFolder folder;
    const OkrelTest::GltfMesh wall{ { { -100, -100, 0 }, { 100, -100, 0 }, { 0, 100, 0 } }, {}, -1 };
    m_renderer->loadModel(folder.write("wall.gltf", OkrelTest::gltfDocument({ wall }, { { 0 } }, {}, { 0 })));
    m_camera.position.set(glm::vec3(0.0f, 0.0f, 5.0f));
    m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
    m_renderer->updateCameraView();
    m_renderer->updateCameraProjection();
    runFrames(2);
    // Its corners, where the distances are measured, inside the small window.
    m_renderer->focusArea()->size.set(glm::vec3(40.0f, 30.0f, 0.0f));
    // The search below takes the first matching report, so reports from before autofocus was
    // switched on must not be in the list.
    m_reports.clear();

    m_renderer->setProperty("auto_focus", true);
    runFrames(3);
    const auto report = std::find_if(m_reports.begin(), m_reports.end(),
                                     [](const Report &r) { return r.key == "auto_focus_distance"; });
    ASSERT_NE(report, m_reports.end());
    // The mean distance to the four corners, slightly off the axis.
    EXPECT_GT(std::any_cast<float>(report->value), 5.0f);
    // A point of the wall at distance r from the axis is sqrt(25 + r * r) from the camera: always
    // more than 5 off the axis, and 5.3 at r of about 1.76.
    EXPECT_LT(std::any_cast<float>(report->value), 5.3f);
}

// A model large enough for its picking to be built beside the window: autofocus finds nothing of it
// until then, and the distance to it once the build is done.
TEST_F(InputTest, AutofocusFindsALargeModelOnceItsPickingIsBuilt)
{
    build();
    const OkrelTest::ModelFolder folder;
    // A wall of 300 x 200 x 2 triangles at z = 0, more than the volumes build at once.
    OkrelTest::GltfMesh wall;
    constexpr int columns = 300;
    constexpr int rows = 200;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // The wall is centred on the origin, 120 x 80 units in cells of 0.4 x 0.4, so the
            // camera's axis meets it.
            const float x = -60.0f + 120.0f * float(column) / columns, y = -40.0f + 80.0f * float(row) / rows;
            const float x1 = x + 120.0f / columns, y1 = y + 80.0f / rows;
            // Each cell becomes two triangles of the same winding along its diagonal. They share
            // no vertices, so three positions make one triangle.
            wall.positions.insert(wall.positions.end(),
                                  { { x, y, 0 }, { x1, y, 0 }, { x1, y1, 0 }, { x, y, 0 }, { x1, y1, 0 }, { x, y1, 0 } });
        }
    }
    // 120000 triangles here. Below the threshold the picking would not be built in the background,
    // and the wait below would prove nothing.
    ASSERT_GE(wall.positions.size() / 3, Brisel::TriangleBoundingVolume::backgroundBuildTriangles);
    m_camera.position.set(glm::vec3(0.0f, 0.0f, 5.0f));
    m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
    // Switched on before the load, so that the frames drawn during the build already look for a
    // distance.
    m_renderer->setProperty("auto_focus", true);
    m_renderer->loadModel(folder.write("wall.gltf", OkrelTest::gltfDocument({ wall }, { { 0 } }, {}, { 0 })));
    m_renderer->updateCameraView();
    m_renderer->updateCameraProjection();
    m_renderer->focusArea()->size.set(glm::vec3(40.0f, 30.0f, 0.0f));
    ASSERT_NE(m_renderer->model(), nullptr);

    // Searches from the newest report backwards and gives no value while there is none.
    const auto distance = [this]() -> std::optional<float> {
        const auto report = std::find_if(m_reports.rbegin(), m_reports.rend(),
                                         [](const Report &r) { return r.key == "auto_focus_distance"; });
        return report == m_reports.rend() ? std::nullopt : std::optional<float>(std::any_cast<float>(report->value));
    };
    // Frames go on while the picking is built beside them; none of them may find the model yet. The
    // build may end during a frame, which may then find it.
    const bool ready = OkrelTest::waitUntil(
        [&] {
            if (tav::brisel::MeshLoader::pickingReady(*m_renderer->model()))
                return true;
            runFrames(1);
            // Asked again after the frame: if the picking is still not ready, it was not ready
            // during the frame either, so no distance may have been reported.
            if (!tav::brisel::MeshLoader::pickingReady(*m_renderer->model())) {
                EXPECT_FALSE(distance()) << "nothing of the model is found before its picking is built";
            }
            return false;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(ready) << "the model's picking was not built within 30 s";
    runFrames(3);
    ASSERT_TRUE(distance());
    EXPECT_GT(*distance(), 5.0f);
    EXPECT_LT(*distance(), 5.3f);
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
    // Each threshold is tested just below and exactly on it. The colour follows the unrounded
    // rate: 29.99 is printed as 30.0 fps yet stays red. The time is 1000 / fps, so 144 gives 6.94,
    // and a rate of 0 gives infinity, printed as "inf".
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
    // The colours run the other way here, from green for few vertices to red from 500000 on. The
    // last two counts need all 64 bits: cut to 32, 5000000000 would print as 705032704, and the
    // largest count read as signed would print as -1.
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
