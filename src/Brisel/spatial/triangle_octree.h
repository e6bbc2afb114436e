#pragma once

#include <Brisel/spatial/triangle_bounding_volume.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace Brisel {

// The triangle cache of a triangle bounding volume: an octree over the triangles' centres whose
// cells are split while they hold more than leafSize triangles. Every triangle lives in exactly
// one leaf, and every node carries the box of the triangles below it, so a ray visits only the
// nodes whose boxes its segment crosses and meets each triangle once. A triangle whose box lies
// outside the mesh's local box given at construction is stored nowhere.
//
// Triangles are inserted first; the tree is built when first queried, or beside the caller once
// buildInBackground is called. An octree destroyed during a background build stops it and waits
// only for a bounded step of it (some thousands of triangles), however large the mesh.
class TriangleBoundingVolume::TriangleOctree
{
public:
    // A cell holding more triangles than this is split...
    static constexpr uint32_t leafSize = 8;
    // ...unless it lies this deep already. Cells halve the spread of their triangles' centres at
    // every level, so only meshes of many nearly coincident triangles reach the limit.
    static constexpr uint32_t maxDepth = 24;

    struct Node {
        MathUtils::AABB bounds; // the box of the triangles below the node
        uint32_t first = 0; // first child in nodes(), or first entry of the leaf in the leaf order
        uint32_t count = 0; // children, or triangles of the leaf
        uint32_t depth = 0;
        bool leaf = true;
    };

    explicit TriangleOctree(const MathUtils::AABB &bounds);
    // Stops a background build and waits for its thread.
    ~TriangleOctree();
    TriangleOctree(const TriangleOctree &) = delete;
    TriangleOctree &operator=(const TriangleOctree &) = delete;

    // Room for this many triangles, so that filling a large mesh never moves them.
    void reserve(size_t triangleCount);
    void insert(const Triangle &triangle);
    // Builds the tree over the triangles inserted so far on a thread of its own; nothing may be
    // inserted afterwards. A query waits for it: ask ready() first to avoid waiting. Returns
    // whether a thread was started (not when the tree is built or being built, or no thread could
    // be had); then built is called on it once the tree is built (not when the build was stopped).
    // built must not touch the octree.
    bool buildInBackground(std::function<void()> built = {});
    // Says a background build is to come: ready() is false from now until it has built the tree.
    // Nothing may be inserted afterwards. A query meanwhile builds the tree on its own thread.
    void awaitBackgroundBuild();
    // awaitBackgroundBuild was called and buildInBackground not yet.
    bool backgroundBuildAwaited() const { return m_buildAwaited; }
    // False while a background build runs or is awaited.
    bool ready() const { return !m_building.load(std::memory_order_acquire); }

    // The triangles in the leaves whose boxes the segment crosses, ordered by vertex numbers, of
    // a vertex-number triple met more than once only the first inserted. Appends indices into
    // triangles() to result.
    void collect(const MathUtils::Segment &segment, std::vector<uint32_t> &result) const;
    // Every triangle stored, in insertion order.
    const std::vector<Triangle> &triangles() const { return m_triangles; }

    // The mesh's local box the octree was made for.
    const MathUtils::AABB &bounds() const { return m_bounds; }
    // The root first (none when nothing is stored); the children of a node are consecutive.
    const std::vector<Node> &nodes() const;
    // A leaf's triangles as indices into triangles(); empty for an inner node.
    std::span<const uint32_t> leafTriangles(const Node &node) const;

private:
    // Waits for a background build, then builds the tree unless it is built.
    void build() const;
    // Builds the tree over the triangles inserted so far, unless it is built.
    void buildTree() const;

    MathUtils::AABB m_bounds;
    std::vector<Triangle> m_triangles;

    // Built by the first query after an insertion; queries run on the engine's thread only.
    mutable bool m_built = false;
    mutable std::vector<Node> m_nodes;
    mutable std::vector<uint32_t> m_leafOrder; // indices into m_triangles, leaf after leaf
    // The background build: it alone touches the members above until m_building is false.
    mutable std::thread m_builder;
    mutable std::atomic<bool> m_building{false};
    mutable bool m_buildAwaited = false;
    // Set by the destructor: the build leaves its tree unfinished.
    std::atomic<bool> m_stopBuilding{false};
};

} // namespace Brisel
