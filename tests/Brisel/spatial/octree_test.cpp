/*
 * Checks an octree whose boxes are split down to a fixed depth, and the query that lists the
 * leaves a segment meets. Each test builds its own tree, so no state passes between them. Expected
 * results are either cells worked out by hand or, for random segments, distances sampled along the
 * segment without walking the tree, so an error in the traversal cannot hide in the expectation.
 */
#include <Brisel/spatial/octree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

using Brisel::MathUtils::AABB;
using Brisel::MathUtils::Octree;
using Brisel::MathUtils::Segment;

bool contains(const AABB &box, const glm::vec3 &p)
{
    return glm::all(glm::greaterThanEqual(p, box.min)) && glm::all(glm::lessThanEqual(p, box.max));
}

// Squared distance from the segment to the box, found by sampling: enough to tell a crossed cell
// from one that is clearly apart.
float sampledDistance(const Segment &segment, const AABB &box)
{
    float best = std::numeric_limits<float>::max();
    for (int i = 0; i <= 400; ++i) {
        const glm::vec3 p = glm::mix(segment.start, segment.end, float(i) / 400.0f);
        // Clamping a sample to the box gives the nearest point of the box, so the distance is
        // exactly 0 for a sample inside it.
        const glm::vec3 q = glm::clamp(p, box.min, box.max);
        best = std::min(best, glm::length(p - q));
    }
    return best;
}

TEST(OctreeTest, BuildsEveryLevelWithChildrenInTheirFixedOrder)
{
    const Octree octree(AABB{glm::vec3(0.0f), glm::vec3(2.0f)}, 3);
    const auto &root = octree.root();
    EXPECT_EQ(root.depth, 0);
    EXPECT_EQ(root.parent, nullptr);
    ASSERT_EQ(root.children.size(), 8u);
    // In the child index, 1 picks the upper x half, 2 the lower z half and 4 the lower y half.
    // Child 7 is therefore upper x, lower y, lower z: (1, 0, 0) to (2, 1, 1).
    EXPECT_EQ(root.children[0]->bounds, (AABB{{0, 1, 1}, {1, 2, 2}}));
    EXPECT_EQ(root.children[1]->bounds, (AABB{{1, 1, 1}, {2, 2, 2}}));
    EXPECT_EQ(root.children[2]->bounds, (AABB{{0, 1, 0}, {1, 2, 1}}));
    EXPECT_EQ(root.children[4]->bounds, (AABB{{0, 0, 1}, {1, 1, 2}}));
    EXPECT_EQ(root.children[7]->bounds, (AABB{{1, 0, 0}, {2, 1, 1}}));
    EXPECT_EQ(root.children[7]->parent, &root);
    EXPECT_EQ(root.children[7]->children[0]->depth, 2);

    // Three levels of eight children give 8 * 8 * 8 = 512 leaves.
    ASSERT_EQ(octree.leaves().size(), 512u);
    for (size_t i = 0; i < octree.leaves().size(); ++i) {
        EXPECT_EQ(octree.leaves()[i]->depth, 3);
        EXPECT_EQ(octree.leaves()[i]->leafIndex, int32_t(i));
        EXPECT_TRUE(octree.leaves()[i]->children.empty());
    }
    // Depth first: the first eight leaves are the children of the first grandchild.
    EXPECT_EQ(octree.leaves()[7], root.children[0]->children[0]->children[7].get());
    EXPECT_EQ(octree.leaves()[8], root.children[0]->children[1]->children[0].get());
}

TEST(OctreeTest, LineFindsTheLeavesItCrossesInDepthFirstOrder)
{
    const Octree octree(AABB{glm::vec3(-4.0f), glm::vec3(4.0f)}, 3);
    std::mt19937 random(7);
    // The range reaches 2 units past the root on each side, so segments may start, end or lie
    // wholly outside it.
    std::uniform_real_distribution<float> coordinate(-6.0f, 6.0f);
    for (int n = 0; n < 25; ++n) {
        const Segment segment{{coordinate(random), coordinate(random), coordinate(random)},
                              {coordinate(random), coordinate(random), coordinate(random)}};
        const auto leaves = octree.intersectLine(segment);
        EXPECT_TRUE(std::is_sorted(leaves.begin(), leaves.end(),
                                   [](const auto *a, const auto *b) { return a->leafIndex < b->leafIndex; }));
        const std::set<const Octree::Node *> found(leaves.begin(), leaves.end());
        for (const auto *leaf : octree.leaves()) {
            const float distance = sampledDistance(segment, leaf->bounds);
            // Samples lie at most 12 * sqrt(3) / 400, about 0.052, apart. A cell that is only
            // clipped between two samples shows a small positive distance, so distances up to 0.1
            // are left undecided.
            if (distance == 0.0f) {
                EXPECT_TRUE(found.contains(leaf)) << "a crossed cell is missing";
            } else if (distance > 0.1f) {
                EXPECT_FALSE(found.contains(leaf)) << "a cell apart from the segment is listed";
            }
        }
    }
}

TEST(OctreeTest, SegmentOnACellBoundaryFindsTheCellsOnBothSides)
{
    const Octree octree(AABB{glm::vec3(0.0f), glm::vec3(8.0f)}, 3);
    // Along the plane x = 4, at y = z = 0.5: the cells left and right of the plane, one row.
    const auto leaves = octree.intersectLine(Segment{{4.0f, 0.5f, 0.5f}, {4.0f, 0.5f, 7.5f}});
    // The cells have edge 8 / 8 = 1. The segment runs through 8 of them in z, on each of the 2
    // sides of the plane.
    EXPECT_EQ(leaves.size(), 16u);
    for (const auto *leaf : leaves)
        EXPECT_TRUE(leaf->bounds.min.x == 3.0f || leaf->bounds.min.x == 4.0f);
}

TEST(OctreeTest, SegmentOutsideTheRootFindsNothing)
{
    // The leaves have edge 1 / 8 = 0.125, so the point at 0.1 used below lies strictly inside one
    // cell and touches no neighbour.
    const Octree octree(AABB{glm::vec3(0.0f), glm::vec3(1.0f)}, 3);
    EXPECT_TRUE(octree.intersectLine(Segment{{2.0f, 2.0f, 2.0f}, {3.0f, 2.0f, 2.0f}}).empty());
    // A point inside is a segment too.
    EXPECT_EQ(octree.intersectLine(Segment{{0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}}).size(), 1u);
    EXPECT_TRUE(contains(octree.intersectLine(Segment{{0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}})[0]->bounds,
                         glm::vec3(0.1f)));
}

} // namespace
