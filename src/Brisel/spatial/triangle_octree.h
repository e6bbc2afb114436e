#pragma once

#include <Brisel/spatial/octree.h>
#include <Brisel/spatial/triangle_bounding_volume.h>

#include <cstdint>
#include <vector>

namespace Brisel {

// The triangle cache of a triangle bounding volume: a depth-3 octree over the mesh's local box
// whose leaves list the triangles whose boxes touch them. A triangle on a cell boundary is listed
// in every cell it touches; one whose box lies outside the root cell is stored nowhere.
class TriangleBoundingVolume::TriangleOctree
{
public:
    static constexpr uint32_t depth = 3;

    explicit TriangleOctree(const MathUtils::AABB &bounds);

    void insert(const Triangle &triangle);
    // A copy of the triangles of a leaf, or of all leaves below an inner node in child order.
    std::vector<Triangle> triangles(const MathUtils::Octree::Node *node) const;

    // The triangles in the leaves the segment crosses, each once (repeated vertex-number triples
    // count once), ordered by vertex numbers. Appends indices into sortedTriangles() to result.
    void collect(const MathUtils::Segment &segment, std::vector<uint32_t> &result) const;
    // Every distinct triangle stored, ordered by vertex numbers.
    const std::vector<Triangle> &sortedTriangles() const;

    const MathUtils::Octree &octree() const { return m_octree; }

private:
    // Orders the triangles by vertex numbers once after insertion, so that a query only sorts
    // plain numbers.
    void prepare() const;

    MathUtils::Octree m_octree;
    std::vector<Triangle> m_triangles; // in insertion order
    std::vector<std::vector<uint32_t>> m_leafTriangles; // per leaf, indices into m_triangles

    // Built by prepare(); queries run on the engine's thread only.
    mutable bool m_prepared = false;
    mutable std::vector<Triangle> m_sortedTriangles;
    mutable std::vector<uint32_t> m_rank; // per inserted triangle, its index in m_sortedTriangles
    mutable std::vector<uint32_t> m_visitStamp; // per sorted triangle, the query that last saw it
    mutable uint32_t m_query = 0;
    mutable std::vector<const MathUtils::Octree::Node *> m_leaves;
};

} // namespace Brisel
