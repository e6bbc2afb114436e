/*
 * Checks the projection matrices of the mono and stereo lenses against glm or values worked out by
 * hand, and counts how often a change is announced. Tests set lens parameters and read the matrix
 * properties, which follow by themselves. Matrices are indexed column first, as in glm, so [2][0]
 * is the x shift that grows with depth. The perspective projection flips y compared with glm; the
 * orthographic one does not.
 */
#include <Brisel/core/camera_lens.h>

#include "matrix_expectations.h"

#include <VelBindings/binding.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>

using Brisel::AbstractLens;
using Brisel::CameraLens;
using Brisel::StereoCameraLens;

namespace {

using OkrelTest::expectMatrixNear;

// The division by w applies the perspective, so results are positions in the image and can be
// compared between the eyes.
glm::vec3 toNdc(const glm::mat4 &m, const glm::vec3 &p)
{
    const glm::vec4 c = m * glm::vec4(p, 1.0f);
    return glm::vec3(c) / c.w;
}

} // namespace

TEST(CameraLens, DefaultProjectionIsTheKnownPerspective)
{
    CameraLens lens;
    EXPECT_FALSE(lens.isStereo());
    glm::mat4 expected(0.0f);
    // 4.5107 is 1 / tan(12.5 degrees): a vertical field of view of 25 degrees at aspect ratio 1.
    // The depth terms follow from near 0.1 and far 1000: 1000 / -999.9 and -100 / 999.9.
    expected[0][0] = 4.5107083f;
    expected[1][1] = -4.5107083f;
    expected[2][2] = -1.0001f;
    expected[2][3] = -1.0f;
    expected[3][2] = -0.10001f;
    expectMatrixNear(lens.projectionMatrix.get(), expected);
}

TEST(CameraLens, FollowsItsParametersAndMatchesGlm)
{
    CameraLens lens;
    int changes = 0;
    lens.projectionChanged.connect([&](AbstractLens *l) {
        EXPECT_EQ(l, &lens);
        ++changes;
    });
    lens.setPerspectiveProjection(60.0f, 1.5f, 0.5f, 200.0f);
    glm::mat4 expected = glm::perspectiveRH_ZO(60.0f * 0.017453292f, 1.5f, 0.5f, 200.0f);
    // Negates glm's y scale to match the lens's flipped y axis.
    expected[1][1] = -expected[1][1];
    expectMatrixNear(lens.projectionMatrix.get(), expected, 1e-5f);
    EXPECT_EQ(changes, 4); // one recomputation per changed parameter (the type did not change)

    changes = 0;
    lens.setOrthographicProjection(-2.0f, 4.0f, -1.0f, 3.0f, 0.5f, 200.0f);
    EXPECT_EQ(lens.projectionType.get(), AbstractLens::ProjectionType::Orthographic);
    expectMatrixNear(lens.projectionMatrix.get(), glm::orthoRH_ZO(-2.0f, 4.0f, -1.0f, 3.0f, 0.5f, 200.0f));
    // Four extents and the type changed; near and far already had these values and announce
    // nothing.
    EXPECT_EQ(changes, 5);

    changes = 0;
    lens.setOrthographicProjection(-2.0f, 4.0f, -1.0f, 3.0f, 0.5f, 200.0f);
    EXPECT_EQ(changes, 0);
}

TEST(CameraLens, OrthographicWithTheDefaultExtents)
{
    CameraLens lens;
    lens.projectionType.set(AbstractLens::ProjectionType::Orthographic);
    glm::mat4 expected(0.0f);
    // 2 / (0.5 - -0.5): the default extents are one unit wide and high around the centre.
    expected[0][0] = 2.0f;
    expected[1][1] = 2.0f;
    expected[2][2] = -1.0f / 999.9f;
    expected[3][2] = -0.1f / 999.9f;
    expected[3][3] = 1.0f;
    expectMatrixNear(lens.projectionMatrix.get(), expected);
}

TEST(CameraLens, ProjectionMatrixIsReadOnlyAndBoundParametersStopTheSetter)
{
    CameraLens lens;
    EXPECT_THROW(lens.projectionMatrix.set(glm::mat4(1.0f)), VelBindings::ReadOnlyProperty);

    VelBindings::Property<float> source{0.7f};
    lens.aspectRatio.setUpdater(VelBindings::makeBinding(source));
    // The setter assigns its parameters one after another and does not roll back, so a bound one
    // in the middle leaves the lens partly changed.
    EXPECT_THROW(lens.setPerspectiveProjection(40.0f, 2.0f, 1.0f, 10.0f), VelBindings::ReadOnlyProperty);
    EXPECT_EQ(lens.verticalFieldOfView.get(), 40.0f); // set before the bound one
    EXPECT_EQ(lens.nearPlane.get(), 0.1f); // after it: untouched
}

TEST(StereoCameraLens, InitialEyesEqualTheCentre)
{
    StereoCameraLens lens;
    EXPECT_TRUE(lens.isStereo());
    EXPECT_EQ(lens.leftEyeProjectionMatrix.get(), lens.centerProjectionMatrix.get());
    EXPECT_EQ(lens.rightEyeProjectionMatrix.get(), lens.centerProjectionMatrix.get());
    CameraLens mono;
    EXPECT_EQ(lens.centerProjectionMatrix.get(), mono.projectionMatrix.get());
}

TEST(StereoCameraLens, OffAxisEyesMeetAtTheConvergenceDistance)
{
    StereoCameraLens lens;
    lens.convergenceDistance.set(10.0f);
    lens.interocularDistance.set(0.06f);
    const glm::mat4 left = lens.leftEyeProjectionMatrix.get();
    const glm::mat4 right = lens.rightEyeProjectionMatrix.get();
    // Half the eye distance over the convergence distance, scaled by the x factor: 4.5107 * 0.03 /
    // 10 = 0.01353.
    EXPECT_NEAR(left[2][0], 0.0135321f, 1e-6f);
    EXPECT_NEAR(right[2][0], -0.0135321f, 1e-6f);

    // Only the horizontal shift differs from the centre projection.
    glm::mat4 unshifted = left;
    unshifted[2][0] = 0.0f;
    expectMatrixNear(unshifted, lens.centerProjectionMatrix.get());

    // Each eye sits half the eye distance off centre; the point straight ahead of the centre at the
    // convergence distance lands in the middle of both images (zero parallax).
    const glm::vec3 convergencePoint(0.0f, 0.0f, -10.0f);
    const glm::mat4 leftView = glm::translate(glm::mat4(1.0f), glm::vec3(0.03f, 0.0f, 0.0f));
    const glm::mat4 rightView = glm::translate(glm::mat4(1.0f), glm::vec3(-0.03f, 0.0f, 0.0f));
    // The view moves the point to x = 0.03, so clip x is 4.5107 * 0.03 - 0.01353 * 10 = 0.
    EXPECT_NEAR(toNdc(left * leftView, convergencePoint).x, 0.0f, 1e-5f);
    EXPECT_NEAR(toNdc(right * rightView, convergencePoint).x, 0.0f, 1e-5f);
    // Nearer points pop out: crossed disparity.
    const glm::vec3 nearPoint(0.0f, 0.0f, -2.0f);
    // At depth 2 the shift makes up for only a fifth of the offset, leaving about +0.054 for the
    // left eye and -0.054 for the right.
    EXPECT_GT(toNdc(left * leftView, nearPoint).x, toNdc(right * rightView, nearPoint).x);
}

TEST(StereoCameraLens, ToeInGivesBothEyesTheCentreProjection)
{
    StereoCameraLens lens;
    lens.convergenceDistance.set(10.0f);
    lens.interocularDistance.set(0.06f);
    // With toe-in the projections carry no shift, even though both distances are set.
    lens.toeIn.set(true);
    EXPECT_EQ(lens.leftEyeProjectionMatrix.get(), lens.centerProjectionMatrix.get());
    EXPECT_EQ(lens.rightEyeProjectionMatrix.get(), lens.centerProjectionMatrix.get());
}

TEST(StereoCameraLens, ConvergenceBelowOneCentimetreCountsAsOneCentimetre)
{
    StereoCameraLens reference;
    reference.interocularDistance.set(0.06f);
    reference.convergenceDistance.set(0.01f);
    // The shift divides by this distance: zero has no result and a negative value would swap the
    // eyes' shifts, so small values are raised to 0.01.
    for (const float convergence : {0.0f, -3.0f, 0.005f}) {
        StereoCameraLens lens;
        lens.interocularDistance.set(0.06f);
        lens.convergenceDistance.set(convergence);
        EXPECT_EQ(lens.leftEyeProjectionMatrix.get(), reference.leftEyeProjectionMatrix.get()) << convergence;
    }
}

TEST(StereoCameraLens, OrthographicEyesShiftTheirExtents)
{
    StereoCameraLens lens;
    lens.setOrthographicProjection(-2.0f, 2.0f, -1.0f, 1.0f, 0.5f, 50.0f);
    lens.convergenceDistance.set(5.0f);
    lens.interocularDistance.set(0.2f);
    // 0.1 * 0.1 = 0.01, so the right eye spans -2.01 to 1.99 and the left eye -1.99 to 2.01.
    const float shift = (0.5f / 5.0f) * 0.1f; // positive for the right eye
    expectMatrixNear(lens.rightEyeProjectionMatrix.get(), glm::orthoRH_ZO(-2.0f - shift, 2.0f - shift, -1.0f, 1.0f, 0.5f, 50.0f));
    expectMatrixNear(lens.leftEyeProjectionMatrix.get(), glm::orthoRH_ZO(-2.0f + shift, 2.0f + shift, -1.0f, 1.0f, 0.5f, 50.0f));
}

TEST(StereoCameraLens, ASharedParameterAnnouncesEachChangedMatrix)
{
    StereoCameraLens lens;
    lens.interocularDistance.set(0.06f);
    int changes = 0;
    lens.projectionChanged.connect([&](AbstractLens *) { ++changes; });
    lens.nearPlane.set(0.2f);
    // One announcement each for the centre, left and right matrices.
    EXPECT_EQ(changes, 3);
    changes = 0;
    lens.interocularDistance.set(0.08f); // the centre does not depend on it
    EXPECT_EQ(changes, 2);
}
