/*
 * Checks the quad that FocusPlanePreview builds in world space by sending its vertices back
 * through the camera's centre view and projection. In normalised device coordinates the result
 * must be the middle half of the view, at the depth of the camera's convergence distance. The
 * tests attach a placed camera, change it or the show property, and read the vertex buffer at
 * once, with no update call between. The last one covers lifetimes: a replaced camera, and a
 * camera that outlives the preview.
 */
#include "camera_placement.h"

#include <renderer/brisel/focus_plane_preview.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using tav::brisel::FocusPlanePreview;

namespace {

using TavTest::lookAt;

// Reaches the mesh through the renderer, so the preview must be shown: while it is hidden the
// renderer's mesh is null. Without a camera the buffer is empty and so is the result.
std::vector<glm::vec3> quadOf(const FocusPlanePreview &preview)
{
    const Brisel::Mesh *mesh = preview.component<Brisel::MeshRenderer>()->mesh.get();
    const std::vector<uint8_t> &bytes = mesh->vertexBuffers.get().at(0)->data.get();
    std::vector<glm::vec3> positions(bytes.size() / sizeof(glm::vec3));
    if (!positions.empty())
        std::memcpy(positions.data(), bytes.data(), positions.size() * sizeof(glm::vec3));
    return positions;
}

// Where the camera's centre view puts a world point, in normalised device coordinates.
glm::vec3 normalisedDevice(const Brisel::StereoCamera &camera, const glm::vec3 &world)
{
    const glm::vec4 clip =
            camera.stereoLens()->centerProjectionMatrix.get() * camera.centerViewMatrix.get() * glm::vec4(world, 1.0f);
    // The perspective divide; it needs a point in front of the camera, where w is not zero.
    return glm::vec3(clip) / clip.w;
}

// Takes the point on the view axis at the convergence distance. Perspective depth depends only on
// the distance along that axis, so the whole plane through this point has the same z.
float convergenceDepth(const Brisel::StereoCamera &camera)
{
    return normalisedDevice(camera, camera.position.get() + camera.viewDirection.get() * camera.convergenceDistance.get()).z;
}

void expectQuadAtConvergence(const FocusPlanePreview &preview, const Brisel::StereoCamera &camera)
{
    // Two triangles (W0, W3, W2) and (W2, W1, W0) over the middle half of the view.
    const float depth = convergenceDepth(camera);
    // Device coordinates run from -1 to 1, so the middle half ends at -0.5 and 0.5 on both axes,
    // whatever the aspect ratio.
    const std::vector<glm::vec3> expected{ { -0.5f, 0.5f, depth }, { -0.5f, -0.5f, depth }, { 0.5f, -0.5f, depth },
                                           { 0.5f, -0.5f, depth }, { 0.5f, 0.5f, depth },   { -0.5f, 0.5f, depth } };
    const std::vector<glm::vec3> quad = quadOf(preview);
    ASSERT_EQ(quad.size(), expected.size());
    for (size_t i = 0; i < quad.size(); ++i) {
        const glm::vec3 actual = normalisedDevice(camera, quad[i]);
        EXPECT_NEAR(actual.x, expected[i].x, 1e-3f) << "vertex " << i;
        EXPECT_NEAR(actual.y, expected[i].y, 1e-3f) << "vertex " << i;
        // Depth has the tighter tolerance because perspective squeezes far distances into a small
        // range of z.
        EXPECT_NEAR(actual.z, expected[i].z, 1e-4f) << "vertex " << i;
    }
}

// Leaves the convergence distance at 4, so a test that sets another value afterwards sees whether
// the preview follows it.
void placeCamera(Brisel::StereoCamera &camera, float aspectRatio)
{
    camera.lens()->aspectRatio.set(aspectRatio);
    camera.lens()->verticalFieldOfView.set(50.0f);
    camera.interocularDistance.set(0.2f);
    camera.convergenceDistance.set(4.0f);
    lookAt(camera, glm::vec3(1, 2, 5), glm::vec3(0.0f), glm::vec3(0, 1, 0));
}

} // namespace

TEST(FocusPlanePreview, CoversTheMiddleHalfOfTheViewAtTheConvergenceDepthForAnyAspectRatio)
{
    for (const float aspectRatio : { 0.5f, 1.0f, 16.0f / 9.0f, 3.0f }) {
        SCOPED_TRACE(aspectRatio);
        Brisel::StereoCamera camera;
        placeCamera(camera, aspectRatio);
        FocusPlanePreview preview;
        preview.camera.set(&camera);
        camera.convergenceDistance.set(6.0f);
        expectQuadAtConvergence(preview, camera);
    }
}

TEST(FocusPlanePreview, FollowsTheFocusDistanceAndTheCameraWithoutBeingAsked)
{
    Brisel::StereoCamera camera;
    placeCamera(camera, 1.5f);
    FocusPlanePreview preview;
    preview.camera.set(&camera);

    camera.convergenceDistance.set(2.5f);
    const float nearDepth = convergenceDepth(camera);
    expectQuadAtConvergence(preview, camera);
    camera.convergenceDistance.set(9.0f);
    expectQuadAtConvergence(preview, camera);
    // Shows that the two distances really give different depths; otherwise a quad that never moved
    // could pass both checks.
    EXPECT_GT(convergenceDepth(camera), nearDepth);

    lookAt(camera, glm::vec3(-3, 1, 2), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
    expectQuadAtConvergence(preview, camera);
    camera.lens()->verticalFieldOfView.set(30.0f);
    expectQuadAtConvergence(preview, camera);
}

TEST(FocusPlanePreview, HiddenItHasNoMeshAndShownAgainItRebuildsAtOnce)
{
    Brisel::StereoCamera camera;
    placeCamera(camera, 1.0f);
    FocusPlanePreview preview;
    auto *meshRenderer = preview.component<Brisel::MeshRenderer>();
    // Kept from before the hiding, which clears the renderer's pointer but not the mesh itself.
    const Brisel::Mesh *mesh = meshRenderer->mesh.get();
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(meshRenderer->geometryParsingEnabled.get());
    EXPECT_EQ(mesh->objectName, "FocusPlanePreviewMesh");
    preview.camera.set(&camera);

    preview.show.set(false);
    EXPECT_EQ(meshRenderer->mesh.get(), nullptr);
    camera.convergenceDistance.set(7.0f);
    // Emptied while hidden, so the right quad after showing can only come from a rebuild and not
    // from vertices left in the buffer.
    mesh->vertexBuffers.get().at(0)->data.set({});
    preview.show.set(true);
    EXPECT_EQ(meshRenderer->mesh.get(), mesh);
    expectQuadAtConvergence(preview, camera);
}

// Without a camera, showing still gives the renderer its mesh, which quadOf() needs, but no
// vertices.
TEST(FocusPlanePreview, ShowToggledBeforeAnyCameraIsHarmless)
{
    FocusPlanePreview preview;
    preview.show.set(false);
    preview.show.set(true);
    EXPECT_TRUE(quadOf(preview).empty());
}

TEST(FocusPlanePreview, AReplacedOrOutlivingCameraNoLongerReachesIt)
{
    // The first camera is destroyed while the preview lives, the second lives on after it.
    auto first = std::make_unique<Brisel::StereoCamera>();
    Brisel::StereoCamera second;
    placeCamera(*first, 1.0f);
    placeCamera(second, 1.0f);
    {
        FocusPlanePreview preview;
        preview.camera.set(first.get());
        preview.camera.set(&second);
        second.convergenceDistance.set(3.0f);
        // Built from the second camera at distance 3; the first one's change to 8 must leave it as
        // it is.
        const std::vector<glm::vec3> before = quadOf(preview);
        first->convergenceDistance.set(8.0f);
        EXPECT_EQ(quadOf(preview), before);
        first.reset();
    }
    // The preview is gone; its connections must be too.
    second.convergenceDistance.set(5.0f);
}
