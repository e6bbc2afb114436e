// The top-view camera's placement and orthographic box, against values worked out here by other
// means: Rodrigues' rotation formula for the placement, the tangent identity for the box.
#include "vector_expectations.h"

#include <renderer/brisel/top_view_camera.h>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace OkrelTest {
namespace {

using tav::brisel::computeTopViewCameraLookAt;
using tav::brisel::computeTopViewCameraProj;
using tav::brisel::TopViewCameraLookAtInfo;
using tav::brisel::TopViewCameraProjInfo;

// A quarter turn of v about the unit axis k, right-handed: v cos + (k x v) sin + k (k . v)(1 - cos).
glm::dvec3 quarterTurn(const glm::dvec3 &v, const glm::dvec3 &k)
{
    // At 90 degrees the cosine is 0 and the sine 1, so the first term drops out and the others
    // lose their factors. Turning (0, 0, 1) about (1, 0, 0) gives (0, -1, 0).
    return glm::cross(k, v) + k * glm::dot(k, v);
}

// The view direction must have unit length, because the expected centre is measured along it. The
// up vector need be neither unit nor perpendicular, but must not be parallel to the direction, or
// there is no axis to turn about.
struct LookAtCase {
    const char *name;
    glm::vec3 position;
    glm::vec3 viewDirection;
    glm::vec3 up;
    float nearPlane;
    float farPlane;
};

TEST(TopViewCameraTest, LooksAtTheMiddleOfTheDepthRangeFromAQuarterTurnAbove)
{
    // The default camera: the top view looks straight down on the middle of the depth range.
    const TopViewCameraLookAtInfo initial =
            computeTopViewCameraLookAt({ 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f }, 0.1f, 1000.0f);
    // The centre lies at 0.1 + 999.9 / 2 = 500.05 along z. Turned about x, the way from camera to
    // centre points down, so the eye sits the same 500.05 above the centre, and the old forward
    // direction becomes up.
    expectNear(initial.center, { 0.0f, 0.0f, 500.05f }, 1e-3f);
    expectNear(initial.eye, { 0.0f, 500.05f, 500.05f }, 1e-3f);
    expectNear(initial.up, { 0.0f, 0.0f, 1.0f }, 1e-6f);

    const LookAtCase cases[] = {
        { "moved and yawed", { 3.0f, -2.0f, 7.0f }, glm::normalize(glm::vec3(1.0f, 0.0f, 1.0f)), { 0.0f, 1.0f, 0.0f },
          0.5f, 40.0f },
        { "tilted, up not perpendicular", { -1.0f, 4.0f, 2.0f }, glm::normalize(glm::vec3(0.2f, -0.5f, 0.8f)),
          glm::vec3(0.1f, 2.0f, 0.3f), 1.0f, 11.0f },
    };
    for (const LookAtCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference is worked out in double precision, so the tolerances below are left for
        // the single-precision result.
        const glm::dvec3 position(c.position), direction(c.viewDirection), up(c.up);
        // Normalized because a tilted up vector gives a cross product shorter or longer than one,
        // and quarterTurn needs a unit axis.
        const glm::dvec3 axis = glm::normalize(glm::cross(up, direction));
        // For planes at 0.5 and 40 this is 0.5 + 19.75 = 20.25 units in front of the camera.
        const glm::dvec3 center = position + direction * (double(c.nearPlane) + (double(c.farPlane) - c.nearPlane) / 2.0);
        const glm::dvec3 eye = center - quarterTurn(center - position, axis);
        // The up vector is turned as given, not first made perpendicular to the view direction;
        // only its length is corrected.
        const glm::dvec3 expectedUp = glm::normalize(quarterTurn(up, axis));

        const TopViewCameraLookAtInfo info =
                computeTopViewCameraLookAt(c.position, c.viewDirection, c.up, c.nearPlane, c.farPlane);
        expectNear(info.center, glm::vec3(center), 1e-4f);
        expectNear(info.eye, glm::vec3(eye), 1e-4f);
        expectNear(info.up, glm::vec3(expectedUp), 1e-5f);
        // The eye stands as far from the centre as the camera does.
        EXPECT_NEAR(glm::length(info.eye - info.center), glm::length(center - position), 1e-4);
    }
}

// The field of view is in degrees. A negative interocular distance stands for swapped eyes and
// must widen the box as much as a positive one.
struct ProjectionCase {
    const char *name;
    float nearPlane;
    float farPlane;
    float fieldOfView;
    float aspectRatio;
    float interocular;
    bool toeIn;
};

TEST(TopViewCameraTest, BoxCoversTheEyesFrustumsOverTheDepthRange)
{
    // The worked example: the half depth wins over the spread.
    const TopViewCameraProjInfo example = computeTopViewCameraProj(0.1f, 1000.0f, 45.0f, 1.0f, 0.06f, false);
    // Half the depth is 999.9 / 2 = 499.95, while the spread is only about 0.4142 * 999.9 + 0.12 =
    // 414.3. Left is negative and bottom positive, and both signs are part of the expectation.
    EXPECT_NEAR(example.left, -499.95f, 1e-3f);
    EXPECT_NEAR(example.bottom, 499.95f, 1e-3f);
    EXPECT_EQ(example.nearPlane, 0.1f);
    EXPECT_NEAR(example.farPlane, 3000.0f, 1e-3f);

    // The cases fall on both sides of the maximum: the wide ones are decided by the spread, the
    // narrow ones by half the depth. There 25 beats about 20.4, or 14.4 with toe-in.
    const ProjectionCase cases[] = {
        { "worked example", 0.1f, 1000.0f, 45.0f, 1.0f, 0.06f, false },
        { "wide, spread wins", 1.0f, 101.0f, 90.0f, 2.0f, 0.5f, false },
        { "wide with toe-in, no eye spread", 1.0f, 101.0f, 90.0f, 2.0f, 0.5f, true },
        { "eyes swapped", 1.0f, 101.0f, 90.0f, 2.0f, -0.5f, false },
        { "narrow aspect", 2.0f, 52.0f, 60.0f, 0.5f, 3.0f, false },
        { "narrow aspect with toe-in", 2.0f, 52.0f, 60.0f, 0.5f, 3.0f, true },
    };
    const double pi = std::acos(-1.0);
    for (const ProjectionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // tan(atan(x)) = x: the spread needs no angle at all.
        const double depth = double(c.farPlane) - c.nearPlane;
        // Dividing by 360 halves the angle and turns it into radians at once: 90 degrees becomes
        // tan(45°) = 1. With toe-in the eye distance adds nothing.
        const double spread = std::tan(c.fieldOfView * pi / 360.0) * c.aspectRatio * depth +
                              (c.toeIn ? 0.0 : 2.0 * std::abs(double(c.interocular)));
        const double halfWidth = std::max(depth / 2.0, spread);

        const TopViewCameraProjInfo info = computeTopViewCameraProj(c.nearPlane, c.farPlane, c.fieldOfView,
                                                                    c.aspectRatio, c.interocular, c.toeIn);
        // The tolerance grows with the box, as single-precision rounding does. The near plane is
        // compared exactly because it must pass through unchanged.
        EXPECT_NEAR(info.left, -halfWidth, halfWidth * 1e-5);
        EXPECT_NEAR(info.bottom, halfWidth * c.aspectRatio, halfWidth * 1e-5);
        EXPECT_EQ(info.nearPlane, c.nearPlane);
        EXPECT_NEAR(info.farPlane, c.farPlane * 3.0, c.farPlane * 1e-6);
    }

    // Spot values of the wide case: spread 2 * 100 (+ 1 for the eyes), box 201 by 402.
    const TopViewCameraProjInfo wide = computeTopViewCameraProj(1.0f, 101.0f, 90.0f, 2.0f, 0.5f, false);
    // These literals do not go through the formula above, so a mistake made both there and in the
    // tested code would still show.
    EXPECT_NEAR(wide.left, -201.0f, 1e-3f);
    EXPECT_NEAR(wide.bottom, 402.0f, 1e-3f);
    const TopViewCameraProjInfo toeIn = computeTopViewCameraProj(1.0f, 101.0f, 90.0f, 2.0f, 0.5f, true);
    EXPECT_NEAR(toeIn.left, -200.0f, 1e-3f);
}

TEST(TopViewCameraTest, RecordsCompareMemberByMember)
{
    const TopViewCameraLookAtInfo lookAt{ { 1.0f, 2.0f, 3.0f }, { 4.0f, 5.0f, 6.0f }, { 0.0f, 1.0f, 0.0f } };
    EXPECT_EQ(lookAt, lookAt);
    // Each change touches one member, so a comparison that left that member out would call the
    // records equal and fail here.
    const std::function<void(TopViewCameraLookAtInfo &)> lookAtChanges[] = {
        [](TopViewCameraLookAtInfo &info) { info.eye.z += 1.0f; },
        [](TopViewCameraLookAtInfo &info) { info.center.x += 1.0f; },
        [](TopViewCameraLookAtInfo &info) { info.up.y = -1.0f; },
    };
    for (const auto &change : lookAtChanges) {
        // A fresh copy each time, so that changes do not add up and hide a member that is not
        // compared.
        TopViewCameraLookAtInfo other = lookAt;
        change(other);
        EXPECT_NE(other, lookAt);
    }

    const TopViewCameraProjInfo projection{ -1.0f, 1.0f, 0.1f, 30.0f };
    EXPECT_EQ(projection, projection);
    const std::function<void(TopViewCameraProjInfo &)> projectionChanges[] = {
        [](TopViewCameraProjInfo &info) { info.left = -2.0f; },
        [](TopViewCameraProjInfo &info) { info.bottom = 2.0f; },
        [](TopViewCameraProjInfo &info) { info.nearPlane = 0.2f; },
        [](TopViewCameraProjInfo &info) { info.farPlane = 31.0f; },
    };
    for (const auto &change : projectionChanges) {
        TopViewCameraProjInfo other = projection;
        change(other);
        EXPECT_NE(other, projection);
    }
    // Value-initialized records must have zeros in every member, not leftover values.
    EXPECT_EQ(TopViewCameraProjInfo{}, (TopViewCameraProjInfo{ 0.0f, 0.0f, 0.0f, 0.0f }));
}

} // namespace
} // namespace OkrelTest
