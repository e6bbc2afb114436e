#include <Brisel/spatial/triangle_octree.h>

#include <algorithm>
#include <numeric>

namespace Brisel {

namespace {

bool lessByVertexIndices(const TriangleBoundingVolume::Triangle &a, const TriangleBoundingVolume::Triangle &b)
{
    return a.vertexIndices < b.vertexIndices;
}

MathUtils::AABB boxOf(const TriangleBoundingVolume::Triangle &triangle)
{
    const auto &p = triangle.positions;
    return MathUtils::AABB{glm::min(glm::min(p[0], p[1]), p[2]), glm::max(glm::max(p[0], p[1]), p[2])};
}

void appendTriangles(const MathUtils::Octree::Node &node, const std::vector<TriangleBoundingVolume::Triangle> &all,
                     const std::vector<std::vector<uint32_t>> &leafTriangles,
                     std::vector<TriangleBoundingVolume::Triangle> &result)
{
    if (node.isLeaf()) {
        for (uint32_t index : leafTriangles[static_cast<size_t>(node.leafIndex)])
            result.push_back(all[index]);
        return;
    }
    for (const auto &child : node.children)
        appendTriangles(*child, all, leafTriangles, result);
}

} // namespace

TriangleBoundingVolume::TriangleOctree::TriangleOctree(const MathUtils::AABB &bounds)
    : m_octree(bounds, depth)
    , m_leafTriangles(m_octree.leaves().size())
{
}

void TriangleBoundingVolume::TriangleOctree::insert(const Triangle &triangle)
{
    m_leaves.clear();
    m_octree.intersectBox(boxOf(triangle), m_leaves);
    if (m_leaves.empty())
        return;
    const auto index = static_cast<uint32_t>(m_triangles.size());
    m_triangles.push_back(triangle);
    for (const auto *leaf : m_leaves)
        m_leafTriangles[static_cast<size_t>(leaf->leafIndex)].push_back(index);
    m_prepared = false;
}

std::vector<TriangleBoundingVolume::Triangle>
TriangleBoundingVolume::TriangleOctree::triangles(const MathUtils::Octree::Node *node) const
{
    std::vector<Triangle> result;
    if (node)
        appendTriangles(*node, m_triangles, m_leafTriangles, result);
    return result;
}

const std::vector<TriangleBoundingVolume::Triangle> &TriangleBoundingVolume::TriangleOctree::sortedTriangles() const
{
    prepare();
    return m_sortedTriangles;
}

void TriangleBoundingVolume::TriangleOctree::prepare() const
{
    if (m_prepared)
        return;
    std::vector<uint32_t> order(m_triangles.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
        return lessByVertexIndices(m_triangles[a], m_triangles[b]);
    });
    m_sortedTriangles.clear();
    m_sortedTriangles.reserve(order.size());
    m_rank.assign(m_triangles.size(), 0);
    for (uint32_t index : order) {
        // A repeated vertex-number triple is the same triangle: keep its first occurrence.
        if (m_sortedTriangles.empty() || m_sortedTriangles.back().vertexIndices != m_triangles[index].vertexIndices)
            m_sortedTriangles.push_back(m_triangles[index]);
        m_rank[index] = static_cast<uint32_t>(m_sortedTriangles.size() - 1);
    }
    m_visitStamp.assign(m_sortedTriangles.size(), 0);
    m_query = 0;
    m_prepared = true;
}

void TriangleBoundingVolume::TriangleOctree::collect(const MathUtils::Segment &segment,
                                                     std::vector<uint32_t> &result) const
{
    prepare();
    if (++m_query == 0) {
        // The stamps wrapped round: start them afresh.
        std::fill(m_visitStamp.begin(), m_visitStamp.end(), 0u);
        m_query = 1;
    }
    m_leaves.clear();
    m_octree.intersectLine(segment, m_leaves);
    const size_t first = result.size();
    for (const auto *leaf : m_leaves) {
        for (uint32_t index : m_leafTriangles[static_cast<size_t>(leaf->leafIndex)]) {
            const uint32_t rank = m_rank[index];
            if (m_visitStamp[rank] != m_query) {
                m_visitStamp[rank] = m_query;
                result.push_back(rank);
            }
        }
    }
    std::sort(result.begin() + static_cast<std::ptrdiff_t>(first), result.end());
}

} // namespace Brisel
