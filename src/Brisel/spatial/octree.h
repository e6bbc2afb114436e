#pragma once

#include <Brisel/spatial/geometry.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Brisel::MathUtils {

// A fixed-depth octree over a box: every node down to maxDepth is built at once, so a cell's
// place in the tree never changes and callers can attach their own data to the leaves.
class Octree
{
public:
    struct Node {
        AABB bounds;
        int32_t depth = 0;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children; // eight, or none in a leaf
        // Position of a leaf in depth-first order (0 for the first leaf), -1 for inner nodes.
        int32_t leafIndex = -1;

        bool isLeaf() const { return children.empty(); }
    };

    Octree(const AABB &bounds, uint32_t maxDepth);
    Octree(const Octree &) = delete;
    Octree &operator=(const Octree &) = delete;

    const Node &root() const { return m_root; }
    uint32_t maxDepth() const { return m_maxDepth; }
    // Leaves in depth-first order, children in index order.
    const std::vector<const Node *> &leaves() const { return m_leaves; }

    // The leaves whose cells the segment crosses, in depth-first order.
    std::vector<const Node *> intersectLine(const Segment &segment) const;
    // The same without allocating: appends the leaves to the given vector.
    void intersectLine(const Segment &segment, std::vector<const Node *> &leaves) const;
    // The leaves whose cells the box intersects (touching counts), in depth-first order.
    void intersectBox(const AABB &box, std::vector<const Node *> &leaves) const;

private:
    void split(Node &node);

    Node m_root;
    uint32_t m_maxDepth;
    std::vector<const Node *> m_leaves;
};

// Separating-axis test of a segment against a box; touching counts as crossing.
bool segmentIntersectsBox(const Segment &segment, const AABB &box);

} // namespace Brisel::MathUtils
