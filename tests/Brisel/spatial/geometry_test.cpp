/*
 * Checks the geometry functions that bounds and picking build on: box overlap, transforming boxes
 * and spheres, planes, ray hits, and rays made from a screen point. They are free functions or
 * methods of small value types, so each test stands alone and compares with values worked out by
 * hand or by a slower direct method. Two conventions run through them: a sphere test returns -1
 * for a miss and 0 from inside, and a triangle test gives its distance as a fraction of the
 * segment. Empty bounds have to stay empty through each transform.
 */
#include <Brisel/core/math_utils.h>
#include <Brisel/spatial/geometry.h>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "float_limits.h"

#include <cmath>
#include <limits>

using namespace Brisel::MathUtils;

namespace {

using OkrelTest::infinity;
// Finite on purpose: unlike infinity, it gives 0 and not NaN when multiplied by zero.
constexpr float largest = std::numeric_limits<float>::max();

// Compares each component with an absolute tolerance, so far-away points need a larger one than
// the default.
void expectVecNear(const glm::vec3 &actual, const glm::vec3 &expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(AabbIntersection, SeparatedOnAnyAxisMissesAndTouchingHits)
{
    const AABB unit{glm::vec3(0.0f), glm::vec3(1.0f)};
    struct Case {
        AABB other;
        bool intersects;
    };
    // The bounds are closed, so sharing a face or a single corner counts as overlap. The three
    // misses are separated along x, y and z in turn, which catches a test that skips an axis.
    const Case cases[] = {
            {{glm::vec3(0.5f), glm::vec3(2.0f)}, true},
            {{glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(2.0f, 1.0f, 1.0f)}, true}, // touching face
            {{glm::vec3(-1.0f), glm::vec3(0.0f)}, true}, // touching corner
            {{glm::vec3(1.1f, 0.0f, 0.0f), glm::vec3(2.0f, 1.0f, 1.0f)}, false},
            {{glm::vec3(0.0f, -2.0f, 0.0f), glm::vec3(1.0f, -0.1f, 1.0f)}, false},
            {{glm::vec3(0.0f, 0.0f, 1.5f), glm::vec3(1.0f, 1.0f, 2.0f)}, false},
            {{glm::vec3(-5.0f), glm::vec3(5.0f)}, true}, // containing
    };
    // Asked both ways, as the answer must not depend on which box is the receiver.
    for (const Case &c : cases) {
        EXPECT_EQ(unit.intersects(c.other), c.intersects);
        EXPECT_EQ(c.other.intersects(unit), c.intersects);
    }
}

TEST(TransformAabb, RotatedBoxHoldsAllEightCorners)
{
    // Two corners only would give a box of zero width in x here.
    const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), glm::radians(45.0f), glm::vec3(0, 0, 1));
    const AABB flat{glm::vec3(-1.0f, -1.0f, 0.0f), glm::vec3(1.0f, 1.0f, 0.0f)};
    // Corners (-1, -1) and (1, 1) both land on x = 0, while (1, -1) lands on x = 1.414; the width
    // comes from the corners that are neither min nor max.
    const AABB result = transformAABB(rotation, flat);
    expectVecNear(result.min, glm::vec3(-1.4142135f, -1.4142135f, 0.0f));
    expectVecNear(result.max, glm::vec3(1.4142135f, 1.4142135f, 0.0f));
}

TEST(TransformAabb, EqualsTheBoundsOfTheTransformedCorners)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(3, -2, 1));
    m = glm::rotate(m, 0.9f, glm::normalize(glm::vec3(1, -1, 2)));
    // The negative factor mirrors y, so a transformed min corner need not be the smaller one any
    // more.
    m = glm::scale(m, glm::vec3(2.0f, -0.5f, 1.5f));
    const AABB box{glm::vec3(-1.0f, 0.5f, -2.0f), glm::vec3(2.0f, 1.0f, 0.25f)};

    // Starts inverted, so that the first corner replaces both bounds.
    glm::vec3 expectedMin(infinity), expectedMax(-infinity);
    // Bits 0, 1 and 2 of `i` choose max or min for x, y and z: i = 5 gives max.x, min.y, max.z.
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 corner(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                               i & 4 ? box.max.z : box.min.z);
        const glm::vec3 p(m * glm::vec4(corner, 1.0f));
        expectedMin = glm::min(expectedMin, p);
        expectedMax = glm::max(expectedMax, p);
    }
    const AABB result = transformAABB(m, box);
    expectVecNear(result.min, expectedMin);
    expectVecNear(result.max, expectedMax);
}

TEST(TransformSphere, CentreMovesAndRadiusTakesTheLargestScale)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    m = glm::rotate(m, 0.4f, glm::vec3(0, 1, 0));
    m = glm::scale(m, glm::vec3(2.0f, 3.0f, 4.0f));
    const Sphere result = transformSphere(m, Sphere{glm::vec3(1.0f, 0.0f, 0.0f), 1.5f});
    expectVecNear(result.center, glm::vec3(m * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)));
    // The largest scale is 4, so 1.5 becomes 6. A smaller factor would leave parts of the
    // stretched sphere outside; the rotation does not change the scale.
    EXPECT_NEAR(result.radius, 6.0f, 1e-5f);
}

// Empty bounds (an inverted box, a negative radius) hold no point under any transform, including
// the zero matrix, and no ray hits them, not even one starting at their centre.
TEST(EmptyBounds, StayEmptyWhenTransformedAndAreNeverHit)
{
    // Min above max on every axis marks the box as empty; the next checks show that one such axis
    // is enough.
    const AABB emptyBox{glm::vec3(largest), glm::vec3(-largest)};
    const Sphere emptySphere{glm::vec3(0.0f), -infinity};
    EXPECT_TRUE(emptyBox.isEmpty());
    EXPECT_TRUE((AABB{glm::vec3(0, 0, 0), glm::vec3(1, -1, 1)}.isEmpty()));
    EXPECT_FALSE(AABB{}.isEmpty()); // a point is not empty
    EXPECT_TRUE(emptySphere.isEmpty());
    EXPECT_FALSE(Sphere{}.isEmpty());

    // The zero matrix is the hard case: transforming the corners would give a single point, which
    // is not empty, and -infinity times 0 would give NaN for the radius.
    const glm::mat4 matrices[] = {glm::mat4(1.0f), glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7)), glm::vec3(3.0f)),
                                  glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0, 0, 1)), glm::mat4(0.0f)};
    for (const glm::mat4 &m : matrices) {
        EXPECT_TRUE(transformAABB(m, emptyBox).isEmpty());
        // Not even a huge box around the origin may overlap an empty one.
        EXPECT_FALSE(transformAABB(m, emptyBox).intersects(AABB{glm::vec3(-1e30f), glm::vec3(1e30f)}));
        EXPECT_EQ(transformSphere(m, emptySphere).radius, -infinity);
    }
    // Both rays aim straight at the centre or start there, so only the negative radius can turn
    // them into misses.
    for (const Ray &ray : {Ray{glm::vec3(0.0f), glm::vec3(0, 0, -1), infinity}, Ray{glm::vec3(0, 0, 5), glm::vec3(0, 0, -1), 10.0f}})
        EXPECT_EQ(intersectRaySphere(ray, emptySphere), -1.0f);
}

TEST(NormalizePlane, DividesByTheLengthOfTheNormal)
{
    // The normal has length sqrt(9 + 16) = 5, and w is divided as well, 10 / 5 = 2, so that the
    // plane stays the same.
    const glm::vec4 plane = normalizePlane(glm::vec4(0.0f, 3.0f, 4.0f, 10.0f));
    EXPECT_FLOAT_EQ(plane.x, 0.0f);
    EXPECT_FLOAT_EQ(plane.y, 0.6f);
    EXPECT_FLOAT_EQ(plane.z, 0.8f);
    EXPECT_FLOAT_EQ(plane.w, 2.0f);
}

TEST(RaySphere, DistancesForHitsMissesAndInsideOrigins)
{
    const Sphere sphere{glm::vec3(0.0f, 0.0f, -10.0f), 2.0f};
    struct Case {
        const char *name;
        Ray ray;
        float expected;
    };
    // The sphere reaches from z = -12 to -8, hence 8 for the straight hit. At x = 2 the ray
    // touches it beside the centre after 10 units, and at x = 2.5 it is beyond the radius.
    const Case cases[] = {
            {"straight hit", {glm::vec3(0.0f), glm::vec3(0, 0, -1), infinity}, 8.0f},
            {"grazing hit", {glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(0, 0, -1), infinity}, 10.0f},
            {"passing by", {glm::vec3(2.5f, 0.0f, 0.0f), glm::vec3(0, 0, -1), infinity}, -1.0f},
            {"inside", {glm::vec3(0.5f, 0.0f, -10.0f), glm::vec3(1, 0, 0), infinity}, 0.0f},
            // The line behind the origin crosses the sphere, the ray does not.
            {"pointing away", {glm::vec3(0.0f), glm::vec3(0, 0, 1), infinity}, -1.0f},
            // The length is not consulted.
            {"short ray", {glm::vec3(0.0f), glm::vec3(0, 0, -1), 1.0f}, 8.0f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(intersectRaySphere(c.ray, sphere), c.expected, 1e-5f) << c.name;
}

TEST(SegmentTriangle, OnlyCounterClockwiseTrianglesSeenFromTheOriginAreHit)
{
    // Seen from +Z (the origin side) a, b, c run counter-clockwise.
    const glm::vec3 a(-1.0f, -1.0f, 0.0f), b(1.0f, -1.0f, 0.0f), c(0.0f, 1.0f, 0.0f);
    // The segment runs from z = 4 to z = -4 and meets the plane after 4 of its 8 units, so t is
    // 0.5, a fraction and not a distance.
    const Ray ray{glm::vec3(0.0f, 0.0f, 4.0f), glm::vec3(0, 0, -1), 8.0f};
    // Starts outside 0 to 1, so the value checked below must have been written by the call.
    float t = -1.0f;
    const TriangleIntersection hit = intersectSegmentTriangle(ray, a, b, c, t);
    ASSERT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_NEAR(hit.barycentric.x + hit.barycentric.y + hit.barycentric.z, 1.0f, 1e-6f);
    // The weights belong to a, b and c in this order. For the origin they are 0.25, 0.25 and 0.5.
    const glm::vec3 point = hit.barycentric.x * a + hit.barycentric.y * b + hit.barycentric.z * c;
    expectVecNear(point, glm::vec3(0.0f));

    // Swapping two corners reverses the winding, so the same segment now meets the back of the
    // same triangle.
    EXPECT_FALSE(intersectSegmentTriangle(ray, a, c, b, t).hit); // clockwise: back face
}

TEST(SegmentTriangle, EndsOnThePlaneEdgesAndShortSegments)
{
    const glm::vec3 a(-1.0f, -1.0f, 0.0f), b(1.0f, -1.0f, 0.0f), c(0.0f, 1.0f, 0.0f);
    float t = -1.0f;

    // Ends exactly on the plane: a hit at t = 1.
    const TriangleIntersection end = intersectSegmentTriangle({glm::vec3(0, 0, 2), glm::vec3(0, 0, -1), 2.0f}, a, b, c, t);
    EXPECT_TRUE(end.hit);
    EXPECT_FLOAT_EQ(t, 1.0f);

    // Stops short of the plane.
    EXPECT_FALSE(intersectSegmentTriangle({glm::vec3(0, 0, 2), glm::vec3(0, 0, -1), 1.5f}, a, b, c, t).hit);

    // Exactly through vertex a: edges count.
    const TriangleIntersection vertex =
            intersectSegmentTriangle({glm::vec3(-1, -1, 2), glm::vec3(0, 0, -1), 4.0f}, a, b, c, t);
    EXPECT_TRUE(vertex.hit);
    // At a corner the whole weight is on that vertex and the other two are 0.
    expectVecNear(vertex.barycentric, glm::vec3(1, 0, 0));

    // Beside the triangle.
    EXPECT_FALSE(intersectSegmentTriangle({glm::vec3(2, 2, 2), glm::vec3(0, 0, -1), 4.0f}, a, b, c, t).hit);

    // Parallel to the plane (edge-on).
    EXPECT_FALSE(intersectSegmentTriangle({glm::vec3(-2, 0, 0), glm::vec3(1, 0, 0), 4.0f}, a, b, c, t).hit);
}

TEST(RayFromScreenPoint, RunsFromTheNearToTheFarPlaneThroughThePoint)
{
    // The 2.0 matches the 800 by 400 viewport.
    const glm::mat4 projection = perspectiveMatrix(60.0f, 2.0f, 0.5f, 50.0f, true);
    const glm::mat4 view = glm::lookAtRH(glm::vec3(0, 1, 5), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
    const glm::vec4 viewport(0.0f, 0.0f, 800.0f, 400.0f);
    const glm::vec2 point(600.0f, 100.0f);

    const Ray ray = rayFromScreenPoint(point, viewport, view, projection);
    // Window depth 0 lies on the near plane and 1 on the far plane; the ray should join these two
    // points.
    const glm::vec3 nearPoint = unproject(glm::vec3(point, 0.0f), view, projection, viewport);
    const glm::vec3 farPoint = unproject(glm::vec3(point, 1.0f), view, projection, viewport);
    expectVecNear(ray.origin, nearPoint);
    EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-6f);
    // Wider tolerance than for the origin, as float error grows with the much larger values at the
    // far plane.
    EXPECT_NEAR(ray.length, glm::length(farPoint - nearPoint), 1e-3f);
    expectVecNear(ray.toSegment().end, farPoint, 1e-3f);

    // Every point of the ray projects back onto the screen point.
    const glm::vec3 middle = ray.origin + ray.direction * (ray.length * 0.01f);
    const glm::vec3 window = project(middle, view, projection, viewport);
    EXPECT_NEAR(window.x, point.x, 1e-2f);
    EXPECT_NEAR(window.y, point.y, 1e-2f);
}

TEST(RayFromScreenPoint, PointsOnOrOutsideTheViewportEdgeGiveTheZeroRay)
{
    const glm::mat4 projection = perspectiveMatrix(60.0f, 1.0f, 0.5f, 50.0f, true);
    // The viewport starts at (10, 20) and is 100 by 100, so it spans x from 10 to 110 and y from
    // 20 to 120. The first four points sit on one edge each, the last is outside; an edge does not
    // count as inside.
    const glm::vec4 viewport(10.0f, 20.0f, 100.0f, 100.0f);
    for (const glm::vec2 point : {glm::vec2(10.0f, 50.0f), glm::vec2(110.0f, 50.0f), glm::vec2(50.0f, 20.0f),
                                  glm::vec2(50.0f, 120.0f), glm::vec2(-5.0f, -5.0f)}) {
        const Ray ray = rayFromScreenPoint(point, viewport, glm::mat4(1.0f), projection);
        // The zero direction is what tells a caller that there is no ray; the length is infinite,
        // as it may be for a real one. A bounding volume reports no hits for such a ray.
        EXPECT_EQ(ray.direction, glm::vec3(0.0f));
        EXPECT_EQ(ray.origin, glm::vec3(0.0f));
        EXPECT_TRUE(std::isinf(ray.length));
    }
}
