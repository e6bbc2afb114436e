// The focus area's hover and drag machine, and its outline built on the convergence plane.
#include "camera_placement.h"
#include "fake_brisel_window.h"
#include "run_folder.h"

#include <renderer/brisel/focus_area.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/math_utils.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>
#include <VelGui/input_events.h>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using tav::brisel::FocusArea;

// Hide and Show go through the area's show property instead of a mouse event, so a sequence can
// change visibility in the middle of a hover or a drag.
enum class Action { Move, Press, Release, Hide, Show };

// One row of a script: what is done to the area, then the state expected straight after it. The
// fields are filled by position, so Hide and Show rows still write 0, 0 for the mouse although
// apply() does not read it.
struct Step {
    Action action;
    int x = 0;
    int y = 0;
    int hoverZone;
    int dragMode;
    glm::vec2 position;
    glm::vec2 size;
};

// The size is the one before the first step; the starting centre is shared by all sequences and
// set by the test.
struct Sequence {
    std::string name;
    glm::vec2 size;
    std::vector<Step> steps;
};

// Calls the handlers directly, with no event loop between, so the area's state can be read as soon
// as this returns. Press and release positions are narrowed to int16_t, so a step's coordinates
// must stay within that range.
void apply(FocusArea &area, const Step &step)
{
    switch (step.action) {
    case Action::Move:
        area.mouseMoveEvent(VelGui::MouseMoveEvent(0, 1, step.x, step.y));
        break;
    case Action::Press:
        area.mousePressEvent(VelGui::MousePressEvent(0, 1, 1, int16_t(step.x), int16_t(step.y)));
        break;
    case Action::Release:
        area.mouseReleaseEvent(VelGui::MouseReleaseEvent(0, 1, 0, int16_t(step.x), int16_t(step.y)));
        break;
    case Action::Hide:
        area.show.set(false);
        break;
    case Action::Show:
        area.show.set(true);
        break;
    }
}

// Every sequence starts idle, centred at (500, 400), with the given size; without a window the
// events' own positions are the mouse.
TEST(FocusAreaMachineTest, HoverAndDragFollowTheMouse)
{
    enterRunFolder();
    constexpr int None = FocusArea::NoHandle, Move = FocusArea::MoveHandle, Resize = FocusArea::ResizeHandle;
    constexpr int Idle = FocusArea::Idle, Moving = FocusArea::Moving, Resizing = FocusArea::Resizing;
    const glm::vec2 centre(500, 400), square(100, 100);
    // Steps build on the ones before them. In the 30 pixel area the corner is (515, 415) and the
    // drawn diagonal runs from (515, 409) to (509, 415), the line x + y = 924: (513, 413) sums to
    // 926 and resizes, although it is also within 20 pixels of the centre, while (508, 408) sums
    // to 916 and moves. In the moving sequence the press at (510, 405) is (10, 5) off the centre,
    // so the mouse at (610, 305) puts the centre at (600, 300).
    const std::vector<Sequence> sequences{
        { "15 pixels from the centre hovers the move handle, 25 pixels nothing",
          square,
          { { Action::Move, 515, 400, Move, Idle, centre, square },
            { Action::Move, 525, 400, None, Idle, centre, square },
            { Action::Move, 500, 385, Move, Idle, centre, square } } },
        { "the corner triangle is tested first",
          { 30, 30 },
          { { Action::Move, 513, 413, Resize, Idle, centre, { 30, 30 } },
            { Action::Move, 508, 408, Move, Idle, centre, { 30, 30 } } } },
        { "a press elsewhere starts nothing",
          square,
          { { Action::Move, 700, 700, None, Idle, centre, square },
            { Action::Press, 700, 700, None, Idle, centre, square },
            { Action::Move, 720, 720, None, Idle, centre, square } } },
        { "moving keeps the grab offset until the release",
          square,
          { { Action::Move, 510, 405, Move, Idle, centre, square },
            { Action::Press, 510, 405, Move, Moving, centre, square },
            { Action::Move, 610, 305, Move, Moving, { 600, 300 }, square },
            { Action::Move, 700, 500, Move, Moving, { 690, 495 }, square },
            { Action::Release, 700, 500, Move, Idle, { 690, 495 }, square },
            { Action::Move, 0, 0, None, Idle, { 690, 495 }, square } } },
        { "resizing scales about the fixed centre and stops at 50 pixels",
          square,
          { { Action::Move, 548, 448, Resize, Idle, centre, square },
            { Action::Press, 548, 448, Resize, Resizing, centre, square },
            { Action::Move, 572, 472, Resize, Resizing, centre, { 150, 150 } },
            { Action::Move, 524, 424, Resize, Resizing, centre, { 50, 50 } },
            { Action::Move, 512, 412, Resize, Resizing, centre, { 50, 50 } },
            { Action::Release, 512, 412, Resize, Idle, centre, { 50, 50 } } } },
        { "each side stops at 50 pixels on its own",
          { 200, 100 },
          { { Action::Move, 596, 447, Resize, Idle, centre, { 200, 100 } },
            { Action::Press, 596, 447, Resize, Resizing, centre, { 200, 100 } },
            // 41 pixels from the centre against 106.887 at the press.
            { Action::Move, 540, 409, Resize, Resizing, centre, { 76.716f, 50 } } } },
        { "hiding ends the hover and a hidden area cannot be grabbed",
          square,
          { { Action::Move, 505, 400, Move, Idle, centre, square },
            { Action::Hide, 0, 0, None, Idle, centre, square },
            { Action::Move, 505, 401, None, Idle, centre, square },
            { Action::Press, 505, 401, None, Idle, centre, square },
            { Action::Move, 600, 600, None, Idle, centre, square },
            { Action::Show, 0, 0, None, Idle, centre, square },
            { Action::Move, 505, 401, Move, Idle, centre, square } } },
        { "a drag under way goes on while hidden and its release ends the hover",
          square,
          { { Action::Move, 505, 400, Move, Idle, centre, square },
            { Action::Press, 505, 400, Move, Moving, centre, square },
            { Action::Hide, 0, 0, Move, Moving, centre, square },
            { Action::Move, 605, 420, Move, Moving, { 600, 420 }, square },
            { Action::Release, 605, 420, None, Idle, { 600, 420 }, square },
            { Action::Move, 600, 420, None, Idle, { 600, 420 }, square } } },
    };
    for (const Sequence &sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // A new area for each sequence, so that no hover, grab or size is left over from the one
        // before.
        FocusArea area;
        area.position.set(glm::vec3(centre, 0.0f));
        area.size.set(glm::vec3(sequence.size, 0.0f));
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step &step = sequence.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            // A failed check does not end the sequence. Later steps then start from a wrong state,
            // so the first failing step in the output is the one to look at.
            apply(area, step);
            EXPECT_EQ(area.hoverZone(), step.hoverZone);
            EXPECT_EQ(area.dragMode(), step.dragMode);
            EXPECT_NEAR(area.position.get().x, step.position.x, 1e-3f);
            EXPECT_NEAR(area.position.get().y, step.position.y, 1e-3f);
            EXPECT_EQ(area.position.get().z, 0.0f);
            // The size at the press is multiplied by the mouse's distance from the centre over its
            // distance at the press, then each side is limited. For 100 x 100 pressed 48 pixels
            // out on both axes, 72 / 48 gives 150, 24 / 48 gives 50 (not 75, as it would from the
            // 150 before) and 12 / 48 gives 25, raised to 50. For 200 x 100, 41 / 106.887 gives
            // 76.716 and 38.358, of which only the second is raised.
            EXPECT_NEAR(area.size.get().x, step.size.x, 1e-3f);
            EXPECT_NEAR(area.size.get().y, step.size.y, 1e-3f);
        }
    }
}

// Must match the byte layout of the area's vertex buffer, since vertices() copies raw bytes into
// it: position at offset 0, colour at 12, 24 bytes in all.
struct LineVertex {
    glm::vec3 position;
    glm::vec3 color;
};

// Joins a real stereo camera and a fake window to one area. Most tests then change a property and
// read the vertex buffer at once, so they also check that the change alone rebuilds the lines.
class FocusAreaGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        enterRunFolder();
        camera.lens()->aspectRatio.set(1920.0f / 1080.0f);
        camera.lens()->verticalFieldOfView.set(40.0f);
        // expectOnTheConvergencePlane() has this 7 written into it; a test that sets another
        // distance has to check the depth itself.
        camera.convergenceDistance.set(7.0f);
        camera.interocularDistance.set(0.3f);
        lookAt(camera, glm::vec3(1, 2, 8), glm::vec3(0, 0.5f, 0));
        // Attached after the camera has its lens, distances and place, so the lines are first
        // built from the final values.
        area.camera.set(&camera);
        area.window.set(&window);
    }

    // The count is rounded down to whole vertices, so a buffer of the wrong length shows up as a
    // wrong count or in the test of its size.
    std::vector<LineVertex> vertices() const
    {
        const std::vector<uint8_t> &bytes = area.vertexBuffer()->data.get();
        std::vector<LineVertex> result(bytes.size() / sizeof(LineVertex));
        std::memcpy(result.data(), bytes.data(), result.size() * sizeof(LineVertex));
        return result;
    }

    // The window points of the outline, the move cross and the resize diagonal, in vertex order.
    std::array<glm::vec2, 14> expectedPoints() const
    {
        // Window y grows downwards, so t is the smaller y. For the 100 pixel square at (960, 540)
        // the sides are at 910, 1010, 490 and 590, and the diagonal runs from (1010, 570) to (990,
        // 590). Indices 0 to 7 are the outline, 8 to 11 the cross, 12 and 13 the diagonal; the
        // colour test relies on this order.
        const glm::vec3 p = area.position.get(), s = area.size.get();
        const float l = p.x - 0.5f * s.x, r = p.x + 0.5f * s.x, t = p.y - 0.5f * s.y, b = p.y + 0.5f * s.y;
        return { { { l, b }, { l, t }, { l, t }, { r, t }, { r, t }, { r, b }, { r, b }, { l, b },
                   { p.x, p.y + 20 }, { p.x, p.y - 20 }, { p.x - 20, p.y }, { p.x + 20, p.y },
                   { p.x + 0.5f * s.x, p.y + 0.3f * s.y }, { p.x + 0.3f * s.x, p.y + 0.5f * s.y } } };
    }

    // Checks the lines by the way back: each built world position is projected to the window and
    // must land on the pixel it was made from. Pixels alone would not fix the depth, as every
    // point along a ray gives the same one, so the distance along the view direction is checked
    // too.
    void expectOnTheConvergencePlane()
    {
        const std::vector<LineVertex> built = vertices();
        // Guards the indexing of the 14 expected points below; it leaves only this helper, and the
        // calling test goes on.
        ASSERT_EQ(built.size(), 14u);
        const std::array<glm::vec2, 14> points = expectedPoints();
        const glm::vec4 viewport(0, 0, float(window.width()), float(window.height()));
        for (size_t i = 0; i < built.size(); ++i) {
            SCOPED_TRACE("vertex " + std::to_string(i));
            // The centre view and projection are used, not those of an eye: with an interocular
            // distance of 0.3 the eyes see from other places.
            const glm::vec3 back = Brisel::MathUtils::project(built[i].position, camera.centerViewMatrix.get(),
                                                              camera.stereoLens()->centerProjectionMatrix.get(), viewport);
            EXPECT_NEAR(back.x, points[i].x, 0.01f);
            EXPECT_NEAR(back.y, points[i].y, 0.01f);
            // The plane seen with zero parallax: the convergence distance along the view direction.
            EXPECT_NEAR(glm::dot(built[i].position - camera.position.get(), camera.viewDirection.get()), 7.0f, 1e-3f);
        }
    }

    // The order matters: members are destroyed in reverse, so the area goes before the camera and
    // the window it points to.
    Brisel::StereoCamera camera;
    OkrelTest::FakeBriselWindow window{ 1920, 1080 };
    FocusArea area;
};

TEST_F(FocusAreaGeometryTest, DrawsSevenLinesThroughTheFocusAreaPairWithoutPicking)
{
    Brisel::MeshRenderer *renderer = area.meshRenderer();
    EXPECT_FALSE(renderer->geometryParsingEnabled.get());
    // A line list takes vertices in pairs, which is why the corners of the outline appear twice:
    // 14 vertices make 7 separate lines.
    EXPECT_EQ(renderer->renderStates.get().primitiveRasterizerState().topology.get(), VelGpu::PrimitiveTopology::LineList);
    EXPECT_EQ(renderer->mesh.get(), area.mesh());
    EXPECT_EQ(area.mesh()->objectName, "FocusArea");
    // 14 vertices of 24 bytes.
    EXPECT_EQ(area.vertexBuffer()->size.get(), 336u);
    const VelGpu::VertexOptions &format = area.mesh()->vertexFormat.get();
    ASSERT_EQ(format.buffers.size(), 1u);
    EXPECT_EQ(format.buffers[0].stride, 24u);
    ASSERT_EQ(format.attributes.size(), 2u);
    EXPECT_EQ(format.attributes[1].location, 1u);
    EXPECT_EQ(format.attributes[1].offset, 12u);
    auto *program = dynamic_cast<Brisel::SpirVShaderProgram *>(renderer->material.get()->shaderProgram.get());
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->vertexShader.get(), "brisel/shaders/focus_area.vert.spv");
    EXPECT_EQ(program->fragmentShader.get(), "brisel/shaders/focus_area.frag.spv");

    // Hiding takes the mesh off the renderer, but the area keeps it, so showing can put the same
    // one back.
    area.show.set(false);
    EXPECT_EQ(renderer->mesh.get(), nullptr);
    area.show.set(true);
    EXPECT_EQ(renderer->mesh.get(), area.mesh());
}

TEST_F(FocusAreaGeometryTest, TheFirstUpdateCentresAHundredPixelSquareOnTheConvergencePlane)
{
    // Nothing has set a position or size so far: the centre is half of 1920 x 1080 and the size is
    // the area's own default.
    EXPECT_EQ(area.position.get(), glm::vec3(960, 540, 0));
    EXPECT_EQ(area.size.get(), glm::vec3(100, 100, 0));
    EXPECT_EQ(area.viewportSize(), glm::ivec2(1920, 1080));
    expectOnTheConvergencePlane();
    // Every line white while no handle is hovered.
    for (const LineVertex &vertex : vertices())
        EXPECT_EQ(vertex.color, glm::vec3(1.0f));

    // The outline follows the convergence distance and the camera.
    camera.convergenceDistance.set(4.0f);
    // One vertex is enough for the depth here, and no update is asked for between the change and
    // the read.
    lookAt(camera, glm::vec3(-1, 0, 6), glm::vec3(0, 0, 0));
    const std::vector<LineVertex> built = vertices();
    EXPECT_NEAR(glm::dot(built[0].position - camera.position.get(), camera.viewDirection.get()), 4.0f, 1e-3f);
}

// The mouse positions are for the square at (960, 540): (965, 540) is 5 pixels from the centre,
// (1008, 588) lies between the diagonal and the corner (1010, 590), and (700, 100) is outside.
// Zones 0, 1 and 2 are the move handle, the resize handle and none.
TEST_F(FocusAreaGeometryTest, TheHandleColoursFollowTheHoverZone)
{
    const glm::vec3 red(1, 0, 0), white(1.0f);
    struct Case {
        glm::vec2 mouse;
        int zone;
    };
    // The window's cursor position is the mouse, whatever the event carries.
    for (const Case &c : { Case{ { 965, 540 }, 0 }, Case{ { 1008, 588 }, 1 }, Case{ { 700, 100 }, 2 } }) {
        window.setCursorPosition(c.mouse);
        area.mouseMoveEvent(VelGui::MouseMoveEvent(0, 0, 0, 0));
        ASSERT_EQ(area.hoverZone(), c.zone);
        const std::vector<LineVertex> built = vertices();
        for (size_t i = 0; i < built.size(); ++i) {
            // The outline, indices 0 to 7, belongs to neither handle and so stays white in every
            // zone.
            const bool moveHandle = i >= 8 && i < 12, resizeHandle = i >= 12;
            const bool lit = (moveHandle && c.zone == 0) || (resizeHandle && c.zone == 1);
            EXPECT_EQ(built[i].color, lit ? red : white) << "vertex " << i << " zone " << c.zone;
        }
    }
}

TEST_F(FocusAreaGeometryTest, AResizedWindowRecentresTheAreaAndKeepsItsSize)
{
    // Both differ from the defaults, so the checks can tell a kept size from a reset one and a
    // recentred position from an untouched one.
    area.size.set(glm::vec3(300, 200, 0));
    area.position.set(glm::vec3(200, 150, 0));
    window.setSize(1280, 800);
    camera.lens()->aspectRatio.set(1280.0f / 800.0f);
    EXPECT_EQ(area.position.get(), glm::vec3(640, 400, 0));
    EXPECT_EQ(area.size.get(), glm::vec3(300, 200, 0));
    expectOnTheConvergencePlane();

    // Minimised: nothing is built and the stored size stays, so no infinity or NaN reaches the lines.
    const std::vector<uint8_t> before = area.vertexBuffer()->data.get();
    // The distance changes while the window has no size, so the kept buffer is out of date and the
    // 5.0 checked at the end can only come from a new build.
    window.setSize(0, 0);
    camera.convergenceDistance.set(5.0f);
    area.updateGeometry();
    EXPECT_EQ(area.vertexBuffer()->data.get(), before);
    // The last size that was not empty is remembered, not 0 x 0.
    EXPECT_EQ(area.viewportSize(), glm::ivec2(1280, 800));
    // Restored to the same size, the area is where it was and built anew.
    window.setSize(1280, 800);
    area.updateGeometry();
    EXPECT_EQ(area.position.get(), glm::vec3(640, 400, 0));
    for (const LineVertex &vertex : vertices())
        EXPECT_NEAR(glm::dot(vertex.position - camera.position.get(), camera.viewDirection.get()), 5.0f, 1e-3f);
}

TEST_F(FocusAreaGeometryTest, WithoutCameraNothingIsBuiltAndACameraGoneIsNotCalled)
{
    // Held by pointer so that it can be destroyed while the area still lives.
    auto other = std::make_unique<Brisel::StereoCamera>();
    area.camera.set(other.get());
    area.camera.set(nullptr);
    // Taken after the camera is removed. The window is still set, so it is the lack of a camera
    // that must stop the move below from rebuilding.
    const std::vector<uint8_t> before = area.vertexBuffer()->data.get();
    area.position.set(glm::vec3(10, 10, 0));
    EXPECT_EQ(area.vertexBuffer()->data.get(), before);
    // The replaced camera changes and goes without reaching the area.
    other->convergenceDistance.set(3.0f);
    other.reset();
    // An area destroyed before its camera leaves the camera's signals callable.
    auto *leaving = new FocusArea;
    // Shares the fixture's camera. A connection left behind by the delete would make the next
    // change of distance call into freed memory.
    leaving->camera.set(&camera);
    delete leaving;
    camera.convergenceDistance.set(2.0f);
}

} // namespace
} // namespace TavTest
