/*
 * Checks that a camera derives its position, axes and view matrices from its transform, and that a
 * stereo camera derives two more views from its eye and convergence distances. The tests drive
 * this by setting properties and reading the derived ones, with no scene update running. lookAt
 * writes only the local matrix while the views follow the world matrix, so tests that compare a
 * view after lookAt first copy or multiply the local matrix into the world matrix themselves. The
 * stereo settings take a second path, from the camera to its lens, whose order the last test
 * records.
 */
#include <Brisel/core/camera.h>
#include <Brisel/core/camera_lens.h>
#include <Brisel/core/transform.h>

#include "matrix_expectations.h"

#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Brisel::AbstractCamera;
using Brisel::Camera;
using Brisel::Entity;
using Brisel::StereoCamera;
using Brisel::Transform;

namespace {

void expectVecNear(const glm::vec3 &actual, const glm::vec3 &expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

using OkrelTest::expectMatrixWithin;

// Where a view matrix puts the eye, and the point it looks at distance d ahead.
glm::vec3 eyeOf(const glm::mat4 &view)
{
    // The view matrix maps world to camera space, so its inverse carries the camera-space origin
    // back to the eye: translate(0, 0, -2) gives (0, 0, 2). The fourth component must be 1, or the
    // translation would drop out.
    return glm::vec3(glm::inverse(view) * glm::vec4(0, 0, 0, 1));
}

glm::vec3 lookTarget(const glm::mat4 &view, float distance)
{
    // The distance is negated because the camera looks along its own -Z axis.
    return glm::vec3(glm::inverse(view) * glm::vec4(0, 0, -distance, 1));
}

} // namespace

TEST(Camera, CarriesATransformAndALens)
{
    Camera camera;
    ASSERT_NE(camera.transform(), nullptr);
    ASSERT_NE(camera.lens(), nullptr);
    EXPECT_EQ(camera.transform(), camera.component<Transform>());
    EXPECT_EQ(camera.lens(), camera.component<Brisel::CameraLens>());
    EXPECT_FALSE(camera.isStereo());
    EXPECT_EQ(camera.viewMatrix.get(), glm::mat4(1.0f));
    EXPECT_EQ(camera.position.get(), glm::vec3(0.0f));
}

TEST(Camera, FollowsItsWorldMatrix)
{
    Camera camera;
    camera.transform()->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)));
    EXPECT_EQ(camera.position.get(), glm::vec3(0, 0, 5));
    EXPECT_EQ(camera.viewDirection.get(), glm::vec3(0, 0, -1));
    EXPECT_EQ(camera.upVector.get(), glm::vec3(0, 1, 0));
    // The view is the inverse of the world matrix, hence the opposite translation.
    expectMatrixWithin(camera.viewMatrix.get(), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5)));
}

TEST(Camera, AnIdentityWorldMatrixFallsBackToTheLocalMatrix)
{
    Camera camera;
    // The world matrix leaves identity first, so that setting it back to identity below is a real
    // change. The expected (1, 2, 3) then shows that neither the stale (9, 9, 9) nor the origin of
    // the identity matrix is used.
    camera.transform()->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(9, 9, 9)));
    camera.transform()->localMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    camera.transform()->worldMatrix.set(glm::mat4(1.0f));
    EXPECT_EQ(camera.position.get(), glm::vec3(1, 2, 3));
}

TEST(Camera, LookAtPlacesTheTransformAndTheViewFollows)
{
    Camera camera;
    AbstractCamera::lookAt(&camera, glm::vec3(0, 0, 5), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0), false);
    // Looking from (0, 0, 5) at the origin with +Y up needs no rotation, so the placement is a
    // pure translation, the inverse of the view.
    expectMatrixWithin(camera.transform()->localMatrix.get(), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)));

    const glm::vec3 eye(3.0f, 4.0f, -2.0f), center(-1.0f, 0.5f, 6.0f), up(0.0f, 1.0f, 0.0f);
    AbstractCamera::lookAt(&camera, eye, center, up, false);
    // The earlier pose was axis-aligned; this oblique one also exercises the rotation. The local
    // matrix serves as world matrix because the camera has no parent here.
    camera.transform()->worldMatrix.set(camera.transform()->localMatrix.get());
    expectMatrixWithin(camera.viewMatrix.get(), glm::lookAtRH(eye, center, up));
}

TEST(Camera, LookAtWithoutATransformIsRefused)
{
    Entity plain;
    AbstractCamera::lookAt(&plain, glm::vec3(0, 0, 5), glm::vec3(0.0f), glm::vec3(0, 1, 0), false);
    AbstractCamera::lookAt(nullptr, glm::vec3(0, 0, 5), glm::vec3(0.0f), glm::vec3(0, 1, 0), false);
    // Both refused calls must simply return. In particular, lookAt must not create the transform
    // that the entity lacks.
    EXPECT_EQ(plain.component<Transform>(), nullptr);
}

TEST(Camera, LookAtInParentSpaceTakesWorldCoordinates)
{
    Entity root;
    auto *parentTransform = root.createComponent<Transform>();
    const glm::mat4 parentWorld = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)), 0.5f,
                                              glm::vec3(0, 1, 0));
    parentTransform->worldMatrix.set(parentWorld);
    Entity *holder = root.createChild<Entity>(); // no transform: the search goes on to the root
    auto *camera = holder->createChild<Camera>();

    const glm::vec3 eye(12.0f, 1.0f, 4.0f), center(10.0f, 0.0f, 0.0f), up(0, 1, 0);
    // With the last argument true, eye, center and up are world coordinates, and the local matrix
    // has to cancel the parent's rotation and offset. Multiplying by parentWorld afterwards must
    // therefore give back the plain world-space view; had the holder without a transform ended the
    // search, the parent would be applied without being cancelled.
    AbstractCamera::lookAt(camera, eye, center, up, true);
    camera->transform()->worldMatrix.set(parentWorld * camera->transform()->localMatrix.get());
    expectMatrixWithin(camera->viewMatrix.get(), glm::lookAtRH(eye, center, up), 1e-4f);
}

TEST(StereoCamera, EyesSitApartAndLookParallelWithoutToeIn)
{
    StereoCamera camera;
    EXPECT_TRUE(camera.isStereo());
    EXPECT_EQ(camera.lens(), camera.stereoLens());
    camera.interocularDistance.set(0.06f);
    camera.convergenceDistance.set(10.0f);
    // At (0, 0, 2) looking along -Z with +Y up.
    camera.transform()->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2)));

    // Each eye moves half the interocular distance along the camera's right axis, here +X: 0.06 /
    // 2 = 0.03 to either side.
    expectVecNear(eyeOf(camera.leftEyeViewMatrix.get()), glm::vec3(-0.03f, 0, 2));
    expectVecNear(eyeOf(camera.rightEyeViewMatrix.get()), glm::vec3(0.03f, 0, 2));
    // Without toe-in the look target shifts with the eye, so x stays at -0.03 while z goes from 2
    // to 2 - 10 = -8.
    expectVecNear(lookTarget(camera.leftEyeViewMatrix.get(), 10.0f), glm::vec3(-0.03f, 0, -8));
    expectVecNear(lookTarget(camera.rightEyeViewMatrix.get(), 10.0f), glm::vec3(0.03f, 0, -8));
    expectMatrixWithin(camera.centerViewMatrix.get(), glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -2)));

    camera.toeIn.set(true);
    // With toe-in both eyes turn towards one point, (0, 0, -8). Each eye sits 0.03 beside the
    // axis, so its distance to that point is the hypotenuse, slightly more than 10.
    const float toConvergence = std::sqrt(100.0f + 0.03f * 0.03f);
    expectVecNear(lookTarget(camera.leftEyeViewMatrix.get(), toConvergence), glm::vec3(0, 0, -8), 1e-4f);
    expectVecNear(lookTarget(camera.rightEyeViewMatrix.get(), toConvergence), glm::vec3(0, 0, -8), 1e-4f);
}

TEST(StereoCamera, NegativeEyeDistanceSwapsTheEyes)
{
    StereoCamera camera;
    camera.interocularDistance.set(-0.06f);
    camera.convergenceDistance.set(10.0f);
    camera.transform()->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2)));
    // The sign carries through the halving: -0.06 puts the left eye at +0.03 and the right eye at
    // -0.03.
    expectVecNear(eyeOf(camera.leftEyeViewMatrix.get()), glm::vec3(0.03f, 0, 2));
    expectVecNear(eyeOf(camera.rightEyeViewMatrix.get()), glm::vec3(-0.03f, 0, 2));
}

TEST(StereoCamera, LensStartsFromTheCameraSettings)
{
    StereoCamera camera;
    // No setter has run yet, so the lens must have received these values while the camera was
    // being constructed.
    EXPECT_EQ(camera.stereoLens()->convergenceDistance.get(), camera.convergenceDistance.get());
    EXPECT_EQ(camera.stereoLens()->interocularDistance.get(), camera.interocularDistance.get());
    EXPECT_EQ(camera.stereoLens()->toeIn.get(), camera.toeIn.get());
    EXPECT_EQ(camera.convergenceDistance.get(), 0.5f);
}

TEST(StereoCamera, SettingsReachTheLensBeforeTheViewsAreRecomputed)
{
    StereoCamera camera;
    // The transform is placed before the slots are connected, which keeps the view changes it
    // causes out of the log.
    camera.transform()->worldMatrix.set(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 2)));
    std::vector<std::string> log;
    camera.stereoLens()->convergenceDistance.valueChanged.connect([&](float) { log.push_back("lens convergence"); });
    camera.stereoLens()->interocularDistance.valueChanged.connect([&](float) { log.push_back("lens eye distance"); });
    camera.stereoLens()->toeIn.valueChanged.connect([&](bool) { log.push_back("lens toe-in"); });
    camera.centerViewMatrix.valueChanged.connect([&](const glm::mat4 &) { log.push_back("centre view"); });
    camera.leftEyeViewMatrix.valueChanged.connect([&](const glm::mat4 &) { log.push_back("left view"); });

    // The eyes are still parallel, so a new convergence distance leaves the left view equal and
    // only the lens entry is logged. The eye distance and toe-in each alter the left view, and the
    // lens entry must come before it.
    camera.convergenceDistance.set(4.0f);
    camera.interocularDistance.set(0.1f);
    camera.toeIn.set(true);
    EXPECT_EQ(camera.stereoLens()->convergenceDistance.get(), 4.0f);
    EXPECT_EQ(camera.stereoLens()->interocularDistance.get(), 0.1f);
    EXPECT_TRUE(camera.stereoLens()->toeIn.get());
    // The centre view does not depend on the distances along the view direction's line.
    EXPECT_EQ(log, (std::vector<std::string>{"lens convergence", "lens eye distance", "left view", "lens toe-in",
                                             "left view"}));
}
