/*
 * Geometry helpers for culling and picking: overlap and transformation of bounds, plane scaling,
 * and ray tests. rayFromScreenPoint builds a world-space ray that the sphere and triangle tests
 * can take. The matrix functions for bounds drop the fourth component of the result, so they
 * expect affine matrices.
 */
#include <Brisel/spatial/geometry.h>

#include <Brisel/core/math_utils.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace Brisel::MathUtils {

// A gap on one axis is enough to separate the boxes. The comparisons are strict, so boxes that
// merely touch count as intersecting.
bool AABB::intersects(const AABB &other) const
{
    if (other.min.x > max.x || min.x > other.max.x)
        return false;
    if (other.min.y > max.y || min.y > other.max.y)
        return false;
    if (other.min.z > max.z || min.z > other.max.z)
        return false;
    return true;
}

// Needs a finite length: infinity times a zero direction component is NaN.
Segment Ray::toSegment() const
{
    return {origin, origin + direction * length};
}

AABB transformAABB(const glm::mat4 &m, const AABB &box)
{
    // An empty box passes through unchanged, because the sorting below would turn inverted corners
    // into a filled box.
    if (box.isEmpty())
        return box;
    // Per axis, the extreme corners are found term by term (Arvo): this equals transforming all
    // eight corners, so the box stays complete under rotation.
    glm::vec3 min(m[3]);
    glm::vec3 max(m[3]);
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            // A negative factor swaps the ends: with -2 and a range of 1 to 3, a is -2 and b is
            // -6, so -6 goes to min and -2 to max.
            const float a = m[column][row] * box.min[column];
            const float b = m[column][row] * box.max[column];
            min[row] += std::min(a, b);
            max[row] += std::max(a, b);
        }
    }
    return {min, max};
}

// The new radius is the longest of the three transformed axis offsets: radius 2 under a scale of
// (1, 2, 3) becomes 6. An empty sphere moves its center but keeps its radius, and so stays empty.
Sphere transformSphere(const glm::mat4 &m, const Sphere &sphere)
{
    if (sphere.isEmpty())
        return {glm::vec3(m * glm::vec4(sphere.center, 1.0f)), sphere.radius};
    const glm::vec3 center(m * glm::vec4(sphere.center, 1.0f));
    const float r = sphere.radius;
    const float x = glm::length(glm::vec3(m * glm::vec4(sphere.center + glm::vec3(r, 0, 0), 1.0f)) - center);
    const float y = glm::length(glm::vec3(m * glm::vec4(sphere.center + glm::vec3(0, r, 0), 1.0f)) - center);
    const float z = glm::length(glm::vec3(m * glm::vec4(sphere.center + glm::vec3(0, 0, r), 1.0f)) - center);
    return {center, std::max({x, y, z})};
}

// The normal must not be zero. w is scaled along with it, so the plane stays the same: (0, 0, 2,
// 4) becomes (0, 0, 1, 2).
glm::vec4 normalizePlane(glm::vec4 plane)
{
    const float length = std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
    const float inverse = 1.0f / length;
    return {plane.x * inverse, plane.y * inverse, plane.z * inverse, plane.w / length};
}

// Needs a unit direction. Returns the distance to the first hit, 0 when the origin is inside, or
// -1 for a miss; the ray's length is left to the caller. From (0, 0, -5) along +z at a unit sphere
// around the origin, b is -5, c is 24, and t is 5 - 1 = 4.
float intersectRaySphere(const Ray &ray, const Sphere &sphere)
{
    if (sphere.isEmpty())
        return -1.0f;
    const glm::vec3 m = ray.origin - sphere.center;
    const float b = glm::dot(m, ray.direction);
    const float c = glm::dot(m, m) - sphere.radius * sphere.radius;
    // The origin is outside and the ray points away from the center.
    if (b > 0.0f && c > 0.0f)
        return -1.0f;
    const float discriminant = b * b - c;
    if (discriminant < 0.0f)
        return -1.0f;
    const float t = -b - std::sqrt(discriminant);
    return t < 0.0f ? 0.0f : t;
}

// Needs a finite ray length. On a hit, t is the fraction of the segment from 0 to 1, not a
// distance, and the vector holds the weights of a, b and c. t is also written on some misses, so
// read it only after a hit.
TriangleIntersection intersectSegmentTriangle(const Ray &ray, const glm::vec3 &a, const glm::vec3 &b,
                                              const glm::vec3 &c, float &t)
{
    const glm::vec3 p = ray.origin;
    const glm::vec3 q = ray.origin + ray.direction * ray.length;
    const glm::vec3 ab = b - a;
    const glm::vec3 ac = c - a;
    const glm::vec3 qp = p - q;
    const glm::vec3 n = glm::cross(ab, ac);

    const float d = glm::dot(qp, n);
    // One-sided: the segment must run against the normal of ab x ac. Parallel segments and
    // triangles without area give 0 and are rejected too.
    if (!(d > 0.0f))
        return {};
    const glm::vec3 ap = p - a;
    t = glm::dot(ap, n);
    if (t < 0.0f || t > d)
        return {};
    const glm::vec3 e = glm::cross(qp, ap);
    float v = glm::dot(ac, e);
    if (v < 0.0f || v > d)
        return {};
    float w = -glm::dot(ab, e);
    if (w < 0.0f || v + w > d)
        return {};

    // The tests above compare with d instead of 1, so the division is done only for a real hit.
    const float ood = 1.0f / d;
    t *= ood;
    v *= ood;
    w *= ood;
    return {glm::vec3(1.0f - v - w, v, w), true};
}

Ray rayFromScreenPoint(glm::vec2 point, glm::vec4 viewport, const glm::mat4 &viewMatrix,
                       const glm::mat4 &projectionMatrix)
{
    Ray ray; // the zero ray: zero origin and direction, infinite length
    // Points on the border are outside: in a viewport of (0, 0, 800, 600), x = 0 gives the zero
    // ray.
    const bool inside = viewport.x < point.x && point.x < viewport.x + viewport.z && viewport.y < point.y &&
                        point.y < viewport.y + viewport.w;
    if (!inside)
        return ray;
    // Depths 0 and 1 give the two ends of the ray, so its length limits hits to what lies between
    // them.
    const glm::vec3 nearPoint = unproject(glm::vec3(point, 0.0f), viewMatrix, projectionMatrix, viewport);
    const glm::vec3 farPoint = unproject(glm::vec3(point, 1.0f), viewMatrix, projectionMatrix, viewport);
    const float length = glm::length(farPoint - nearPoint);
    ray.origin = nearPoint;
    ray.direction = (farPoint - nearPoint) * (1.0f / length);
    ray.length = length;
    return ray;
}

} // namespace Brisel::MathUtils
