/*
 * Compares the projection, viewport and normal-matrix helpers with glm, with hand-computed values
 * and with points pushed through the matrices. Depth runs from 0 at the near plane to 1 at the far
 * plane, and the last bool argument of the projection builders selects right-handed view space,
 * looking along -Z. Right-handed perspective also flips Y, which the viewport tests rely on when
 * they pass its result to project and unproject.
 */
#include <Brisel/core/math_utils.h>

#include "matrix_expectations.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include <cmath>

using namespace Brisel::MathUtils;

namespace {

using OkrelTest::expectMatrixNear;

// Overload for 3x3 matrices beside the 4x4 one brought in above. The tolerance is absolute here,
// not scaled by the size of the expected element.
void expectMatrixNear(const glm::mat3 &actual, const glm::mat3 &expected, float tolerance = 1e-6f)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "element [" << c << "][" << r << "]";
}

} // namespace

TEST(ProjectionMatrices, PerspectiveOfTheDefaultLensHasTheKnownElements)
{
    // The elements follow from the arguments: 1 / tan(12.5 degrees) = 4.5107 for x and y, 1000 /
    // (0.1 - 1000) = -1.0001 for depth scale, and -(1000 * 0.1) / 999.9 = -0.10001 for depth
    // offset.
    const glm::mat4 m = perspectiveMatrix(25.0f, 1.0f, 0.1f, 1000.0f, true);
    glm::mat4 expected(0.0f);
    expected[0][0] = 4.5107083f;
    expected[1][1] = -4.5107083f;
    expected[2][2] = -1.0001f;
    expected[2][3] = -1.0f;
    expected[3][2] = -0.10001f;
    expectMatrixNear(m, expected);
}

TEST(ProjectionMatrices, PerspectiveMatchesGlmZeroToOneWithYFlipped)
{
    struct Case {
        float fov, aspect, nearPlane, farPlane;
    };
    for (const Case &c : {Case{25.0f, 1.0f, 0.1f, 1000.0f}, Case{60.0f, 16.0f / 9.0f, 0.5f, 50.0f},
                          Case{90.0f, 0.5f, 1.0f, 2.0f}}) {
        // perspectiveMatrix takes degrees while glm takes radians, hence the factor of pi / 180.
        const float fovRadians = c.fov * 0.017453292f;
        glm::mat4 rightHanded = glm::perspectiveRH_ZO(fovRadians, c.aspect, c.nearPlane, c.farPlane);
        // Only the right-handed variant flips Y; the left-handed result is compared with glm
        // unchanged.
        rightHanded[1][1] = -rightHanded[1][1];
        expectMatrixNear(perspectiveMatrix(c.fov, c.aspect, c.nearPlane, c.farPlane, true), rightHanded, 1e-5f);
        expectMatrixNear(perspectiveMatrix(c.fov, c.aspect, c.nearPlane, c.farPlane, false),
                         glm::perspectiveLH_ZO(fovRadians, c.aspect, c.nearPlane, c.farPlane), 1e-5f);
    }
}

// The bounds are asymmetric, so swapped arguments would show up in the offset elements. Unlike
// perspectiveMatrix, the right-handed results match glm here without a Y flip.
TEST(ProjectionMatrices, OrthographicAndFrustumTakeTopBeforeBottom)
{
    // glm takes (left, right, bottom, top); ours take top before bottom.
    expectMatrixNear(orthographicMatrix(-2.0f, 3.0f, 4.0f, -1.0f, 0.5f, 20.0f, true),
                     glm::orthoRH_ZO(-2.0f, 3.0f, -1.0f, 4.0f, 0.5f, 20.0f));
    expectMatrixNear(orthographicMatrix(-2.0f, 3.0f, 4.0f, -1.0f, 0.5f, 20.0f, false),
                     glm::orthoLH_ZO(-2.0f, 3.0f, -1.0f, 4.0f, 0.5f, 20.0f));
    expectMatrixNear(frustumMatrix(-0.2f, 0.3f, 0.4f, -0.1f, 0.5f, 20.0f, true),
                     glm::frustumRH_ZO(-0.2f, 0.3f, -0.1f, 0.4f, 0.5f, 20.0f));
}

TEST(ProjectionMatrices, LeftHandedFrustumMapsTheNearCornersToTheClipCorners)
{
    // Checked geometrically: the left-handed view looks along +Z.
    const float l = -0.2f, r = 0.3f, t = 0.4f, b = -0.1f, n = 0.5f, f = 20.0f;
    const glm::mat4 m = frustumMatrix(l, r, t, b, n, f, false);
    // For x this gives 2 * 0.3 - 0.2 * 0.5 = 0.5 with w = z = 0.5, so the quotient is 1, the right
    // edge of clip space.
    const glm::vec4 topRight = m * glm::vec4(r, t, n, 1.0f);
    const glm::vec4 bottomLeft = m * glm::vec4(l, b, n, 1.0f);
    const glm::vec4 farCentre = m * glm::vec4(0.0f, 0.0f, f, 1.0f);
    EXPECT_NEAR(topRight.x / topRight.w, 1.0f, 1e-5f);
    EXPECT_NEAR(topRight.y / topRight.w, 1.0f, 1e-5f);
    EXPECT_NEAR(topRight.z / topRight.w, 0.0f, 1e-5f);
    EXPECT_NEAR(bottomLeft.x / bottomLeft.w, -1.0f, 1e-5f);
    EXPECT_NEAR(bottomLeft.y / bottomLeft.w, -1.0f, 1e-5f);
    EXPECT_NEAR(farCentre.z / farCentre.w, 1.0f, 1e-5f);
}

TEST(ProjectionMatrices, PerspectiveMapsNearToDepthZeroAndFarToOne)
{
    const glm::mat4 m = perspectiveMatrix(40.0f, 1.5f, 0.25f, 80.0f, true);
    // The planes are given as positive distances, but points in front of a right-handed camera
    // have negative z.
    const glm::vec4 nearPoint = m * glm::vec4(0.0f, 0.0f, -0.25f, 1.0f);
    const glm::vec4 farPoint = m * glm::vec4(0.0f, 0.0f, -80.0f, 1.0f);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-6f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-6f);
    // +Y in view space goes to -Y in clip space.
    const glm::vec4 upPoint = m * glm::vec4(0.0f, 1.0f, -5.0f, 1.0f);
    EXPECT_LT(upPoint.y / upPoint.w, 0.0f);
}

TEST(ProjectAndUnproject, ProjectMapsClipSpaceToTheViewportAndKeepsDepth)
{
    const glm::mat4 projection = perspectiveMatrix(60.0f, 2.0f, 1.0f, 100.0f, true);
    const glm::mat4 view = glm::lookAtRH(glm::vec3(1, 2, 3), glm::vec3(0, 0, -10), glm::vec3(0, 1, 0));
    const glm::vec4 viewport(10.0f, 20.0f, 800.0f, 400.0f);
    const glm::vec3 point(0.5f, -0.25f, -7.0f);

    glm::vec4 clip = projection * view * glm::vec4(point, 1.0f);
    clip /= clip.w;
    const glm::vec3 window = project(point, view, projection, viewport);
    // The range -1 to 1 is stretched over the viewport: clip x of -1 lands on 10 and +1 on 10 + 2
    // * 400 = 810. Depth already runs from 0 to 1 and passes through unscaled.
    EXPECT_NEAR(window.x, 10.0f + (clip.x + 1.0f) * 400.0f, 1e-3f);
    EXPECT_NEAR(window.y, 20.0f + (clip.y + 1.0f) * 200.0f, 1e-3f);
    EXPECT_NEAR(window.z, clip.z, 1e-6f);

    // unproject must undo both the viewport mapping and the perspective divide, so feeding it the
    // window position and depth returns the starting point within rounding.
    const glm::vec3 back = unproject(window, view, projection, viewport);
    EXPECT_NEAR(back.x, point.x, 1e-3f);
    EXPECT_NEAR(back.y, point.y, 1e-3f);
    EXPECT_NEAR(back.z, point.z, 1e-3f);
}

TEST(ProjectAndUnproject, ZeroClipWIsNotDividedBy)
{
    // A point in the camera's plane has clip w = 0.
    const glm::mat4 projection = perspectiveMatrix(90.0f, 1.0f, 1.0f, 10.0f, true);
    const glm::vec4 viewport(0.0f, 0.0f, 100.0f, 100.0f);
    const glm::vec3 point(0.5f, 0.25f, 0.0f);
    const glm::vec4 clip = projection * glm::vec4(point, 1.0f);
    ASSERT_EQ(clip.w, 0.0f);
    const glm::vec3 window = project(point, glm::mat4(1.0f), projection, viewport);
    // The undivided clip values go straight through the viewport mapping. A 90 degree field of
    // view scales x by 1, so x is (0.5 * 0.5 + 0.5) * 100 = 75; y is flipped to -0.25 and gives
    // 37.5.
    EXPECT_FLOAT_EQ(window.x, (clip.x * 0.5f + 0.5f) * 100.0f);
    EXPECT_FLOAT_EQ(window.y, (clip.y * 0.5f + 0.5f) * 100.0f);
    EXPECT_FLOAT_EQ(window.z, clip.z);
}

TEST(ProjectAndUnproject, ViewportCornerAtDepthZeroIsTheNearPlaneCorner)
{
    const float nearPlane = 0.5f;
    const glm::mat4 projection = perspectiveMatrix(90.0f, 2.0f, nearPlane, 10.0f, true);
    const glm::vec4 viewport(5.0f, 7.0f, 200.0f, 100.0f);
    const glm::vec3 corner = unproject(glm::vec3(5.0f, 7.0f, 0.0f), glm::mat4(1.0f), projection, viewport);
    // Normalised (-1, -1): left edge and, with clip Y pointing down, the top edge of the near plane.
    const float halfHeight = std::tan(45.0f * 0.017453292f) * nearPlane;
    // Half the near-plane height is tan(45 degrees) * 0.5 = 0.5, and the aspect of 2 doubles it
    // sideways, so the corner is about (-1, 0.5, -0.5).
    EXPECT_NEAR(corner.x, -2.0f * halfHeight, 1e-5f);
    EXPECT_NEAR(corner.y, halfHeight, 1e-5f);
    EXPECT_NEAR(corner.z, -nearPlane, 1e-5f);
}

TEST(NormalMatrix, IsTheInverseTransposeOfTheUpperBlock)
{
    glm::mat4 scaleX(1.0f);
    scaleX[0][0] = 2.0f;
    // Stretching x by 2 must shrink the x part of a normal to 1 / 2, or normals would no longer
    // stand at right angles to the stretched surface.
    expectMatrixNear(inverseTransposeOfUpper3x3(scaleX), glm::mat3(glm::vec3(0.5f, 0, 0), glm::vec3(0, 1, 0),
                                                                   glm::vec3(0, 0, 1)));

    const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    // The inverse of a rotation is its transpose, so the inverse transpose is the rotation itself.
    expectMatrixNear(inverseTransposeOfUpper3x3(rotation), glm::mat3(rotation));

    // The translation must leave no trace in the result, since only the upper 3x3 block is read.
    glm::mat4 general = glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7)) * rotation;
    general[1][0] += 0.3f; // shear
    general = glm::scale(general, glm::vec3(1.5f, 0.5f, 3.0f));
    expectMatrixNear(inverseTransposeOfUpper3x3(general), glm::transpose(glm::inverse(glm::mat3(general))), 1e-5f);
}

TEST(NormalMatrix, SingularMatrixGivesNonFiniteValues)
{
    // The second column is twice the first, so the determinant is 0. The cofactor for [2][2] is 1
    // * 4 - 2 * 2 = 0 as well, and dividing it by the determinant gives NaN; callers that need
    // finite normals must not pass such a matrix.
    const glm::mat3 singular(glm::vec3(1, 2, 3), glm::vec3(2, 4, 6), glm::vec3(0, 0, 1));
    const glm::mat3 result = inverseTranspose3x3(singular);
    EXPECT_FALSE(std::isfinite(result[2][2]));
}
