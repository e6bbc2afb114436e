// The application renderer's scene after createAspects: its layers, entities, bindings, algorithm
// and engine, drawn on lavapipe into an Xvfb window's swapchain, warning of nothing; a window
// without a device, and a build that fails part-way; the top view's orientation; cameras that never
// produce NaN.
#include "brisel_renderer_fixture.h"
#include "model_files.h"

#include <fake_brisel_window.h>
#include <log_capture.h>
#include <vulkan_fault_layer.h>

#include <renderer/brisel/cursor.h>
#include <renderer/brisel/focus_area.h>
#include <renderer/brisel/focus_plane_preview.h>
#include <renderer/brisel/frustum.h>
#include <renderer/brisel/picking_application_layer.h>
#include <renderer/brisel/stereo_image.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/render_aspect.h>

#include <VelBindings/property.h>
#include <VelGpu/surface.h>

#include <vulkan/vulkan_core.h>

#include <glm/geometric.hpp>

#include <stb_image_write.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace TavTest {
namespace {

using Brisel::RenderTargetRef;
using tav::brisel::BriselRenderer;
using tav::brisel::StereoRenderAlgorithm;

bool isFinite(const glm::mat4 &m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

using SceneTest = BriselRendererTest;

TEST_F(SceneTest, CreateAspectsBuildsTheLayersTheEntitiesAndTheirBindings)
{
    build();
    BriselRenderer &renderer = *m_renderer;

    EXPECT_EQ(renderer.layerManager()->layerNames(),
              (std::vector<std::string>{ "Alpha", "Opaque", "StereoImage", "StereoVideo", "FocusArea", "Frustums",
                                         "Skybox", "FocusPlaneAndCursor", "CursorBillboard", "Wireframe" }));
    EXPECT_EQ(renderer.layerManager()->parent(), &renderer.aspectEngine());

    Brisel::Entity *root = renderer.rootEntity();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(renderer.aspectEngine().rootEntity(), root);
    EXPECT_EQ(root->objectName, "Root Entity");
    const std::vector<Brisel::Entity *> expectedChildren{
        renderer.mainCamera,  renderer.topViewStereoCamera, renderer.topViewCamera, renderer.cursor(),
        renderer.stereoImage(), renderer.frustumRect(),     renderer.leftFrustum(), renderer.rightFrustum(),
        renderer.focusArea(), renderer.focusPlanePreview()
    };
    std::vector<Brisel::Entity *> children;
    for (Brisel::Entity *child : root->children())
        children.push_back(child);
    EXPECT_EQ(children, expectedChildren);
    for (Brisel::Entity *child : expectedChildren)
        EXPECT_NE(child, nullptr);

    const std::vector<Brisel::Light *> lights = root->components<Brisel::Light>();
    ASSERT_EQ(lights.size(), 4u);
    const glm::vec3 directions[] = { { 1, -1, 1 }, { -1, -1, -1 }, { 1, 1, -1 }, { -1, 1, 1 } };
    for (size_t i = 0; i < lights.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lights[i]->type.get(), Brisel::Light::Type{ 1 });
        EXPECT_EQ(lights[i]->color.get(), glm::vec4(1.0f));
        EXPECT_LT(glm::length(lights[i]->direction.get() - glm::normalize(directions[i])), 1e-6f);
        EXPECT_EQ(lights[i]->parameter2.get(), 0.5f);
        EXPECT_EQ(lights[i]->intensity.get(), 0.5f);
        EXPECT_THROW(lights[i]->intensity.set(1.0f), VelBindings::ReadOnlyProperty);
    }
    renderer.lightIntensity.set(0.8f);
    for (Brisel::Light *light : lights)
        EXPECT_EQ(light->intensity.get(), 0.8f);

    const auto mask = [&](const char *name) { return renderer.layerManager()->layerMask({ name }); };
    EXPECT_EQ(renderer.cursor()->type.get(), tav::CursorType::Ball);
    EXPECT_EQ(renderer.cursor()->camera.get(), renderer.mainCamera);

    EXPECT_EQ(renderer.stereoImage()->layerMask.get(), mask("StereoImage"));
    EXPECT_FALSE(renderer.stereoImage()->flipped.get());
    m_camera.flipped.set(true);
    EXPECT_TRUE(renderer.stereoImage()->flipped.get());
    EXPECT_THROW(renderer.stereoImage()->flipped.set(false), VelBindings::ReadOnlyProperty);

    EXPECT_EQ(renderer.frustumRect()->layerMask.get(), mask("Frustums"));
    struct FrustumCase {
        tav::brisel::Frustum *frustum;
        glm::vec4 color;
        VelBindings::Property<glm::mat4> &view;
        VelBindings::Property<glm::mat4> &projection;
    };
    Brisel::StereoCamera *top = renderer.topViewStereoCamera;
    const FrustumCase frustums[] = {
        { renderer.leftFrustum(), glm::vec4(255, 128, 128, 144) / 255.0f, top->leftEyeViewMatrix,
          top->stereoLens()->leftEyeProjectionMatrix },
        { renderer.rightFrustum(), glm::vec4(0, 128, 255, 144) / 255.0f, top->rightEyeViewMatrix,
          top->stereoLens()->rightEyeProjectionMatrix },
    };
    for (const FrustumCase &c : frustums) {
        EXPECT_LT(glm::length(c.frustum->color.get() - c.color), 1e-6f);
        EXPECT_EQ(c.frustum->camera.get(), renderer.topViewCamera);
        EXPECT_EQ(c.frustum->layerMask.get(), mask("Frustums"));
        EXPECT_EQ(c.frustum->eyeViewMatrix.get(), c.view.get());
        EXPECT_EQ(c.frustum->eyeProjectionMatrix.get(), c.projection.get());
        EXPECT_EQ(c.frustum->convergenceDistance.get(), top->convergenceDistance.get());
        EXPECT_THROW(c.frustum->eyeViewMatrix.set(glm::mat4(1.0f)), VelBindings::ReadOnlyProperty);
    }

    // The top view has its orthographic box from the start, though the box's inputs may never
    // change its value.
    const Brisel::AbstractLens &topViewLens = *renderer.topViewCamera->lens();
    const tav::brisel::TopViewCameraProjInfo box = renderer.topViewProjection.get();
    EXPECT_EQ(topViewLens.projectionType.get(), Brisel::AbstractLens::ProjectionType::Orthographic);
    EXPECT_EQ(topViewLens.left.get(), box.left);
    EXPECT_EQ(topViewLens.right.get(), -box.left);
    EXPECT_EQ(topViewLens.bottom.get(), box.bottom);
    EXPECT_EQ(topViewLens.top.get(), -box.bottom);
    EXPECT_EQ(topViewLens.nearPlane.get(), box.nearPlane);
    EXPECT_EQ(topViewLens.farPlane.get(), box.farPlane);

    EXPECT_EQ(renderer.focusArea()->camera.get(), renderer.mainCamera);
    EXPECT_EQ(renderer.focusArea()->window.get(), m_window.get());
    EXPECT_EQ(renderer.focusArea()->layerMask.get(), mask("FocusArea"));
    EXPECT_EQ(renderer.focusPlanePreview()->camera.get(), renderer.mainCamera);
    EXPECT_EQ(renderer.focusPlanePreview()->layerMask.get(), mask("FocusPlaneAndCursor"));

    tav::brisel::PickingApplicationLayer *picking = renderer.pickingLayer();
    ASSERT_NE(picking, nullptr);
    EXPECT_EQ(picking->camera.get(), renderer.mainCamera);
    EXPECT_EQ(picking->window.get(), m_window.get());
    EXPECT_EQ(picking->cursor.get(), renderer.cursor());
    EXPECT_EQ(picking->focusArea.get(), renderer.focusArea());
}

TEST_F(SceneTest, CreateAspectsInstallsTheAlgorithmAndRunsFramesOnTheWindow)
{
    build();
    BriselRenderer &renderer = *m_renderer;
    StereoRenderAlgorithm *algorithm = renderer.algorithm();
    ASSERT_NE(algorithm, nullptr);

    // Xvfb's surfaces have one layer: the eyes are drawn offscreen and composed side by side.
    EXPECT_FALSE(renderer.twoLayerPresentation);
    const std::vector<RenderTargetRef> targets = algorithm->renderTargets.get();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].kind, RenderTargetRef::Offscreen);
    EXPECT_EQ(targets[0].layers, 2u);
    EXPECT_EQ(targets[0].flags, 1u);
    EXPECT_EQ(targets[1].kind, RenderTargetRef::Swapchain);
    EXPECT_EQ(targets[1].surface, m_window->surface()->handle());
    EXPECT_EQ(targets[1].layers, 1u);
    EXPECT_EQ(targets[1].flags, 5u);
    EXPECT_NE(targets[0].extentWatcher, targets[1].extentWatcher);
    EXPECT_EQ(algorithm->stereoRenderTargetIndex.get(), 0u);
    EXPECT_EQ(algorithm->presentRenderTargetIndex.get(), 1u);
    EXPECT_EQ(algorithm->compositingMode.get(), 0);
    EXPECT_EQ(algorithm->clearColor.get(), glm::vec4(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(algorithm->camera.get(), renderer.mainCamera);
    // Four samples asked for, lowered to what the adapter renders with.
    EXPECT_LE(static_cast<uint32_t>(algorithm->samples.get()), 4u);
    EXPECT_GE(static_cast<uint32_t>(algorithm->samples.get()), 1u);

    const std::vector<Brisel::AbstractOverlay *> overlays = algorithm->overlays.get();
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_NE(dynamic_cast<Brisel::ImGui::Overlay *>(overlays[0]), nullptr);
    EXPECT_EQ(overlays[0]->parent(), algorithm);

    EXPECT_EQ(algorithm->contentMode.get(), StereoRenderAlgorithm::Nothing);
    const std::vector<BriselRenderer::RenderPhase> expectedPhases{ renderer.createCursorBillboardPhase(),
                                                                   renderer.createFocusPlaneAndCursorPhase(),
                                                                   renderer.createFocusAreaPhase(),
                                                                   renderer.createFrustumsPhase() };
    EXPECT_EQ(algorithm->renderPhases.get(), expectedPhases);

    EXPECT_TRUE(renderer.aspectEngine().running.get());
    const uint64_t framesAtStart = renderer.aspectEngine().frameCount();
    EXPECT_GE(framesAtStart, 1u);
    algorithm->showRenderStats.set(true);
    runFrames(8);
    EXPECT_EQ(renderer.aspectEngine().frameCount(), framesAtStart + 8);
    const OkrelTest::Image image = capture();
    EXPECT_EQ(image.width, 2 * 96u);
    EXPECT_EQ(image.height, 64u);
}

// The picture's quad and the view's helpers have no vertex positions to bound, and never ask for
// bounds: building the scene, drawing it, and showing pictures and a model in turn warns of nothing.
TEST_F(SceneTest, BuildingTheSceneAndShowingPicturesAndAModelWarnsOfNothing)
{
    OkrelTest::LogCapture log;
    build();
    runFrames(2);
    OkrelTest::ModelFolder folder;
    for (const auto &[name, width] : { std::pair{ "wide.png", 8 }, std::pair{ "square.png", 4 } }) {
        const std::filesystem::path picture = folder.path() / name;
        const std::vector<uint8_t> texels(size_t(width) * 4 * 4, 200);
        ASSERT_TRUE(stbi_write_png(picture.c_str(), width, 4, 4, texels.data(), width * 4));
        m_renderer->showImage(picture);
        runFrames(2);
    }
    const std::vector<glm::vec3> triangle = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    m_renderer->loadModel(
            folder.write("triangle.gltf", OkrelTest::gltfDocument({ { triangle, {}, -1 } }, { { 0 } }, {}, { 0 })));
    runFrames(2);

    std::vector<std::string> warnings;
    for (const OkrelTest::LogCapture::Line &line : log.lines()) {
        if (line.level >= spdlog::level::warn)
            warnings.push_back(line.text);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{}) << log.text();
}

TEST(BriselRendererWithoutDeviceTest, AWindowWithoutADeviceThrowsAndBuildsNothing)
{
    OkrelTest::FakeBriselWindow window;
    tav::OrbitalStereoCamera camera;
    int reports = 0;
    BriselRenderer renderer(&window, camera, [&reports](std::string_view, std::any) { ++reports; });
    try {
        renderer.createAspects(std::make_shared<tav::ModelNavParameters>(), glm::vec4(0.0f));
        FAIL() << "createAspects built a scene without a device";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "No GPU device for the render window");
    }
    EXPECT_EQ(renderer.rootEntity(), nullptr);
    EXPECT_EQ(renderer.layerManager(), nullptr);
    EXPECT_EQ(renderer.renderAspect(), nullptr);
    EXPECT_EQ(renderer.algorithm(), nullptr);
    EXPECT_EQ(renderer.mainCamera, nullptr);
    EXPECT_EQ(renderer.navigationParameters(), nullptr);
    EXPECT_EQ(renderer.aspectEngine().aspects().size(), 0u);
    EXPECT_FALSE(renderer.aspectEngine().running.get());
    EXPECT_EQ(reports, 0);

    // The operations that need the scene do nothing without it.
    renderer.setProperty("side_by_side", true);
    renderer.showImage("missing.png");
    renderer.viewAll();
    renderer.updateCameraView();
    EXPECT_EQ(renderer.contentMode, 1);
    EXPECT_EQ(reports, 0);
}

class FailingSceneTest : public BriselRendererTest
{
protected:
    OkrelTest::GpuTestInstanceOptions instanceOptions() const override
    {
        OkrelTest::GpuTestInstanceOptions options = BriselRendererTest::instanceOptions();
        options.faultLayer = true;
        return options;
    }
};

// The algorithm's installation fails after the scene was made (the driver makes no frame fence):
// the scene, which the engine never received, is gone with the exception, so the renderer must
// keep no pointer to it, and what needs the scene must do nothing afterwards.
TEST_F(FailingSceneTest, ABuildThatFailsPartWayKeepsNoPointerIntoTheLostScene)
{
    {
        OkrelTest::ScriptedFault noFence("OKREL_FAULT_CREATE_FENCE", std::to_string(VK_ERROR_OUT_OF_DEVICE_MEMORY));
        EXPECT_THROW(build(), std::runtime_error);
    }
    BriselRenderer &renderer = *m_renderer;
    EXPECT_EQ(renderer.aspectEngine().rootEntity(), nullptr);
    EXPECT_EQ(renderer.rootEntity(), nullptr);
    EXPECT_EQ(renderer.mainCamera, nullptr);
    EXPECT_EQ(renderer.topViewStereoCamera, nullptr);
    EXPECT_EQ(renderer.topViewCamera, nullptr);
    EXPECT_EQ(renderer.cursor(), nullptr);
    EXPECT_EQ(renderer.stereoImage(), nullptr);
    EXPECT_EQ(renderer.focusArea(), nullptr);
    EXPECT_EQ(renderer.focusPlanePreview(), nullptr);
    EXPECT_EQ(renderer.leftFrustum(), nullptr);
    EXPECT_EQ(renderer.rightFrustum(), nullptr);
    EXPECT_EQ(renderer.frustumRect(), nullptr);
    // The picking layer would pick with the lost cursor and cameras.
    EXPECT_EQ(renderer.pickingLayer(), nullptr);
    EXPECT_EQ(renderer.aspectEngine().applicationLayers().size(), 0u);
    EXPECT_FALSE(renderer.aspectEngine().running.get());

    const size_t reports = m_reports.size();
    renderer.setProperty("cursor_type", tav::CursorType::Sphere);
    renderer.setProperty("cursor_scale_factor", 2.0f);
    renderer.setProperty("show_focus_area", true);
    renderer.setProperty("frustum_view_enabled", true);
    renderer.showImage("missing.png");
    renderer.viewAll();
    renderer.updateCameraView();
    EXPECT_EQ(m_reports.size(), reports);
}

// The camera at the identity pose (at the origin, looking down -z) keeps the world matrix the
// spatial aspect never changes: the cameras must still have a pose, so that no eye matrix is NaN.
TEST_F(SceneTest, CamerasAtTheIdentityPoseHaveFiniteMatricesInEveryFrame)
{
    m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
    build();
    m_renderer->updateCameraView();
    m_renderer->updateCameraProjection();
    runFrames(3);
    m_camera.eyeDistance.set(0.1f);
    m_camera.focusDistance.set(4.0f);
    m_renderer->updateCameraView();
    runFrames(2);

    BriselRenderer &renderer = *m_renderer;
    for (Brisel::StereoCamera *camera : { renderer.mainCamera, renderer.topViewStereoCamera }) {
        EXPECT_TRUE(isFinite(camera->leftEyeViewMatrix.get()));
        EXPECT_TRUE(isFinite(camera->rightEyeViewMatrix.get()));
        EXPECT_TRUE(isFinite(camera->centerViewMatrix.get()));
        EXPECT_TRUE(isFinite(camera->stereoLens()->leftEyeProjectionMatrix.get()));
    }
    EXPECT_EQ(renderer.mainCamera->position.get(), glm::vec3(0.0f));
    EXPECT_EQ(renderer.mainCamera->viewDirection.get(), glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_TRUE(isFinite(renderer.topViewCamera->viewMatrix.get()));
    EXPECT_TRUE(isFinite(renderer.topViewCamera->lens()->projectionMatrix.get()));
    EXPECT_TRUE(isFinite(renderer.leftFrustum()->eyeViewMatrix.get()));
}

// A pose whose up vector lies along the view direction has no orientation; the renderer keeps the
// pose it had rather than a NaN one.
TEST_F(SceneTest, APoseWithoutOrientationKeepsThePreviousPose)
{
    build();
    m_camera.position.set(glm::vec3(0.0f, 0.0f, 5.0f));
    m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
    m_renderer->updateCameraView();
    const glm::mat4 pose = m_renderer->mainCamera->transform()->localMatrix.get();
    m_camera.setUpVector(glm::vec3(0.0f, 0.0f, -1.0f));
    m_renderer->updateCameraView();
    EXPECT_EQ(m_renderer->mainCamera->transform()->localMatrix.get(), pose);
    runFrames(2);
    EXPECT_TRUE(isFinite(m_renderer->mainCamera->leftEyeViewMatrix.get()));
}

// The top view looks down on the main camera's depth range with the camera's forward direction up
// on the screen: the frustums widen from the eyes at the bottom to the far plane at the top. The
// frustums are drawn in model mode; the model is one small triangle behind the camera.
TEST_F(SceneTest, TheTopViewShowsTheFrustumsWideningUpwards)
{
    build();
    const OkrelTest::ModelFolder folder;
    const OkrelTest::GltfMesh behind{ { { 0, 0, 50 }, { 0.1f, 0, 50 }, { 0, 0.1f, 50 } }, {}, -1 };
    m_renderer->loadModel(folder.write("behind.gltf", OkrelTest::gltfDocument({ behind }, { { 0 } }, {}, { 0 })));
    m_renderer->setProperty("show_focus_area", false);
    m_renderer->setProperty("show_focus_plane", false);
    m_renderer->setCursorVisible(false);
    m_camera.setViewDirection(glm::vec3(0.0f, 0.0f, -1.0f));
    m_camera.position.set(glm::vec3(0.0f, 0.0f, 1.0f));
    m_renderer->updateCameraView();
    m_renderer->updateCameraProjection();
    runFrames(3);

    const OkrelTest::Image image = capture();
    ASSERT_EQ(image.height, 64u);
    // The frustums are tinted red or blue; the backdrop and the clear colour are grey.
    const auto frustumPixelsInRows = [&](uint32_t first, uint32_t last) {
        int count = 0;
        for (uint32_t y = first; y < last; ++y)
            for (uint32_t x = 0; x < image.width / 2; ++x) {
                const OkrelTest::Rgba8 p = image.pixels[size_t(y) * image.width + x];
                count += std::abs(int(p[0]) - int(p[2])) > 40 ? 1 : 0;
            }
        return count;
    };
    const int top = frustumPixelsInRows(0, 16);
    const int bottom = frustumPixelsInRows(48, 64);
    EXPECT_GT(top, 2 * bottom) << "top rows " << top << ", bottom rows " << bottom;
    EXPECT_GT(top, 0);
    // Far from the eyes each eye's frustum lies beyond the other's, past the convergence distance.
    EXPECT_TRUE(OkrelTest::matchesExpectedImage(image, "renderer/brisel/expected/top_view_frustums.png",
                                                { .channel = 8, .differingPixels = 60 }));
}

} // namespace
} // namespace TavTest
