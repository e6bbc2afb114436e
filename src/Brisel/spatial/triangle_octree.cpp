#include <Brisel/spatial/triangle_octree.h>

#include <glm/common.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>

namespace Brisel {

namespace Private {
// Runs the hook on the building thread at every stop check of every octree's build, with the flag
// the check reads next; an empty hook ends that. Only the tests that stop a build halfway use it,
// and they declare it themselves. Set it while no build runs.
void setTriangleOctreeStopCheckHook(std::function<void(const std::atomic<bool> &stop)> hook);
} // namespace Private

namespace {

MathUtils::AABB boxOf(const TriangleBoundingVolume::Triangle &triangle)
{
    const auto &p = triangle.positions;
    return MathUtils::AABB{glm::min(glm::min(p[0], p[1]), p[2]), glm::max(glm::max(p[0], p[1]), p[2])};
}

// One triangle while the tree is built: the centre of its box, and its place in insertion order.
struct Item {
    glm::vec3 centre;
    uint32_t triangle;
};

constexpr float largest = std::numeric_limits<float>::max();

// A background build looks at its stop flag after at most this many steps (an item placed, moved
// or looked at): the root of a large mesh walks every triangle several times, and a model freed
// while its tree is built waits for the build to stop.
constexpr uint32_t stopCheckInterval = 1u << 14;

using StopCheckHook = std::function<void(const std::atomic<bool> &stop)>;

// Empty but in the tests of a build's stop checks.
StopCheckHook &stopCheckHook()
{
    static StopCheckHook hook;
    return hook;
}

// Counts the build's steps and reads the stop flag every stopCheckInterval of them; once it was
// seen set, every step says so.
class StopCheck
{
public:
    explicit StopCheck(const std::atomic<bool> &stop)
        : m_stop(stop)
        , m_hook(stopCheckHook())
    {
    }

    bool step()
    {
        if (++m_steps < stopCheckInterval)
            return m_stopped;
        m_steps = 0;
        if (m_hook)
            m_hook(m_stop);
        m_stopped = m_stop.load(std::memory_order_relaxed);
        return m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    const std::atomic<bool> &m_stop;
    const StopCheckHook &m_hook;
    uint32_t m_steps = 0;
    bool m_stopped = false;
};

// std::partition that gives up once the build is stopped, leaving the range in some order.
template<typename Iterator, typename Predicate>
Iterator partitionItems(Iterator first, Iterator last, Predicate lower, StopCheck &check)
{
    for (;;) {
        while (first != last && lower(*first)) {
            ++first;
            if (check.step())
                return first;
        }
        if (first == last)
            return first;
        --last;
        while (first != last && !lower(*last)) {
            --last;
            if (check.step())
                return first;
        }
        if (first == last)
            return first;
        std::iter_swap(first, last);
        ++first;
        if (check.step())
            return first;
    }
}

class Builder
{
public:
    using Node = TriangleBoundingVolume::TriangleOctree::Node;

    Builder(const std::vector<TriangleBoundingVolume::Triangle> &triangles, std::vector<Item> &items,
            std::vector<Node> &nodes, StopCheck &check)
        : m_triangles(triangles)
        , m_items(items)
        , m_nodes(nodes)
        , m_check(check)
    {
    }

    // Builds the node over items begin to end; its box is the box of its leaves' triangles,
    // gathered on the way back up.
    void build(uint32_t nodeIndex, uint32_t begin, uint32_t end, uint32_t depth)
    {
        Node node;
        node.first = begin;
        node.count = end - begin;
        node.depth = depth;
        m_nodes[nodeIndex] = node;
        // A stopped build leaves the rest unsplit: nothing reads a tree whose build was stopped.
        if (m_check.stopped())
            return;
        if (end - begin <= TriangleBoundingVolume::TriangleOctree::leafSize ||
            depth >= TriangleBoundingVolume::TriangleOctree::maxDepth) {
            finishLeaf(nodeIndex);
            return;
        }
        MathUtils::AABB centres{glm::vec3(largest), glm::vec3(-largest)};
        for (uint32_t i = begin; i < end; ++i) {
            centres.min = glm::min(centres.min, m_items[i].centre);
            centres.max = glm::max(centres.max, m_items[i].centre);
            if (m_check.step())
                return;
        }

        // Split at the middle of the centres, not of the cell: a flat mesh is then cut only along
        // its own plane, and a cluster in a corner of the mesh is reached in few levels. Octant i
        // takes the upper x half with bit 0, y with bit 1, z with bit 2; order within a leaf
        // does not matter, so the items are partitioned in place.
        const glm::vec3 middle = centres.min + (centres.max - centres.min) * 0.5f;
        const auto lower = [&middle](int axis) {
            return [&middle, axis](const Item &item) { return !(item.centre[axis] > middle[axis]); };
        };
        std::array<std::vector<Item>::iterator, 9> split;
        split[0] = m_items.begin() + begin;
        split[8] = m_items.begin() + end;
        split[4] = partitionItems(split[0], split[8], lower(2), m_check);
        split[2] = partitionItems(split[0], split[4], lower(1), m_check);
        split[6] = partitionItems(split[4], split[8], lower(1), m_check);
        for (int octant = 0; octant < 8; octant += 2)
            split[octant + 1] = partitionItems(split[octant], split[octant + 2], lower(0), m_check);
        if (m_check.stopped())
            return;
        uint32_t children = 0;
        for (int octant = 0; octant < 8; ++octant)
            children += split[octant] != split[octant + 1] ? 1 : 0;
        if (children < 2) {
            finishLeaf(nodeIndex); // the centres cannot be told apart: a leaf, however full
            return;
        }

        const auto firstChild = static_cast<uint32_t>(m_nodes.size());
        m_nodes.resize(m_nodes.size() + children);
        m_nodes[nodeIndex].leaf = false;
        m_nodes[nodeIndex].first = firstChild;
        m_nodes[nodeIndex].count = children;
        uint32_t child = firstChild;
        for (int octant = 0; octant < 8; ++octant) {
            if (split[octant] != split[octant + 1])
                build(child++, static_cast<uint32_t>(split[octant] - m_items.begin()),
                      static_cast<uint32_t>(split[octant + 1] - m_items.begin()), depth + 1);
        }
        MathUtils::AABB box{glm::vec3(largest), glm::vec3(-largest)};
        for (uint32_t i = firstChild; i < firstChild + children; ++i) {
            box.min = glm::min(box.min, m_nodes[i].bounds.min);
            box.max = glm::max(box.max, m_nodes[i].bounds.max);
        }
        m_nodes[nodeIndex].bounds = box;
    }

private:
    void finishLeaf(uint32_t nodeIndex)
    {
        Node &node = m_nodes[nodeIndex];
        MathUtils::AABB box{glm::vec3(largest), glm::vec3(-largest)};
        // A leaf of nearly coincident triangles may hold most of the mesh.
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            const auto &p = m_triangles[m_items[i].triangle].positions;
            box.min = glm::min(glm::min(glm::min(box.min, p[0]), p[1]), p[2]);
            box.max = glm::max(glm::max(glm::max(box.max, p[0]), p[1]), p[2]);
            if (m_check.step())
                return;
        }
        node.bounds = box;
    }

    const std::vector<TriangleBoundingVolume::Triangle> &m_triangles;
    std::vector<Item> &m_items;
    std::vector<Node> &m_nodes;
    StopCheck &m_check;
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

TriangleBoundingVolume::TriangleOctree::~TriangleOctree()
{
    m_stopBuilding.store(true, std::memory_order_relaxed);
    if (m_builder.joinable())
        m_builder.join();
}

void TriangleBoundingVolume::TriangleOctree::awaitBackgroundBuild()
{
    if (m_built || m_builder.joinable())
        return;
    m_buildAwaited = true;
    m_building.store(true, std::memory_order_release);
}

bool TriangleBoundingVolume::TriangleOctree::buildInBackground(std::function<void()> built)
{
    const bool awaited = std::exchange(m_buildAwaited, false);
    if (m_built || m_builder.joinable()) {
        if (awaited)
            m_building.store(false, std::memory_order_release);
        return false;
    }
    m_building.store(true, std::memory_order_release);
    try {
        m_builder = std::thread([this, built = std::move(built)] {
            buildTree();
            m_building.store(false, std::memory_order_release);
            if (built && !m_stopBuilding.load(std::memory_order_relaxed))
                built();
        });
    } catch (const std::system_error &) {
        // No thread to be had: the first query builds the tree, as without a background build.
        m_building.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void TriangleBoundingVolume::TriangleOctree::reserve(size_t triangleCount)
{
    m_triangles.reserve(triangleCount);
}

void TriangleBoundingVolume::TriangleOctree::insert(const Triangle &triangle)
{
    if (!m_bounds.intersects(boxOf(triangle)))
        return;
    m_triangles.push_back(triangle);
    m_built = false;
}

const std::vector<TriangleBoundingVolume::TriangleOctree::Node> &TriangleBoundingVolume::TriangleOctree::nodes() const
{
    build();
    return m_nodes;
}

std::span<const uint32_t> TriangleBoundingVolume::TriangleOctree::leafTriangles(const Node &node) const
{
    build();
    if (!node.leaf)
        return {};
    return std::span<const uint32_t>(m_leafOrder).subspan(node.first, node.count);
}

void TriangleBoundingVolume::TriangleOctree::build() const
{
    if (m_builder.joinable())
        m_builder.join();
    buildTree();
    // A tree built here, not beside, ends the wait for the background build.
    if (m_buildAwaited) {
        m_buildAwaited = false;
        m_building.store(false, std::memory_order_release);
    }
}

void TriangleBoundingVolume::TriangleOctree::buildTree() const
{
    if (m_built)
        return;
    m_built = true;
    m_nodes.clear();
    m_leafOrder.clear();
    if (m_triangles.empty())
        return;
    StopCheck check(m_stopBuilding);
    std::vector<Item> items;
    items.reserve(m_triangles.size());
    for (size_t i = 0; i < m_triangles.size(); ++i) {
        const MathUtils::AABB box = boxOf(m_triangles[i]);
        items.push_back(Item{(box.min + box.max) * 0.5f, static_cast<uint32_t>(i)});
        if (check.step())
            return;
    }
    // Leaves hold about half their fill on average: room for the usual tree.
    m_nodes.reserve(items.size() / (leafSize / 2) + 1);
    m_nodes.resize(1);
    Builder builder(m_triangles, items, m_nodes, check);
    builder.build(0, 0, static_cast<uint32_t>(items.size()), 0);
    m_leafOrder.reserve(items.size());
    for (const Item &item : items) {
        if (check.step())
            return;
        m_leafOrder.push_back(item.triangle);
    }
}

void Private::setTriangleOctreeStopCheckHook(std::function<void(const std::atomic<bool> &stop)> hook)
{
    stopCheckHook() = std::move(hook);
}

void TriangleBoundingVolume::TriangleOctree::collect(const MathUtils::Segment &segment,
                                                     std::vector<uint32_t> &result) const
{
    build();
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
    // Every triangle lives in one leaf; only a repeated vertex-number triple is met twice.
    const auto begin = result.begin() + static_cast<std::ptrdiff_t>(first);
    std::sort(begin, result.end(), [this](uint32_t a, uint32_t b) {
        const auto &indicesA = m_triangles[a].vertexIndices;
        const auto &indicesB = m_triangles[b].vertexIndices;
        return indicesA != indicesB ? indicesA < indicesB : a < b;
    });
    result.erase(std::unique(begin, result.end(),
                             [this](uint32_t a, uint32_t b) { return m_triangles[a].vertexIndices == m_triangles[b].vertexIndices; }),
                 result.end());
}

} // namespace Brisel
