// The 3D cursor placed by the picking layer under a mouse position and drawn by the stereo forward
// algorithm into both eyes of a two-layer target with the phase states of its layers: the ball and
// the billboard appear at the mouse's pixel, the same in both eyes on the convergence plane.
#include "camera_placement.h"
#include "scene_frame_fixture.h"

#include "fake_brisel_window.h"

#include <renderer/brisel/cursor.h>
#include <renderer/brisel/picking_application_layer.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/core/math_utils.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/texture.h>
#include <Brisel/spatial/spatial_aspect.h>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace TavTest {
namespace {

using ForwardPhase = Brisel::StereoForwardAlgorithm::RenderPhase;

constexpr Rgba8 White{ 255, 255, 255, 255 };

class CursorFrameTest : public SceneFrameTest
{
protected:
    void SetUp() override
    {
        m_width = 96;
        m_height = 72;
        SceneFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        // The program's engine keeps world transforms through its spatial aspect, which also answers
        // the picking layer's casts; it learns of the root when the root is set.
        spatial = static_cast<Brisel::SpatialAspect *>(m_engine->registerAspect(std::make_unique<Brisel::SpatialAspect>()));
        auto root = std::make_unique<Brisel::Entity>();
        m_root = root.get();
        m_camera = m_root->createChild<Brisel::StereoCamera>();
        m_engine->setRootEntity(std::move(root));
        // The renderer's nine layers, so the cursor's two are bits 7 and 8.
        for (const char *name : { "Alpha", "Opaque", "StereoImage", "StereoVideo", "FocusArea", "Frustums", "Skybox",
                                  "FocusPlaneAndCursor", "CursorBillboard" })
            layers.addLayer(name);
        window.setSize(m_width, m_height);
        m_camera->lens()->setPerspectiveProjection(40.0f, float(m_width) / float(m_height), 0.1f, 100.0f);
        m_camera->interocularDistance.set(0.4f);
        m_camera->convergenceDistance.set(6.0f);
        lookAt(*m_camera, glm::vec3(1, 1, 7), glm::vec3(0, 0.5f, 0));
        cursor = m_root->createChild<tav::brisel::Cursor>(&layers, &window);
        cursor->camera.set(m_camera);
        // Nothing in the scene to hit: the layer puts the cursor on the convergence plane.
        picking = static_cast<tav::brisel::PickingApplicationLayer *>(
                m_engine->addApplicationLayer(std::make_unique<tav::brisel::PickingApplicationLayer>(spatial)));
        picking->window.set(&window);
        picking->camera.set(m_camera);
        picking->cursor.set(cursor);
    }

    // The two-layer presentation's compositing mode: the capture reads the eyes' layers as drawn.
    void presentLayersAsTheyAre() { m_algorithm->compositingMode.set(5); }

    // The eye's window point of a world point.
    glm::vec3 project(const glm::vec3 &world, uint32_t eye) const
    {
        const glm::mat4 &view = eye == 0 ? m_camera->leftEyeViewMatrix.get() : m_camera->rightEyeViewMatrix.get();
        const glm::mat4 &projection = eye == 0 ? m_camera->stereoLens()->leftEyeProjectionMatrix.get()
                                               : m_camera->stereoLens()->rightEyeProjectionMatrix.get();
        return Brisel::MathUtils::project(world, view, projection, glm::vec4(0, 0, float(m_width), float(m_height)));
    }

    Brisel::LayerManager layers;
    OkrelTest::FakeBriselWindow window;
    Brisel::SpatialAspect *spatial = nullptr;
    tav::brisel::PickingApplicationLayer *picking = nullptr;
    tav::brisel::Cursor *cursor = nullptr;
};

TEST_F(CursorFrameTest, TheBallAppearsUnderTheMouseInBothEyesOnTheConvergencePlane)
{
    cursor->type.set(tav::CursorType::Sphere);
    cursor->color.set({ 0.2f, 0.8f, 0.4f, 1.0f });
    const glm::vec2 mouse(62.5f, 24.5f);
    window.setCursorPosition(mouse);
    picking->onUpdate();
    install(makePhase(layers.layerMask({ "FocusPlaneAndCursor" }), ForwardPhase::BackToFront, true,
                      BlendFactors::SourceAlphaOverOneMinusSourceAlpha));
    presentLayersAsTheyAre();
    const Image captured = captureLayers();

    // Where each eye's ray through a pixel centre meets the cursor's sphere, the ball covers it.
    const glm::vec3 centre = cursor->position();
    const float radius = cursor->cursorTransform()->scale.get().x;
    for (uint32_t eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE("eye " + std::to_string(eye));
        const glm::vec3 seen = project(centre, eye);
        EXPECT_NEAR(seen.x, mouse.x, 0.01f);
        EXPECT_NEAR(seen.y, mouse.y, 0.01f);
        const glm::mat4 &view = eye == 0 ? m_camera->leftEyeViewMatrix.get() : m_camera->rightEyeViewMatrix.get();
        const glm::mat4 &projection = eye == 0 ? m_camera->stereoLens()->leftEyeProjectionMatrix.get()
                                               : m_camera->stereoLens()->rightEyeProjectionMatrix.get();
        const glm::vec4 viewport(0, 0, float(m_width), float(m_height));
        Image expected{ m_width, m_height, {} };
        Image covered{ m_width, m_height, {} };
        const Image layer = layerOf(captured, eye);
        for (uint32_t y = 0; y < m_height; ++y) {
            for (uint32_t x = 0; x < m_width; ++x) {
                const glm::vec3 nearPoint = Brisel::MathUtils::unproject({ x + 0.5f, y + 0.5f, 0.0f }, view, projection, viewport);
                const glm::vec3 farPoint = Brisel::MathUtils::unproject({ x + 0.5f, y + 0.5f, 1.0f }, view, projection, viewport);
                const glm::vec3 direction = glm::normalize(farPoint - nearPoint);
                const glm::vec3 toCentre = centre - nearPoint;
                const float along = glm::dot(toCentre, direction);
                const float missBy = glm::length(toCentre - along * direction);
                expected.pixels.push_back(missBy < radius ? White : Black);
                const Rgba8 &pixel = layer.pixels[size_t(y) * m_width + x];
                covered.pixels.push_back(pixel[0] > 8 || pixel[1] > 8 || pixel[2] > 8 ? White : Black);
            }
        }
        // Only the 24-by-24 sphere's facets at the rim may differ from the true sphere.
        EXPECT_TRUE(imagesMatch(covered, expected, 0, 12));
    }
    // Both eyes see the ball at the same pixels: zero parallax on the convergence plane.
    EXPECT_TRUE(imagesMatch(layerOf(captured, 0), layerOf(captured, 1), 2, 4));
}

TEST_F(CursorFrameTest, TheBillboardShowsItsImageAtTheMousePosition)
{
    cursor->type.set(tav::CursorType::Ball);
    cursor->scaleFactor.set(0.25f);
    Brisel::Texture2D *image = cursor->billboardPart()->cursorImage();
    ASSERT_EQ(image->status.get(), Brisel::Texture::Loaded);
    ASSERT_EQ(image->format.get(), VelGpu::Format::R8G8B8A8_UNORM);
    const uint32_t size = image->width.get();
    ASSERT_EQ(image->height.get(), size);
    const std::vector<uint8_t> texels(image->data.get(), image->data.get() + size_t(size) * size * 4);
    const glm::vec2 mouse(30.0f, 44.0f);
    window.setCursorPosition(mouse);
    picking->onUpdate();
    install(makePhase(layers.layerMask({ "CursorBillboard" }), ForwardPhase::BackToFront, false,
                      BlendFactors::SourceAlphaOverOneMinusSourceAlpha));
    presentLayersAsTheyAre();
    const Image captured = captureLayers();

    // The image's linear filtering at a texture coordinate, edges repeating as the sampler does.
    auto sample = [&](glm::vec2 uv) {
        const glm::vec2 texel = uv * float(size) - 0.5f;
        const glm::vec2 base = glm::floor(texel);
        const glm::vec2 fraction = texel - base;
        glm::vec4 result(0.0f);
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                const int tx = (int(base.x) + dx + int(size)) % int(size);
                const int ty = (int(base.y) + dy + int(size)) % int(size);
                const float weight = (dx ? fraction.x : 1 - fraction.x) * (dy ? fraction.y : 1 - fraction.y);
                const uint8_t *t = &texels[(size_t(ty) * size + size_t(tx)) * 4];
                result += weight * glm::vec4(t[0], t[1], t[2], t[3]) / 255.0f;
            }
        }
        return result;
    };
    // The square of 12 cursor units facing the eye, centred on the cursor.
    const glm::vec3 centre = cursor->position();
    const float half = 6.0f * cursor->cursorTransform()->scale.get().x;
    for (uint32_t eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE("eye " + std::to_string(eye));
        const glm::mat4 &view = eye == 0 ? m_camera->leftEyeViewMatrix.get() : m_camera->rightEyeViewMatrix.get();
        const glm::mat4 &projection = eye == 0 ? m_camera->stereoLens()->leftEyeProjectionMatrix.get()
                                               : m_camera->stereoLens()->rightEyeProjectionMatrix.get();
        const glm::vec3 inView = glm::vec3(view * glm::vec4(centre, 1.0f));
        const glm::vec4 viewport(0, 0, float(m_width), float(m_height));
        const glm::vec3 low = Brisel::MathUtils::project(inView - glm::vec3(half, half, 0), glm::mat4(1.0f), projection, viewport);
        const glm::vec3 high = Brisel::MathUtils::project(inView + glm::vec3(half, half, 0), glm::mat4(1.0f), projection, viewport);
        EXPECT_NEAR((low.x + high.x) * 0.5f, mouse.x, 0.01f);
        EXPECT_NEAR((low.y + high.y) * 0.5f, mouse.y, 0.01f);
        Image expected{ m_width, m_height, {} };
        for (uint32_t y = 0; y < m_height; ++y) {
            for (uint32_t x = 0; x < m_width; ++x) {
                const glm::vec2 uv((x + 0.5f - low.x) / (high.x - low.x), (y + 0.5f - low.y) / (high.y - low.y));
                if (uv.x < 0 || uv.x > 1 || uv.y < 0 || uv.y > 1) {
                    expected.pixels.push_back(Black);
                    continue;
                }
                // White tint; source-alpha blending over the opaque black clear colour.
                const glm::vec4 source = sample(uv);
                const glm::vec4 result = source * source.a + glm::vec4(0, 0, 0, 1) * (1.0f - source.a);
                expected.pixels.push_back({ unorm(result.r), unorm(result.g), unorm(result.b), unorm(result.a) });
            }
        }
        EXPECT_TRUE(imagesMatch(layerOf(captured, eye), expected, 6, 8));
    }
}

} // namespace
} // namespace TavTest
