/*
 * Builds the whole tree in the constructor by halving the box on each axis, level by level, then
 * gathers the leaves depth first and numbers them in that order. A query walks down from the root,
 * drops a subtree as soon as its cell fails the test and appends the leaves that remain. After
 * construction the queries only read the tree, so leaf pointers and indices hold for the octree's
 * lifetime.
 */
#include <Brisel/spatial/octree.h>

#include <cmath>

namespace Brisel::MathUtils {

namespace {

template<typename Test>
void collectLeaves(const Octree::Node &node, uint32_t maxDepth, const Test &test,
                   std::vector<const Octree::Node *> &leaves)
{
    if (!test(node.bounds))
        return;
    // With maxDepth 0 the root is itself a leaf, so a query yields the root or nothing.
    if (node.depth >= static_cast<int32_t>(maxDepth) || node.isLeaf()) {
        leaves.push_back(&node);
        return;
    }
    for (const auto &child : node.children)
        collectLeaves(*child, maxDepth, test, leaves);
}

void collectLeafList(const Octree::Node &node, std::vector<const Octree::Node *> &leaves)
{
    if (node.isLeaf()) {
        leaves.push_back(&node);
        return;
    }
    for (const auto &child : node.children)
        collectLeafList(*child, leaves);
}

} // namespace

bool segmentIntersectsBox(const Segment &segment, const AABB &box)
{
    // Ericson's separating-axis test, on doubled quantities so that no halving is needed.
    const glm::vec3 d = segment.end - segment.start;
    // m is twice the offset between the two centres, and e and absD are twice the half extents. On
    // one axis, a segment 3..5 against a box 0..2 gives m = 6 > 2 + 2, separated; a segment 2..4
    // gives 4 > 4, which is false, so touching counts.
    const glm::vec3 m = segment.start + segment.end - box.min - box.max;
    const glm::vec3 e = box.max - box.min;
    const glm::vec3 absD = glm::abs(d);
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(m[axis]) > e[axis] + absD[axis])
            return false;
    }
    // The epsilon keeps a segment that runs parallel to an axis from being separated by
    // rounding in the cross products.
    const glm::vec3 ad = absD + glm::vec3(1e-9f);
    if (std::abs(m.y * d.z - m.z * d.y) > e.z * ad.y + e.y * ad.z)
        return false;
    if (std::abs(m.z * d.x - m.x * d.z) > e.z * ad.x + e.x * ad.z)
        return false;
    if (std::abs(m.x * d.y - m.y * d.x) > e.y * ad.x + e.x * ad.y)
        return false;
    return true;
}

Octree::Octree(const AABB &bounds, uint32_t maxDepth)
    : m_maxDepth(maxDepth)
{
    // The bounds must be set before split, which derives the child cells from them.
    m_root.bounds = bounds;
    if (maxDepth > 0)
        split(m_root);
    collectLeafList(m_root, m_leaves);
    for (size_t i = 0; i < m_leaves.size(); ++i)
        const_cast<Node *>(m_leaves[i])->leafIndex = static_cast<int32_t>(i);
}

void Octree::split(Node &node)
{
    const glm::vec3 min = node.bounds.min;
    const glm::vec3 max = node.bounds.max;
    const glm::vec3 mid = min + (max - min) * 0.5f;
    node.children.reserve(8);
    // For a box 0..4 on each axis, i = 5 sets bits 0 and 2: upper x, upper z, lower y, so the cell
    // runs from (2, 0, 2) to (4, 2, 4).
    for (int i = 0; i < 8; ++i) {
        auto child = std::make_unique<Node>();
        // Bit 0 picks the upper x half, bit 1 the lower z half, bit 2 the lower y half.
        const bool upperX = (i & 1) != 0;
        const bool lowerZ = (i & 2) != 0;
        const bool lowerY = (i & 4) != 0;
        child->bounds.min = glm::vec3(upperX ? mid.x : min.x, lowerY ? min.y : mid.y, lowerZ ? min.z : mid.z);
        child->bounds.max = glm::vec3(upperX ? max.x : mid.x, lowerY ? mid.y : max.y, lowerZ ? mid.z : max.z);
        child->depth = node.depth + 1;
        // Stays valid because nodes live on the heap and the root inside an octree that cannot be
        // copied.
        child->parent = &node;
        if (static_cast<uint32_t>(child->depth) < m_maxDepth)
            split(*child);
        node.children.push_back(std::move(child));
    }
}

std::vector<const Octree::Node *> Octree::intersectLine(const Segment &segment) const
{
    std::vector<const Node *> leaves;
    intersectLine(segment, leaves);
    return leaves;
}

void Octree::intersectLine(const Segment &segment, std::vector<const Node *> &leaves) const
{
    collectLeaves(
            m_root, m_maxDepth, [&segment](const AABB &cell) { return segmentIntersectsBox(segment, cell); }, leaves);
}

void Octree::intersectBox(const AABB &box, std::vector<const Node *> &leaves) const
{
    collectLeaves(
            m_root, m_maxDepth, [&box](const AABB &cell) { return cell.intersects(box); }, leaves);
}

} // namespace Brisel::MathUtils
