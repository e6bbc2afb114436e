#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <limits>

// Plain geometry records of bounds and picking, and the pure functions on them. Degenerate input
// never fails: each function states what it yields instead.
namespace Brisel::MathUtils {

// A box whose min lies above its max on some axis is empty: it holds no point, intersects nothing
// and stays empty when transformed.
struct AABB {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    // Boxes that only touch intersect.
    bool intersects(const AABB &other) const;
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    bool operator==(const AABB &other) const = default;
};

// A sphere with a negative radius is empty: rays miss it and it stays empty when transformed. The
// empty sphere of a geometry without extent has radius -infinity, so that a frustum test of the
// form "-radius > distance to a plane" rejects it as well.
struct Sphere {
    glm::vec3 center{0.0f};
    float radius = 0.0f;

    bool isEmpty() const { return radius < 0.0f; }

    bool operator==(const Sphere &other) const = default;
};

struct Segment {
    glm::vec3 start{0.0f};
    glm::vec3 end{0.0f};

    bool operator==(const Segment &other) const = default;
};

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f}; // unit length
    float length = std::numeric_limits<float>::infinity(); // infinity: unbounded

    Segment toSegment() const;
    bool operator==(const Ray &other) const = default;
};

struct TriangleIntersection {
    glm::vec3 barycentric{0.0f}; // weights of the first, second and third vertex
    bool hit = false;
};

// The box that holds all eight transformed corners of box (no division by w); an empty box
// comes back unchanged.
AABB transformAABB(const glm::mat4 &m, const AABB &box);
// Centre transformed as a point; radius scaled by the longest of the matrix's three axes, an
// empty sphere's radius kept.
Sphere transformSphere(const glm::mat4 &m, const Sphere &sphere);
// The plane divided by the length of its normal.
glm::vec4 normalizePlane(glm::vec4 plane);
// Distance along the ray to the sphere's surface, 0 when the origin is inside, -1 on a miss (and
// for an empty sphere).
// The ray's length is not consulted.
float intersectRaySphere(const Ray &ray, const Sphere &sphere);
// One-sided test of the segment origin..origin + direction * length against the triangle: only a
// triangle whose vertices run counter-clockwise seen from the origin is hit. On a hit t is the
// fraction 0..1 of the segment; on a miss t must not be used.
TriangleIntersection intersectSegmentTriangle(const Ray &ray, const glm::vec3 &a, const glm::vec3 &b,
                                              const glm::vec3 &c, float &t);
// The pick ray through a window point, from the near to the far plane. A point not strictly inside
// the viewport (x, y, width, height) gives the zero ray: zero direction and infinite length.
Ray rayFromScreenPoint(glm::vec2 point, glm::vec4 viewport, const glm::mat4 &viewMatrix,
                       const glm::mat4 &projectionMatrix);

} // namespace Brisel::MathUtils
