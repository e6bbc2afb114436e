// The picking layer on a scene of boxes under the spatial aspect: the cursor placed on the nearest
// surface or on the convergence plane, autofocus over the focus area's corners, and the window
// extent watcher.
#include "camera_placement.h"
#include "fake_brisel_window.h"
#include "run_folder.h"

#include <renderer/brisel/brisel_window_extent_watcher.h>
#include <renderer/brisel/cursor.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/picking_application_layer.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/math_utils.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/spatial/spatial_aspect.h>
#include <Brisel/spatial/triangle_bounding_volume.h>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using tav::brisel::Cursor;
using tav::brisel::FocusArea;
using tav::brisel::PickingApplicationLayer;

const glm::vec3 Eye(0, 0, 10);

// A triangle volume that counts its ray tests: a wall of them behind everything counts the casts.
class CountingVolume : public Brisel::TriangleBoundingVolume
{
public:
    std::vector<Brisel::SpatialAspect::Hit> hitTest(const Brisel::MathUtils::Ray &ray) override
    {
        ++tests;
        return TriangleBoundingVolume::hitTest(ray);
    }
    int tests = 0;
};

class PickingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        enterRunFolder();
        program.vertexShader.set("brisel/shaders/color.vert.spv");
        program.fragmentShader.set("brisel/shaders/color.frag.spv");
        material.shaderProgram.set(&program);
        // A closed cube from -1 to 1, counter-clockwise seen from outside.
        const std::vector<glm::vec3> corners{ { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 },
                                              { -1, -1, 1 },  { 1, -1, 1 },  { 1, 1, 1 },  { -1, 1, 1 } };
        std::vector<uint8_t> bytes(corners.size() * sizeof(glm::vec3));
        std::memcpy(bytes.data(), corners.data(), bytes.size());
        cube.vertexFormat.set({ .buffers = { { .binding = 0, .stride = 12, .inputRate = 0 } },
                                .attributes = { { .location = 0, .binding = 0, .format = VelGpu::Format::R32G32B32_SFLOAT, .offset = 0 } } });
        cube.createVertexBuffers({ bytes });
        cube.createIndexBuffer({ 4, 5, 6, 4, 6, 7, 1, 0, 3, 1, 3, 2, 5, 1, 2, 5, 2, 6,
                                 0, 4, 7, 0, 7, 3, 7, 6, 2, 7, 2, 3, 0, 1, 5, 0, 5, 4 });

        spatial = static_cast<Brisel::SpatialAspect *>(engine.registerAspect(std::make_unique<Brisel::SpatialAspect>()));
        auto newRoot = std::make_unique<Brisel::Entity>();
        root = newRoot.get();
        engine.setRootEntity(std::move(newRoot));
        for (const char *name : { "FocusPlaneAndCursor", "CursorBillboard" })
            layers.addLayer(name);

        camera.lens()->setPerspectiveProjection(45.0f, 800.0f / 600.0f, 0.1f, 1000.0f);
        camera.convergenceDistance.set(8.0f);
        camera.interocularDistance.set(0.2f);
        lookAt(camera, Eye, glm::vec3(0, 0, -1));

        cursor = root->createChild<Cursor>(&layers, &window);
        cursor->camera.set(&camera);
        cursor->setPosition(glm::vec3(100.0f));
        focusArea = root->createChild<FocusArea>();
        layer = static_cast<PickingApplicationLayer *>(
                engine.addApplicationLayer(std::make_unique<PickingApplicationLayer>(spatial)));
        layer->window.set(&window);
        layer->camera.set(&camera);
        layer->cursor.set(cursor);
        layer->focusArea.set(focusArea);
        layer->focusDistanceChanged.connect([this](float distance) { emitted.push_back(distance); });
    }

    template<typename Volume = Brisel::TriangleBoundingVolume>
    Volume *addBox(const glm::vec3 &centre, const glm::vec3 &halfExtents)
    {
        auto *box = root->createChild<Brisel::Entity>();
        auto *transform = box->createComponent<Brisel::SrtTransform>();
        transform->translation.set(centre);
        transform->scale.set(halfExtents);
        auto *renderer = box->createComponent<Brisel::MeshRenderer>();
        renderer->mesh.set(&cube);
        renderer->material.set(&material);
        auto *volume = box->createComponent<Volume>();
        volume->meshRenderer.set(renderer);
        return volume;
    }

    glm::vec2 windowPointOf(const glm::vec3 &world) const
    {
        return glm::vec2(Brisel::MathUtils::project(world, camera.centerViewMatrix.get(),
                                                    camera.stereoLens()->centerProjectionMatrix.get(), glm::vec4(0, 0, 800, 600)));
    }

    // The layer brings the world bounds up to date before it casts: one frame would do. Two show
    // that the second, with nothing changed, keeps what the first found.
    void runFrames()
    {
        engine.processFrame();
        engine.processFrame();
    }

    Brisel::SpirVShaderProgram program;
    Brisel::Material material;
    Brisel::Mesh cube;
    Brisel::LayerManager layers;
    OkrelTest::FakeBriselWindow window{ 800, 600 };
    Brisel::StereoCamera camera;
    Brisel::AspectEngine engine;
    Brisel::SpatialAspect *spatial = nullptr;
    Brisel::Entity *root = nullptr;
    Cursor *cursor = nullptr;
    FocusArea *focusArea = nullptr;
    PickingApplicationLayer *layer = nullptr;
    std::vector<float> emitted;
};

void expectNear(const glm::vec3 &actual, const glm::vec3 &expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(PickingTest, TheCursorLiesOnTheNearerOfTwoOverlappingSurfaces)
{
    // The far box is tracked first; the near one, up and to the right, covers part of it.
    addBox(glm::vec3(0, 0, -2), glm::vec3(4.0f));
    addBox(glm::vec3(1.5f, 1.0f, 4.0f), glm::vec3(0.5f));
    const glm::vec3 onNearFace(1.6f, 1.2f, 4.5f);
    window.setCursorPosition(windowPointOf(onNearFace));
    runFrames();
    expectNear(cursor->position(), onNearFace, 1e-3f);
    // Placed through setPosition, so scaled for its distance.
    const float expectedScale = static_cast<float>(
            std::tan(0.5 * 45.0 * 0.017453292 / 600.0 * 20.0) * double(glm::length(onNearFace - Eye)));
    EXPECT_NEAR(cursor->cursorTransform()->scale.get().x, expectedScale, 1e-5f);

    // Just below the near box the ray reaches the far one.
    const glm::vec3 onFarFace(1.6f, 0.0f, 2.0f);
    window.setCursorPosition(windowPointOf(onFarFace));
    engine.processFrame();
    expectNear(cursor->position(), onFarFace, 1e-3f);
}

TEST_F(PickingTest, OverBackgroundTheCursorLiesOnTheConvergencePlaneUnderTheMouse)
{
    addBox(glm::vec3(0, 0, -12), glm::vec3(1.0f));
    lookAt(camera, glm::vec3(1, 2, 3), glm::vec3(0, 0, -10));
    for (const glm::vec2 mouse : { glm::vec2(700, 100), glm::vec2(50, 550), glm::vec2(20, 30) }) {
        window.setCursorPosition(mouse);
        runFrames();
        const glm::vec3 position = cursor->position();
        const glm::vec2 back = windowPointOf(position);
        EXPECT_NEAR(back.x, mouse.x, 0.01f);
        EXPECT_NEAR(back.y, mouse.y, 0.01f);
        EXPECT_NEAR(glm::dot(position - camera.position.get(), camera.viewDirection.get()), 8.0f, 1e-3f);
    }
}

TEST_F(PickingTest, ALockedCursorStaysWhereItIs)
{
    addBox(glm::vec3(0, 0, -2), glm::vec3(4.0f));
    window.setCursorPosition({ 400, 300 });
    runFrames();
    expectNear(cursor->position(), glm::vec3(0, 0, 2), 1e-3f);
    const glm::vec3 scale = cursor->cursorTransform()->scale.get();
    cursor->locked.set(true);
    window.setCursorPosition({ 100, 100 });
    runFrames();
    expectNear(cursor->position(), glm::vec3(0, 0, 2), 1e-3f);
    EXPECT_EQ(cursor->cursorTransform()->scale.get(), scale);
}

TEST_F(PickingTest, AutofocusAnnouncesTheMeanDistanceUnderTheFocusAreasCorners)
{
    struct Case {
        std::string name;
        std::map<int, float> distances; // corner (top left, top right, bottom left, bottom right) to distance
        std::optional<float> expected;
    };
    const std::vector<Case> cases{
        { "two corners on surfaces, two on background", { { 0, 2.0f }, { 1, 3.0f } }, 2.5f },
        { "rounded to three decimals", { { 2, 1.23456f } }, 1.235f },
        { "every corner on a surface", { { 0, 1.5f }, { 1, 2.5f }, { 2, 3.5f }, { 3, 4.5f } }, 3.0f },
        { "no corner on a surface emits nothing", {}, std::nullopt },
    };
    const glm::vec3 centre(400, 300, 0), extent(200, 100, 0);
    const std::vector<glm::vec2> corners{ { 300, 250 }, { 500, 250 }, { 300, 350 }, { 500, 350 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        emitted.clear();
        // A fresh scene per case.
        engine.setRootEntity(std::make_unique<Brisel::Entity>());
        root = engine.rootEntity();
        cursor = nullptr;
        layer->cursor.set(nullptr);
        focusArea = root->createChild<FocusArea>();
        layer->focusArea.set(focusArea);
        focusArea->position.set(centre);
        focusArea->size.set(extent);
        layer->autoFocus.set(true);
        const glm::mat4 inverse = glm::inverse(camera.stereoLens()->centerProjectionMatrix.get() * camera.centerViewMatrix.get());
        for (const auto &[corner, distance] : c.distances) {
            const glm::vec2 point = corners[size_t(corner)];
            const glm::vec4 far = inverse * glm::vec4(point.x / 400.0f - 1.0f, point.y / 300.0f - 1.0f, 1.0f, 1.0f);
            const glm::vec3 direction = glm::normalize(glm::vec3(far) / far.w - Eye);
            // A small box whose front face passes through the point at that distance along the ray.
            const glm::vec3 hit = Eye + direction * distance;
            addBox(hit - glm::vec3(0, 0, 0.02f), glm::vec3(0.02f));
        }
        runFrames();
        if (c.expected) {
            ASSERT_EQ(emitted.size(), 1u) << "one announcement per frame from the second on";
            EXPECT_EQ(emitted.front(), *c.expected);
        } else {
            EXPECT_TRUE(emitted.empty());
        }
    }
}

// Nothing moves in the scene: the same measure, or one that differs by less than moves the eyes'
// pictures a quarter pixel against each other, is not announced again, so that it asks for no frame.
// With the eye distance 0.2 and 300 pixels for half the 45 degree view, a wall 50 units from the eye
// moved by 0.5 shifts them by 0.03 pixels; moved to 20 units, by 4.3.
TEST_F(PickingTest, AutofocusSettlesAnnouncingOnlyChangesThatShowOnScreen)
{
    auto *wall = addBox(glm::vec3(0, 0, Eye.z - 51.0f), glm::vec3(200, 200, 1));
    auto *wallTransform = wall->entity.get()->component<Brisel::SrtTransform>();
    layer->cursor.set(nullptr);
    focusArea->position.set(glm::vec3(400, 300, 0));
    runFrames(); // the wall's world bounds, before anything is measured
    layer->autoFocus.set(true);
    const auto frameAtWallDistance = [&](float distance) {
        wallTransform->translation.set(glm::vec3(0, 0, Eye.z - distance - 1.0f));
        emitted.clear();
        runFrames();
        return emitted;
    };
    // The corners' rays slant by 50 pixels each way: their hits lie 0.5 % further than the wall.
    const auto nearly = [](float distance) { return testing::FloatNear(distance, 0.01f * distance); };
    EXPECT_THAT(frameAtWallDistance(50.0f), testing::ElementsAre(nearly(50.0f)));
    EXPECT_THAT(frameAtWallDistance(50.0f), testing::IsEmpty()) << "the same measure";
    EXPECT_THAT(frameAtWallDistance(50.5f), testing::IsEmpty()) << "a change that shows nowhere";
    EXPECT_THAT(frameAtWallDistance(20.0f), testing::ElementsAre(nearly(20.0f)));
    EXPECT_THAT(frameAtWallDistance(20.0f), testing::IsEmpty());

    // Turned off and on, the first measure is announced: the focus may have been set by hand.
    layer->autoFocus.set(false);
    EXPECT_THAT(frameAtWallDistance(20.0f), testing::IsEmpty());
    layer->autoFocus.set(true);
    EXPECT_THAT(frameAtWallDistance(20.0f), testing::ElementsAre(nearly(20.0f)));
}

// As in the program, an announcement moves the camera's convergence plane; a convergence set from
// elsewhere (a new model of the same shape placed in front of the camera, the user's setting) is
// not left standing because the measure has not changed since it was last announced.
TEST_F(PickingTest, AutofocusAnnouncesAnUnchangedMeasureAgainOnceTheFocusWasSetElsewhere)
{
    addBox(glm::vec3(0, 0, Eye.z - 31.0f), glm::vec3(200, 200, 1));
    layer->cursor.set(nullptr);
    focusArea->position.set(glm::vec3(400, 300, 0));
    layer->focusDistanceChanged.connect([this](float distance) { camera.convergenceDistance.set(distance); });
    runFrames();
    layer->autoFocus.set(true);
    const auto frame = [&] {
        emitted.clear();
        runFrames();
        return emitted;
    };
    const auto nearly = [](float distance) { return testing::FloatNear(distance, 0.01f * distance); };
    EXPECT_THAT(frame(), testing::ElementsAre(nearly(30.0f)));
    EXPECT_THAT(frame(), testing::IsEmpty()) << "its own announcement moved the convergence";
    camera.convergenceDistance.set(36.0f);
    const std::vector<float> again = frame();
    ASSERT_THAT(again, testing::ElementsAre(nearly(30.0f)));
    EXPECT_FLOAT_EQ(camera.convergenceDistance.get(), again.front());
    EXPECT_THAT(frame(), testing::IsEmpty());
}

// As in the program, each announcement becomes the camera's convergence distance. Far from the
// origin the rounding of a view aimed at the convergence point moves the focus area's corners by a
// fraction of a pixel from one convergence distance to the next: a corner on the very edge of a
// near wall may then hit it at one announced distance and miss it at the other, and back, for
// ever. The measure depends on the camera's pose alone, so every one of these corners settles at
// its first announcement.
TEST_F(PickingTest, AutofocusSettlesWithACornerOnTheEdgeOfASurface)
{
    layer->cursor.set(nullptr);
    focusArea->position.set(glm::vec3(400, 300, 0));
    focusArea->size.set(glm::vec3(100, 100, 0));
    layer->focusDistanceChanged.connect([this](float distance) { camera.convergenceDistance.set(distance); });
    // Looking along -z from far out, a far wall 3 units away and a near one a unit away on the
    // right, whose left edge runs past the focus area's left corners (an eighth of the way from the
    // middle to the left border). The right corners are on the near wall: with the left ones there
    // too the mean is about 1 unit, with them on the far wall about 2. Near and far planes close
    // about the walls keep the depths, and so the casts, precise enough at that distance.
    const glm::vec3 eye(100000.0f, 100000.0f, 100000.0f);
    camera.lens()->setPerspectiveProjection(45.0f, 800.0f / 600.0f, 0.5f, 10.0f);
    const float nearEdge = eye.x - 0.125f * std::tan(glm::radians(22.5f)) * (800.0f / 600.0f);
    addBox(glm::vec3(eye.x, eye.y, eye.z - 4.0f), glm::vec3(10.0f, 10.0f, 1.0f));
    addBox(glm::vec3(nearEdge + 1.0f, eye.y, eye.z - 2.0f), glm::vec3(1.0f, 10.0f, 1.0f));
    runFrames();

    std::vector<int> unsettled;
    // The view turns by a seventh of a pixel from one case to the next, across the edge; aimed at a
    // point far away, so that the turn is not lost to the rounding of the point.
    for (int step = -30; step <= 30; ++step) {
        SCOPED_TRACE(testing::Message() << "view turned " << step << " steps");
        lookAt(camera, eye, eye + glm::vec3(float(step) * 2.0f, 0.0f, -10000.0f));
        camera.convergenceDistance.set(10.0f);
        layer->autoFocus.set(false);
        layer->autoFocus.set(true);
        emitted.clear();
        for (int frame = 0; frame < 12; ++frame)
            engine.processFrame();
        ASSERT_FALSE(emitted.empty());
        EXPECT_THAT(emitted.front(), testing::AllOf(testing::Gt(0.99f), testing::Lt(2.05f)));
        if (emitted.size() != 1)
            unsettled.push_back(step);
    }
    EXPECT_THAT(unsettled, testing::IsEmpty()) << "views that announced more than once, by their step";
}

TEST_F(PickingTest, AFrameCastsAtMostFiveRays)
{
    auto *wall = addBox<CountingVolume>(glm::vec3(0, 0, -40), glm::vec3(200, 200, 1));
    focusArea->position.set(glm::vec3(400, 300, 0));
    window.setCursorPosition({ 410, 290 });
    struct Case {
        bool autoFocus;
        bool withCursor;
        int casts;
    };
    engine.processFrame();
    for (const Case &c : { Case{ true, true, 5 }, Case{ false, true, 1 }, Case{ true, false, 4 }, Case{ false, false, 0 } }) {
        layer->autoFocus.set(c.autoFocus);
        layer->cursor.set(c.withCursor ? cursor : nullptr);
        wall->tests = 0;
        emitted.clear();
        engine.processFrame();
        EXPECT_EQ(wall->tests, c.casts) << "autofocus " << c.autoFocus << " cursor " << c.withCursor;
        EXPECT_EQ(emitted.size(), c.autoFocus ? 1u : 0u);
    }
}

TEST_F(PickingTest, WithoutWindowCameraOrWindowAreaNothingHappens)
{
    auto *wall = addBox<CountingVolume>(glm::vec3(0, 0, -40), glm::vec3(200, 200, 1));
    layer->autoFocus.set(true);
    window.setCursorPosition({ 400, 300 });
    // The frame with everything in place picks the wall and focuses on it.
    engine.processFrame();
    ASSERT_EQ(emitted.size(), 1u);
    emitted.clear();
    const glm::vec3 before = cursor->position();
    const glm::vec3 scaleBefore = cursor->cursorTransform()->scale.get();
    for (const std::string missing : { "window", "camera", "area" }) {
        SCOPED_TRACE(missing);
        layer->window.set(missing == "window" ? nullptr : &window);
        layer->camera.set(missing == "camera" ? nullptr : &camera);
        // A minimised window reports no area: nothing to cast through or unproject against.
        window.setSize(missing == "area" ? 0 : 800, missing == "area" ? 0 : 600);
        wall->tests = 0;
        engine.processFrame();
        EXPECT_EQ(wall->tests, 0);
        EXPECT_TRUE(emitted.empty());
        EXPECT_EQ(cursor->position(), before);
        EXPECT_EQ(cursor->cursorTransform()->scale.get(), scaleBefore);
    }
}

TEST_F(PickingTest, ACameraWithoutUsableMatricesLeavesTheCursorWhereItIs)
{
    // A camera still at its default pose has no view direction: its matrices are not finite, every
    // cast misses and the convergence plane has no point under the mouse.
    Brisel::StereoCamera unplaced;
    unplaced.convergenceDistance.set(3.0f);
    layer->camera.set(&unplaced);
    cursor->camera.set(&unplaced);
    window.setCursorPosition({ 400, 300 });
    const glm::vec3 before = cursor->position();
    runFrames();
    EXPECT_EQ(cursor->position(), before);
    layer->camera.set(nullptr);
    cursor->camera.set(nullptr);
}

TEST(BriselWindowExtentWatcherTest, ReportsTheWindowSizeWithScaleFactorOne)
{
    OkrelTest::FakeBriselWindow window(1280, 720);
    window.setDevicePixelRatio(2.0f);
    tav::brisel::BriselWindowExtentWatcher watcher(&window);
    EXPECT_EQ(watcher.width(), 1280u);
    EXPECT_EQ(watcher.height(), 720u);
    EXPECT_EQ(watcher.scaleFactor(), 1.0f);
    window.setSize(0, 0);
    EXPECT_EQ(watcher.width(), 0u);
    EXPECT_EQ(watcher.height(), 0u);
}

} // namespace
} // namespace TavTest
