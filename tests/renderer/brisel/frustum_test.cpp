/*
 * Checks what Frustum and FrustumRect hand to their mesh renderers, by reading vertex buffers,
 * uniform blocks and render states back instead of drawing. The tests set properties and expect
 * the buffers to be up to date as soon as the setter returns, with no update call between. Some
 * keep pointers to a block or a mesh across changes, so an update has to rewrite the same object
 * rather than replace it. The helpers reach the buffers through the renderers' order, lines before
 * triangles.
 */
#include "camera_placement.h"

#include <renderer/brisel/frustum.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/render_states.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

using tav::brisel::Frustum;
using tav::brisel::FrustumRect;

namespace {

using TavTest::lookAt;

// Copies a buffer's bytes into values of T, which must be trivially copyable. The division drops
// trailing bytes that do not fill a T: 144 bytes give twelve vec3 of 12 bytes, and so would 150.
template<typename T>
std::vector<T> valuesOf(const Brisel::Buffer &buffer)
{
    const std::vector<uint8_t> &bytes = buffer.data.get();
    std::vector<T> values(bytes.size() / sizeof(T));
    // An empty vector may return a null data pointer, which memcpy does not accept even for a size
    // of zero.
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Depends on the order in which the frustum holds its renderers. If that order changed, the vertex
// counts asserted below, 12 for the lines and 6 for the triangles, would show it.
Brisel::MeshRenderer *linesRenderer(const Frustum &frustum)
{
    return frustum.components<Brisel::MeshRenderer>().at(0);
}

Brisel::MeshRenderer *trianglesRenderer(const Frustum &frustum)
{
    return frustum.components<Brisel::MeshRenderer>().at(1);
}

// Goes through the renderer's current mesh, so it must not be called while the frustum is
// disabled, when that mesh is null.
Brisel::Buffer &vertexBuffer(const Brisel::MeshRenderer *renderer)
{
    return *renderer->mesh.get()->vertexBuffers.get().at(0);
}

// The uniform block bound at (set, binding) of the renderer's material.
Brisel::Buffer *block(const Brisel::MeshRenderer *renderer, uint32_t set, uint32_t binding)
{
    for (const auto &entry : renderer->material.get()->uniformBuffers.get()) {
        if (entry.set == set && entry.binding == binding)
            return entry.buffer;
    }
    return nullptr;
}

void expectNear(const glm::vec3 &actual, const glm::vec3 &expected, float tolerance, const char *what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

} // namespace

// An identity view puts the eye at the origin looking along -Z, so distance 10 gives the focus
// point (0, 0, -10). At that depth a 60 degree field with aspect 1 reaches 10 * tan(30 degrees),
// about 5.77, to each side; vertices 2 and 3 are the left and right ends of that edge.
TEST(Frustum, AnEyeAtTheOriginDrawsItsFocusLineAndMiddleEdgeAtTheConvergenceDistance)
{
    Frustum frustum;
    frustum.eyeViewMatrix.set(glm::mat4(1.0f));
    frustum.eyeProjectionMatrix.set(glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f));
    frustum.convergenceDistance.set(10.0f);

    const std::vector<glm::vec3> lines = valuesOf<glm::vec3>(vertexBuffer(linesRenderer(frustum)));
    ASSERT_EQ(lines.size(), 12u);
    expectNear(lines[10], glm::vec3(0.0f), 1e-5f, "eye");
    expectNear(lines[11], glm::vec3(0, 0, -10), 1e-4f, "focus point");
    EXPECT_NEAR(lines[2].z, -10.0f, 1e-3f);
    EXPECT_NEAR(lines[3].z, -10.0f, 1e-3f);
    EXPECT_LT(lines[2].x, 0.0f);
    EXPECT_GT(lines[3].x, 0.0f);
}

// Works backwards: the world-space vertices are projected with the eye's own matrices and must
// land on known device coordinates. It runs for four combinations, toe-in off and on, each with
// the left and the right eye.
TEST(Frustum, ItsSliceProjectsBackOntoTheEyesNormalisedDevicePoints)
{
    for (const bool toeIn : { false, true }) {
        Brisel::StereoCamera camera;
        camera.toeIn.set(toeIn);
        camera.interocularDistance.set(0.5f);
        camera.convergenceDistance.set(6.0f);
        camera.lens()->aspectRatio.set(1.6f);
        camera.lens()->verticalFieldOfView.set(40.0f);
        camera.lens()->nearPlane.set(0.5f);
        camera.lens()->farPlane.set(50.0f);
        lookAt(camera, glm::vec3(2, 1, 8), glm::vec3(0.0f), glm::vec3(0, 1, 0));
        const std::array<std::pair<glm::mat4, glm::mat4>, 2> eyes{
            { { camera.leftEyeViewMatrix.get(), camera.stereoLens()->leftEyeProjectionMatrix.get() },
              { camera.rightEyeViewMatrix.get(), camera.stereoLens()->rightEyeProjectionMatrix.get() } }
        };
        for (size_t eye = 0; eye < eyes.size(); ++eye) {
            SCOPED_TRACE(testing::Message() << "toe-in " << toeIn << ", eye " << eye);
            const auto &[view, projection] = eyes[eye];
            Frustum frustum;
            frustum.eyeViewMatrix.set(view);
            frustum.eyeProjectionMatrix.set(projection);
            frustum.convergenceDistance.set(camera.convergenceDistance.get());

            const glm::mat4 viewProjection = projection * view;
            const glm::vec3 eyePosition(glm::inverse(view) * glm::vec4(0, 0, 0, 1));
            // The w of 0 makes (0, 0, -1) a direction, so the view's translation drops out. The
            // factor 6 repeats the convergence distance set on the camera and has to change with
            // it.
            const glm::vec3 focus = eyePosition + 6.0f * glm::normalize(glm::vec3(glm::inverse(view) * glm::vec4(0, 0, -1, 0)));
            const glm::vec4 focusClip = viewProjection * glm::vec4(focus, 1.0f);
            // Device depth is not linear in distance, so the depth of the convergence plane is
            // found by projecting the focus point. In a perspective projection all points of equal
            // view-space z share it, hence the whole middle edge does.
            const float d = focusClip.z / focusClip.w;
            // Corners come in left and right pairs: 0 and 1 on the near plane, 2 and 3 at the
            // convergence depth, 4 and 5 on the far plane. All lie at device height 0.5, halfway
            // from the centre to the edge of the view.
            const std::array<glm::vec3, 6> n{ glm::vec3(-1, 0.5f, -1), glm::vec3(1, 0.5f, -1), glm::vec3(-1, 0.5f, d),
                                              glm::vec3(1, 0.5f, d),   glm::vec3(-1, 0.5f, 1), glm::vec3(1, 0.5f, 1) };
            const auto expectAt = [&](const glm::vec3 &world, const glm::vec3 &expected, const char *what) {
                const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
                expectNear(glm::vec3(clip) / clip.w, expected, 2e-3f, what);
            };

            const std::vector<glm::vec3> lines = valuesOf<glm::vec3>(vertexBuffer(linesRenderer(frustum)));
            ASSERT_EQ(lines.size(), 12u);
            // Pairs of corners make the segments: near edge 0-1, middle 2-3, far 4-5, then the
            // sides 0-4 and 1-5. The eye and focus vertices that follow are compared in world
            // space, since the eye itself projects to w = 0 and cannot be divided.
            const std::array<int, 10> lineCorners{ 0, 1, 2, 3, 4, 5, 0, 4, 1, 5 };
            for (size_t i = 0; i < lineCorners.size(); ++i)
                expectAt(lines[i], n[lineCorners[i]], "line vertex");
            expectNear(lines[10], eyePosition, 1e-4f, "eye");
            expectNear(lines[11], focus, 1e-3f, "focus point");

            const std::vector<glm::vec3> triangles = valuesOf<glm::vec3>(vertexBuffer(trianglesRenderer(frustum)));
            ASSERT_EQ(triangles.size(), 6u);
            // Two triangles sharing the edge 4-1 cover the area from the near to the far edge.
            // Corners 2 and 3 do not occur, so the convergence distance has no influence here.
            const std::array<int, 6> triangleCorners{ 0, 1, 4, 4, 1, 5 };
            for (size_t i = 0; i < triangleCorners.size(); ++i)
                expectAt(triangles[i], n[triangleCorners[i]], "triangle vertex");
        }
    }
}

TEST(Frustum, ItsMatrixBlockFollowsTheCameraItIsSeenThroughUntilReplaced)
{
    auto topView = std::make_unique<Brisel::Camera>();
    topView->lens()->projectionType.set(Brisel::AbstractLens::ProjectionType::Orthographic);
    lookAt(*topView, glm::vec3(0, 20, 0), glm::vec3(0.0f), glm::vec3(0, 0, -1));
    Frustum frustum;
    const Brisel::Buffer *matrixBlock = block(linesRenderer(frustum), 4, 0);
    ASSERT_NE(matrixBlock, nullptr);
    EXPECT_EQ(block(trianglesRenderer(frustum), 4, 0), matrixBlock) << "both materials share one matrix block";
    EXPECT_EQ(block(linesRenderer(frustum), 3, 0), nullptr) << "the lines have one fixed colour";

    // Compares bytes without a tolerance, so the block must hold exactly one matrix, multiplied in
    // this same order.
    const auto expectSeenThrough = [&](const Brisel::Camera &camera) {
        const glm::mat4 expected = camera.lens()->projectionMatrix.get() * camera.viewMatrix.get();
        std::vector<uint8_t> bytes(sizeof(glm::mat4));
        std::memcpy(bytes.data(), glm::value_ptr(expected), bytes.size());
        EXPECT_EQ(matrixBlock->data.get(), bytes);
    };
    frustum.camera.set(topView.get());
    frustum.convergenceDistance.set(3.0f); // a geometry change writes the block too
    expectSeenThrough(*topView);
    lookAt(*topView, glm::vec3(0, 30, 1), glm::vec3(0.0f), glm::vec3(0, 0, -1));
    expectSeenThrough(*topView);
    topView->lens()->top.set(4.0f);
    expectSeenThrough(*topView);

    // Clearing the camera stops the updates but leaves the last matrix in the block. The geometry
    // change after topView.reset() would read a destroyed camera if the frustum still kept the
    // pointer.
    frustum.camera.set(nullptr);
    const std::vector<uint8_t> kept = matrixBlock->data.get();
    lookAt(*topView, glm::vec3(5, 30, 1), glm::vec3(0.0f), glm::vec3(0, 0, -1));
    EXPECT_EQ(matrixBlock->data.get(), kept);
    topView.reset();
    frustum.convergenceDistance.set(4.0f);
    EXPECT_EQ(matrixBlock->data.get(), kept);
}

// There is nothing to compare: a connection that outlived the inner scope would call into the
// destroyed frustum when the camera moves or its lens changes.
TEST(Frustum, DestroyedBeforeItsCameraItIsNoLongerReached)
{
    Brisel::Camera topView;
    {
        Frustum frustum;
        frustum.camera.set(&topView);
    }
    lookAt(topView, glm::vec3(0, 9, 0), glm::vec3(0.0f), glm::vec3(0, 0, -1));
    topView.lens()->top.set(2.0f);
}

TEST(Frustum, GeometryIsRewrittenOnlyWhenAnEyeMatrixOrTheConvergenceChanges)
{
    Brisel::Camera topView;
    Frustum frustum;
    frustum.camera.set(&topView);
    frustum.eyeProjectionMatrix.set(glm::perspective(glm::radians(45.0f), 1.0f, 0.1f, 100.0f));
    frustum.eyeViewMatrix.set(glm::mat4(1.0f));
    int linesWrites = 0;
    int trianglesWrites = 0;
    int matrixWrites = 0;
    // Builds a handler bound to one counter by reference. It counts change signals, so rewriting a
    // whole buffer counts once, however many vertices differ.
    const auto count = [](int &writes) { return [&writes](const std::vector<uint8_t> &) { ++writes; }; };
    vertexBuffer(linesRenderer(frustum)).data.valueChanged.connect(count(linesWrites));
    vertexBuffer(trianglesRenderer(frustum)).data.valueChanged.connect(count(trianglesWrites));
    block(linesRenderer(frustum), 4, 0)->data.valueChanged.connect(count(matrixWrites));

    // None of these steps may write: the same view matrix again, a distance of zero where none was
    // set before, switching off and on, and a colour, which has a block of its own.
    frustum.eyeViewMatrix.set(glm::mat4(1.0f));
    frustum.convergenceDistance.set(0.0f);
    frustum.enabled.set(false);
    frustum.enabled.set(true);
    frustum.color.set(glm::vec4(1.0f));
    EXPECT_EQ(linesWrites + trianglesWrites + matrixWrites, 0);

    // The slice between the near and far edges does not depend on the convergence distance.
    frustum.convergenceDistance.set(12.0f);
    EXPECT_EQ(linesWrites, 1);
    EXPECT_EQ(trianglesWrites, 0);
    frustum.eyeViewMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)));
    EXPECT_EQ(linesWrites, 2);
    EXPECT_EQ(trianglesWrites, 1);
    EXPECT_EQ(matrixWrites, 0) << "the seeing camera did not move";
    lookAt(topView, glm::vec3(0, 9, 0), glm::vec3(0.0f), glm::vec3(0, 0, -1));
    EXPECT_EQ(matrixWrites, 1);
}

// Disabling takes the meshes from the renderers without emptying them. The mesh pointers are
// fetched first because the renderers return null afterwards; for the same pointers to come back,
// something other than the renderers has to keep the meshes.
TEST(Frustum, DisabledItKeepsItsGeometryAndShowsItAgainWhenEnabled)
{
    Frustum frustum;
    frustum.eyeViewMatrix.set(glm::mat4(1.0f));
    frustum.eyeProjectionMatrix.set(glm::perspective(glm::radians(45.0f), 1.0f, 0.1f, 100.0f));
    Brisel::MeshRenderer *lines = linesRenderer(frustum);
    Brisel::MeshRenderer *triangles = trianglesRenderer(frustum);
    Brisel::Mesh *linesMesh = lines->mesh.get();
    Brisel::Mesh *trianglesMesh = triangles->mesh.get();
    EXPECT_EQ(linesMesh->objectName, "FrustumLines");
    EXPECT_EQ(trianglesMesh->objectName, "FrustumTriangles");
    const std::vector<uint8_t> geometry = linesMesh->vertexBuffers.get().at(0)->data.get();

    frustum.enabled.set(false);
    EXPECT_EQ(lines->mesh.get(), nullptr);
    EXPECT_EQ(triangles->mesh.get(), nullptr);
    frustum.enabled.set(true);
    EXPECT_EQ(lines->mesh.get(), linesMesh);
    EXPECT_EQ(triangles->mesh.get(), trianglesMesh);
    EXPECT_EQ(linesMesh->vertexBuffers.get().at(0)->data.get(), geometry);
}

TEST(Frustum, DrawsLinesTwoPixelsWideAndIsNeverPickedNorBounded)
{
    Frustum frustum;
    const Brisel::RenderStateSet &lineStates = linesRenderer(frustum)->renderStates.get();
    ASSERT_TRUE(lineStates.hasPrimitiveRasterizerState());
    EXPECT_EQ(lineStates.primitiveRasterizerState().topology.get(), VelGpu::PrimitiveTopology::LineList);
    EXPECT_EQ(lineStates.primitiveRasterizerState().lineWidth.get(), 2.0f);
    EXPECT_FALSE(lineStates.hasColorBlendState());
    EXPECT_FALSE(trianglesRenderer(frustum)->renderStates.get().hasPrimitiveRasterizerState());
    for (const Brisel::MeshRenderer *renderer : frustum.components<Brisel::MeshRenderer>())
        EXPECT_FALSE(renderer->geometryParsingEnabled.get());
}

TEST(Frustum, ItsColourReachesOnlyTheTrianglesBlock)
{
    Frustum frustum;
    frustum.color.set(glm::vec4(1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 144.0f / 255.0f));
    const Brisel::Buffer *colorBlock = block(trianglesRenderer(frustum), 3, 0);
    ASSERT_NE(colorBlock, nullptr);
    EXPECT_EQ(valuesOf<glm::vec4>(*colorBlock), std::vector{ frustum.color.get() });
}

TEST(FrustumRect, UploadsItsDefaultsFromTheStartAndBlendsOverTheScene)
{
    FrustumRect rect;
    const Brisel::MeshRenderer *renderer = rect.component<Brisel::MeshRenderer>();
    const Brisel::Buffer *uniform = block(renderer, 3, 0);
    ASSERT_NE(uniform, nullptr);
    // Twelve floats, 48 bytes, in three groups of four. parameter sits at index 8, byte 32, and
    // the three zeros behind it fill the last group.
    const std::vector<float> expected{ 0, 0, 0, 0.5f, 1, 1, 1, 1, 2.0f, 0, 0, 0 };
    EXPECT_EQ(valuesOf<float>(*uniform), expected);
    rect.parameter.set(3.0f);
    EXPECT_EQ(valuesOf<float>(*uniform).at(8), 3.0f);

    EXPECT_EQ(renderer->mesh.get()->objectName, "FrustumRect");
    const std::vector<glm::vec3> square = valuesOf<glm::vec3>(vertexBuffer(renderer));
    ASSERT_EQ(square.size(), 6u);
    for (const glm::vec3 &corner : square) {
        EXPECT_EQ(std::abs(corner.x), 1.0f);
        EXPECT_EQ(std::abs(corner.y), 1.0f);
        EXPECT_EQ(corner.z, 0.0f);
    }
    const Brisel::RenderStateSet &states = renderer->renderStates.get();
    ASSERT_TRUE(states.hasColorBlendState());
    EXPECT_FALSE(states.hasDepthStencilState());
    const auto targets = states.colorBlendState().renderTargets.get();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].format, VelGpu::Format::UNDEFINED);
    EXPECT_EQ(targets[0].writeMask, 0xFu);
    EXPECT_TRUE(targets[0].blending.blendingEnabled);
    // The result is source * alpha + destination * (1 - alpha), for colour and alpha alike: black
    // at alpha 0.5 over white gives 0.5.
    for (const VelGpu::BlendComponent &component : { targets[0].blending.color, targets[0].blending.alpha }) {
        EXPECT_EQ(component.operation, 0u); // add
        EXPECT_EQ(component.srcFactor, 6u); // source alpha
        EXPECT_EQ(component.dstFactor, 7u); // one minus source alpha
    }

    rect.enabled.set(false);
    EXPECT_EQ(renderer->mesh.get(), nullptr);
}
