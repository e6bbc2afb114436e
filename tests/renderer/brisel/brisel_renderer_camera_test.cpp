// The program camera copied into the main stereo camera, and the top view and the frustums that
// follow it.
#include "brisel_renderer_fixture.h"

#include <renderer/brisel/frustum.h>

#include <Brisel/core/camera.h>
#include <Brisel/core/transform.h>

#include <glm/geometric.hpp>

namespace TavTest {
namespace {

using tav::brisel::BriselRenderer;
using Mode = tav::StereoCamera::Mode;

// The length of the difference is held against an absolute bound, which allows for rounding in
// unit vectors and in positions of a few units. Coordinates in the thousands would be too coarse
// for it, as neighbouring floats there lie more than 1e-4 apart. A NaN in either vector compares
// false and so fails the check.
bool near(const glm::vec3 &a, const glm::vec3 &b)
{
    return glm::length(a - b) < 1e-4f;
}

using CameraTest = BriselRendererTest;

// The checks follow the chain of copies: program camera to main camera, main camera to the top
// view's stereo camera, and from there to the orthographic camera and the frustums. Later
// expectations are read from the earlier cameras, so the first failure in a case is the one to
// look at.
TEST_F(CameraTest, TheMainCameraTakesTheProgramCamerasViewAndProjectionAndTheTopViewFollows)
{
    build();
    struct Case {
        bool flipped;
        float eyeDistance;
        float focusDistance;
        Mode mode;
        glm::vec3 position;
        glm::vec3 direction;
        glm::vec3 up;
        float fov;
        float aspect;
        float nearPlane;
        float farPlane;
    };
    // The cases run on one renderer, so each must also replace what the case before it left
    // behind. The third gives a direction and an up vector of length sqrt(2), still perpendicular
    // to each other.
    const Case cases[] = {
        { false, 0.06f, 10.0f, Mode::AsymmetricFrustum, { 0, 0, 5 }, { 0, 0, -1 }, { 0, 1, 0 }, 45, 1.5f, 0.1f, 1000 },
        { true, 0.06f, 3.0f, Mode::AsymmetricFrustum, { 1, 2, 3 }, { 1, 0, 0 }, { 0, 1, 0 }, 60, 2.0f, 0.5f, 200 },
        { false, 0.2f, 7.0f, Mode::ToeIn, { -4, 1, 0 }, { 0, -1, 1 }, { 0, 1, 1 }, 30, 0.75f, 0.01f, 50 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flipped " << c.flipped << ", eye distance " << c.eyeDistance);
        m_camera.flipped.set(c.flipped);
        m_camera.eyeDistance.set(c.eyeDistance);
        m_camera.focusDistance.set(c.focusDistance);
        m_camera.mode.set(c.mode);
        m_camera.position.set(c.position);
        m_camera.setViewDirection(c.direction);
        m_camera.setUpVector(c.up);
        m_camera.fov.set(c.fov);
        m_camera.aspectRatio.set(c.aspect);
        m_camera.nearPlane.set(c.nearPlane);
        m_camera.farPlane.set(c.farPlane);
        m_renderer->updateCameraView();
        m_renderer->updateCameraProjection();
        // The values are read only after two frames, so the test does not promise that the copies
        // are in place sooner.
        runFrames(2);

        Brisel::StereoCamera &main = *m_renderer->mainCamera;
        // Flipping swaps the eyes through the sign alone: the second case expects -0.06. Negation
        // is exact in floats, so the values can be compared for equality.
        EXPECT_EQ(main.interocularDistance.get(), (c.flipped ? -1.0f : 1.0f) * c.eyeDistance);
        EXPECT_EQ(main.convergenceDistance.get(), c.focusDistance);
        EXPECT_EQ(main.toeIn.get(), c.mode == Mode::ToeIn);
        EXPECT_TRUE(near(main.position.get(), c.position));
        // Only the main camera's vector is normalized here, so the program camera must already
        // hold a unit vector: the third case's (0, -1, 1) has to be kept as about (0, -0.707,
        // 0.707).
        EXPECT_TRUE(near(glm::normalize(main.viewDirection.get()), m_camera.viewDirection.get()));
        EXPECT_TRUE(near(glm::normalize(main.upVector.get()), m_camera.upVector.get()));
        const Brisel::StereoCameraLens &lens = *main.stereoLens();
        EXPECT_EQ(lens.projectionType.get(), Brisel::AbstractLens::ProjectionType::Perspective);
        EXPECT_EQ(lens.verticalFieldOfView.get(), c.fov);
        EXPECT_EQ(lens.aspectRatio.get(), c.aspect);
        EXPECT_EQ(lens.nearPlane.get(), c.nearPlane);
        EXPECT_EQ(lens.farPlane.get(), c.farPlane);
        EXPECT_EQ(m_renderer->cameraFieldOfView(), c.fov);
        EXPECT_EQ(m_renderer->cameraAspectRatio(), c.aspect);

        // The top view's stereo camera: the main camera with 20 times its eye distance.
        Brisel::StereoCamera &top = *m_renderer->topViewStereoCamera;
        // The sign survives the scaling: the second case expects about -1.2 here.
        EXPECT_EQ(top.interocularDistance.get(), 20.0f * main.interocularDistance.get());
        EXPECT_EQ(top.convergenceDistance.get(), main.convergenceDistance.get());
        EXPECT_EQ(top.toeIn.get(), main.toeIn.get());
        EXPECT_EQ(top.transform()->localMatrix.get(), main.transform()->localMatrix.get());
        EXPECT_EQ(top.stereoLens()->verticalFieldOfView.get(), c.fov);
        EXPECT_EQ(top.stereoLens()->farPlane.get(), c.farPlane);

        // The orthographic camera looks at the middle of the depth range from the side.
        const tav::brisel::TopViewCameraLookAtInfo lookAt = tav::brisel::computeTopViewCameraLookAt(
                top.position.get(), top.viewDirection.get(), top.upVector.get(), c.nearPlane, c.farPlane);
        EXPECT_EQ(m_renderer->topViewLookAt.get(), lookAt);
        EXPECT_TRUE(near(m_renderer->topViewCamera->position.get(), lookAt.eye));
        // The box takes the main camera's signed eye distance, not the enlarged one of the top
        // view's stereo camera: 0.06 in the first case, not 1.2.
        const tav::brisel::TopViewCameraProjInfo box = tav::brisel::computeTopViewCameraProj(
                c.nearPlane, c.farPlane, c.fov, c.aspect, main.interocularDistance.get(), main.toeIn.get());
        EXPECT_EQ(m_renderer->topViewProjection.get(), box);
        EXPECT_EQ(m_renderer->topViewCamera->lens()->left.get(), box.left);
        EXPECT_EQ(m_renderer->topViewCamera->lens()->farPlane.get(), box.farPlane);

        // The frustums take their matrices from the top view's stereo camera, so they are drawn
        // with the enlarged eye distance. One matrix is checked for each eye.
        EXPECT_EQ(m_renderer->leftFrustum()->eyeViewMatrix.get(), top.leftEyeViewMatrix.get());
        EXPECT_EQ(m_renderer->rightFrustum()->eyeProjectionMatrix.get(), top.stereoLens()->rightEyeProjectionMatrix.get());
        EXPECT_EQ(m_renderer->leftFrustum()->convergenceDistance.get(), c.focusDistance);
    }
}

} // namespace
} // namespace TavTest
