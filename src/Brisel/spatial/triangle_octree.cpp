#include <Brisel/spatial/triangle_octree.h>

#include <glm/common.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Brisel {

namespace {

MathUtils::AABB boxOf(const TriangleBoundingVolume::Triangle &triangle)
{
    const auto &p = triangle.positions;
    return MathUtils::AABB{glm::min(glm::min(p[0], p[1]), p[2]), glm::max(glm::max(p[0], p[1]), p[2])};
}

// One triangle while the tree is built: its box, and where it stands in the sorted list.
struct Item {
    glm::vec3 min;
    glm::vec3 max;
    uint32_t triangle;

    glm::vec3 centre() const { return (min + max) * 0.5f; }
};

constexpr float largest = std::numeric_limits<float>::max();

class Builder
{
public:
    using Node = TriangleBoundingVolume::TriangleOctree::Node;

    Builder(std::vector<Item> &items, std::vector<Node> &nodes)
        : m_items(items)
        , m_scratch(items.size())
        , m_nodes(nodes)
    {
    }

    void build(uint32_t nodeIndex, uint32_t begin, uint32_t end, uint32_t depth)
    {
        MathUtils::AABB box{glm::vec3(largest), glm::vec3(-largest)};
        MathUtils::AABB centres = box;
        for (uint32_t i = begin; i < end; ++i) {
            const Item &item = m_items[i];
            box.min = glm::min(box.min, item.min);
            box.max = glm::max(box.max, item.max);
            const glm::vec3 centre = item.centre();
            centres.min = glm::min(centres.min, centre);
            centres.max = glm::max(centres.max, centre);
        }
        Node node;
        node.bounds = box;
        node.first = begin;
        node.count = end - begin;
        node.depth = depth;
        m_nodes[nodeIndex] = node;
        if (end - begin <= TriangleBoundingVolume::TriangleOctree::leafSize ||
            depth >= TriangleBoundingVolume::TriangleOctree::maxDepth)
            return;

        // Split at the middle of the centres, not of the cell: a flat mesh is then cut only along
        // its own plane, and a cluster in a corner of the mesh is reached in few levels.
        const glm::vec3 middle = centres.min + (centres.max - centres.min) * 0.5f;
        const auto octantOf = [&middle](const Item &item) {
            const glm::vec3 centre = item.centre();
            return (centre.x > middle.x ? 1u : 0u) | (centre.y > middle.y ? 2u : 0u) | (centre.z > middle.z ? 4u : 0u);
        };
        std::array<uint32_t, 8> counts{};
        for (uint32_t i = begin; i < end; ++i)
            ++counts[octantOf(m_items[i])];
        const auto children = static_cast<uint32_t>(std::count_if(counts.begin(), counts.end(), [](uint32_t c) { return c > 0; }));
        if (children < 2)
            return; // the centres cannot be told apart: a leaf, however full

        std::array<uint32_t, 8> starts{};
        uint32_t running = begin;
        for (uint32_t octant = 0; octant < 8; ++octant) {
            starts[octant] = running;
            running += counts[octant];
        }
        std::array<uint32_t, 8> next = starts;
        for (uint32_t i = begin; i < end; ++i)
            m_scratch[next[octantOf(m_items[i])]++] = m_items[i];
        std::copy(m_scratch.begin() + begin, m_scratch.begin() + end, m_items.begin() + begin);

        const auto firstChild = static_cast<uint32_t>(m_nodes.size());
        m_nodes.resize(m_nodes.size() + children);
        m_nodes[nodeIndex].leaf = false;
        m_nodes[nodeIndex].first = firstChild;
        m_nodes[nodeIndex].count = children;
        uint32_t child = firstChild;
        for (uint32_t octant = 0; octant < 8; ++octant) {
            if (counts[octant] > 0)
                build(child++, starts[octant], starts[octant] + counts[octant], depth + 1);
        }
    }

private:
    std::vector<Item> &m_items;
    std::vector<Item> m_scratch;
    std::vector<Node> &m_nodes;
};

// The separating-axis test of a segment against boxes, with every box widened by a tolerance
// that covers the rounding of the test itself: a triangle whose edge or corner lies on its
// node's box, touched there by the segment, is never lost.
class SegmentTest
{
public:
    explicit SegmentTest(const MathUtils::Segment &segment)
        : m_sum(segment.start + segment.end)
        , m_direction(segment.end - segment.start)
        , m_absDirection(glm::abs(m_direction))
    {
        const glm::vec3 reach = glm::max(glm::abs(segment.start), glm::abs(segment.end));
        m_reach = std::max({reach.x, reach.y, reach.z});
    }

    bool crosses(const MathUtils::AABB &box) const
    {
        const glm::vec3 magnitude = glm::max(glm::abs(box.min), glm::abs(box.max));
        const float tolerance = 1e-5f * (m_reach + std::max({magnitude.x, magnitude.y, magnitude.z})) +
                                std::numeric_limits<float>::min();
        // Doubled quantities, as in Ericson's test: m from the box's centre, e the box's size.
        const glm::vec3 m = m_sum - box.min - box.max;
        const glm::vec3 e = box.max - box.min + glm::vec3(2.0f * tolerance);
        const glm::vec3 &d = m_direction;
        const glm::vec3 &ad = m_absDirection;
        if (std::abs(m.x) > e.x + ad.x || std::abs(m.y) > e.y + ad.y || std::abs(m.z) > e.z + ad.z)
            return false;
        if (std::abs(m.y * d.z - m.z * d.y) > e.z * ad.y + e.y * ad.z)
            return false;
        if (std::abs(m.z * d.x - m.x * d.z) > e.z * ad.x + e.x * ad.z)
            return false;
        if (std::abs(m.x * d.y - m.y * d.x) > e.y * ad.x + e.x * ad.y)
            return false;
        return true;
    }

private:
    glm::vec3 m_sum;
    glm::vec3 m_direction;
    glm::vec3 m_absDirection;
    float m_reach = 0.0f;
};

} // namespace

TriangleBoundingVolume::TriangleOctree::TriangleOctree(const MathUtils::AABB &bounds)
    : m_bounds(bounds)
{
}

void TriangleBoundingVolume::TriangleOctree::insert(const Triangle &triangle)
{
    if (!m_bounds.intersects(boxOf(triangle)))
        return;
    m_triangles.push_back(triangle);
    m_prepared = false;
}

const std::vector<TriangleBoundingVolume::Triangle> &TriangleBoundingVolume::TriangleOctree::sortedTriangles() const
{
    prepare();
    return m_sortedTriangles;
}

const std::vector<TriangleBoundingVolume::TriangleOctree::Node> &TriangleBoundingVolume::TriangleOctree::nodes() const
{
    prepare();
    return m_nodes;
}

std::span<const uint32_t> TriangleBoundingVolume::TriangleOctree::leafTriangles(const Node &node) const
{
    prepare();
    if (!node.leaf)
        return {};
    return std::span<const uint32_t>(m_leafOrder).subspan(node.first, node.count);
}

void TriangleBoundingVolume::TriangleOctree::prepare() const
{
    if (m_prepared)
        return;
    // Triangles inserted after a query join the ones already sorted.
    std::vector<Triangle> all = std::move(m_sortedTriangles);
    all.insert(all.end(), m_triangles.begin(), m_triangles.end());
    m_triangles.clear();

    // Sort keys rather than whole triangles; the position breaks ties, so that of a repeated
    // vertex-number triple the first one inserted is kept.
    struct Key {
        std::array<uint64_t, 3> vertexIndices;
        uint32_t position;
        bool operator<(const Key &other) const
        {
            return vertexIndices != other.vertexIndices ? vertexIndices < other.vertexIndices : position < other.position;
        }
    };
    std::vector<Key> keys(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        keys[i] = Key{all[i].vertexIndices, static_cast<uint32_t>(i)};
    if (!std::is_sorted(keys.begin(), keys.end()))
        std::sort(keys.begin(), keys.end());
    m_sortedTriangles.clear();
    m_sortedTriangles.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i == 0 || keys[i].vertexIndices != keys[i - 1].vertexIndices)
            m_sortedTriangles.push_back(all[keys[i].position]);
    }
    all = {};
    keys = {};
    build();
    m_prepared = true;
}

void TriangleBoundingVolume::TriangleOctree::build() const
{
    m_nodes.clear();
    m_leafOrder.clear();
    if (m_sortedTriangles.empty())
        return;
    std::vector<Item> items(m_sortedTriangles.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const MathUtils::AABB box = boxOf(m_sortedTriangles[i]);
        items[i] = Item{box.min, box.max, static_cast<uint32_t>(i)};
    }
    m_nodes.reserve(items.size() / leafSize * 2 + 1);
    m_nodes.resize(1);
    Builder builder(items, m_nodes);
    builder.build(0, 0, static_cast<uint32_t>(items.size()), 0);
    m_nodes.shrink_to_fit();
    m_leafOrder.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        m_leafOrder[i] = items[i].triangle;
}

void TriangleBoundingVolume::TriangleOctree::collect(const MathUtils::Segment &segment,
                                                     std::vector<uint32_t> &result) const
{
    prepare();
    if (m_nodes.empty())
        return;
    const size_t first = result.size();
    const SegmentTest test(segment);
    // Depth first: at most seven siblings wait on every level above the node being visited.
    std::array<uint32_t, 7 * maxDepth + 8> pending;
    size_t top = 0;
    pending[top++] = 0;
    while (top > 0) {
        const Node &node = m_nodes[pending[--top]];
        if (!test.crosses(node.bounds))
            continue;
        if (node.leaf) {
            result.insert(result.end(), m_leafOrder.begin() + node.first, m_leafOrder.begin() + node.first + node.count);
            continue;
        }
        for (uint32_t child = node.first + node.count; child-- > node.first;)
            pending[top++] = child;
    }
    std::sort(result.begin() + static_cast<std::ptrdiff_t>(first), result.end());
}

} // namespace Brisel
