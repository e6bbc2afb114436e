#include "triangle_mesh_fixture.h"

#include <Brisel/spatial/triangle_bounding_volume.h>
#include <Brisel/spatial/triangle_octree.h>

#include <gtest/gtest.h>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

namespace Brisel::Private {
// Runs the hook at every stop check of every octree's build, on the building thread; the library
// declares it in its source alone, for tests that stop a build halfway.
void setTriangleOctreeStopCheckHook(std::function<void(const std::atomic<bool> &stop)> hook);
} // namespace Brisel::Private

namespace {

using Brisel::TriangleBoundingVolume;
using Brisel::MathUtils::AABB;
using Brisel::MathUtils::Ray;
using OkrelTest::TriangleMeshResources;
using TriangleOctree = TriangleBoundingVolume::TriangleOctree;

const std::string shaderPath = OKREL_SPATIAL_TEST_SHADERS "/picking_position.vert.spv";

Ray rayBetween(const glm::vec3 &from, const glm::vec3 &to)
{
    return Ray{from, glm::normalize(to - from), glm::length(to - from)};
}

struct Mesh {
    std::vector<glm::vec3> positions;
    std::vector<uint32_t> indices;
};

void addTriangle(Mesh &mesh, const glm::vec3 &a, const glm::vec3 &b, const glm::vec3 &c)
{
    const auto first = static_cast<uint32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), {a, b, c});
    mesh.indices.insert(mesh.indices.end(), {first, first + 1, first + 2});
}

// Quads of side spacing in a plane y = origin.y from origin towards +x and +z, sharing their
// vertices: by default of side 1 from (0, 0, 0) to (size, 0, size).
void addGrid(Mesh &mesh, int size, const glm::vec3 &origin = glm::vec3(0.0f), float spacing = 1.0f)
{
    const auto first = static_cast<uint32_t>(mesh.positions.size());
    for (int z = 0; z <= size; ++z) {
        for (int x = 0; x <= size; ++x)
            mesh.positions.push_back(origin + glm::vec3(float(x), 0.0f, float(z)) * spacing);
    }
    const auto vertex = [&](int x, int z) { return first + uint32_t(z * (size + 1) + x); };
    for (int z = 0; z < size; ++z) {
        for (int x = 0; x < size; ++x)
            mesh.indices.insert(mesh.indices.end(), {vertex(x, z), vertex(x, z + 1), vertex(x + 1, z + 1), vertex(x, z),
                                                     vertex(x + 1, z + 1), vertex(x + 1, z)});
    }
}

AABB boxOf(const TriangleBoundingVolume::Triangle &triangle)
{
    const auto &p = triangle.positions;
    return AABB{glm::min(glm::min(p[0], p[1]), p[2]), glm::max(glm::max(p[0], p[1]), p[2])};
}

bool contains(const AABB &outer, const AABB &inner)
{
    return glm::all(glm::lessThanEqual(outer.min, inner.min)) && glm::all(glm::lessThanEqual(inner.max, outer.max));
}

// Every stored triangle sits in exactly one leaf inside its node's box, nodes nest, and a leaf
// holds more than leafSize triangles only at the depth limit or when their centres coincide.
void expectSoundTree(const TriangleOctree &octree)
{
    const auto &nodes = octree.nodes();
    const auto &triangles = octree.triangles();
    ASSERT_EQ(nodes.empty(), triangles.empty());
    std::vector<int> seen(triangles.size(), 0);
    std::vector<uint32_t> pending;
    if (!nodes.empty())
        pending.push_back(0);
    while (!pending.empty()) {
        const TriangleOctree::Node &node = nodes[pending.back()];
        pending.pop_back();
        ASSERT_LE(node.depth, TriangleOctree::maxDepth);
        if (!node.leaf) {
            EXPECT_GE(node.count, 2u);
            EXPECT_LE(node.count, 8u);
            for (uint32_t child = node.first; child < node.first + node.count; ++child) {
                EXPECT_EQ(nodes[child].depth, node.depth + 1);
                EXPECT_TRUE(contains(node.bounds, nodes[child].bounds));
                pending.push_back(child);
            }
            continue;
        }
        const auto leaf = octree.leafTriangles(node);
        ASSERT_EQ(leaf.size(), node.count);
        for (uint32_t index : leaf) {
            ASSERT_LT(index, triangles.size());
            ++seen[index];
            EXPECT_TRUE(contains(node.bounds, boxOf(triangles[index])));
        }
        if (leaf.size() > TriangleOctree::leafSize && node.depth < TriangleOctree::maxDepth) {
            const AABB first = boxOf(triangles[leaf[0]]);
            for (uint32_t index : leaf) {
                const AABB box = boxOf(triangles[index]);
                EXPECT_EQ((box.min + box.max) * 0.5f, (first.min + first.max) * 0.5f) << "a full leaf that could be split";
            }
        }
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int count) { return count == 1; }));
}

struct MeshCase {
    const char *name;
    std::function<Mesh()> make;
    std::vector<Ray> rays;
};

// Rays that hit the grid of addGrid(mesh, 24) on a vertex, on edges (axis-aligned and diagonal),
// inside a triangle, at a slant, and in its own plane.
std::vector<Ray> gridRays()
{
    return {
        rayBetween({10.0f, 5.0f, 10.0f}, {10.0f, -5.0f, 10.0f}),
        rayBetween({10.5f, 5.0f, 10.0f}, {10.5f, -5.0f, 10.0f}),
        rayBetween({0.0f, 5.0f, 7.0f}, {0.0f, -5.0f, 7.0f}),
        rayBetween({3.25f, 5.0f, 3.25f}, {3.25f, -5.0f, 3.25f}),
        rayBetween({3.2f, 5.0f, 3.7f}, {3.2f, -5.0f, 3.7f}),
        rayBetween({-3.0f, 9.0f, -2.0f}, {14.0f, -8.0f, 15.0f}),
        rayBetween({24.0f, 1.0f, 24.0f}, {24.0f, -1.0f, 24.0f}),
        rayBetween({-1.0f, 0.0f, 5.5f}, {30.0f, 0.0f, 5.5f}),
        rayBetween({12.0f, -7.0f, 30.0f}, {12.0f, 3.0f, -9.0f}),
    };
}

const glm::vec3 farOrigin(1000.1f, -7.3f, 2000.3f);
constexpr float farSpacing = 0.0137f;

// Rays of a far plane thousands of units away, each through a vertex or along an edge of a grid
// whose positions no float holds exactly.
std::vector<Ray> farGridRays()
{
    std::vector<Ray> rays;
    const glm::vec3 eyes[] = {{-2000.0f, 1500.0f, -300.0f}, {900.0f, 4000.0f, 2000.0f}, {3000.0f, -2500.0f, 5000.0f}};
    for (const glm::vec3 &eye : eyes) {
        for (int i = 0; i <= 24; i += 3) {
            const glm::vec3 vertex = farOrigin + glm::vec3(float(i), 0.0f, float(24 - i)) * farSpacing;
            const glm::vec3 edge = farOrigin + glm::vec3(float(i), 0.0f, 12.5f) * farSpacing;
            for (const glm::vec3 &target : {vertex, edge})
                rays.push_back(Ray{eye, glm::normalize(target - eye), 9000.0f});
        }
    }
    return rays;
}

std::vector<MeshCase> meshCases()
{
    return {
        {"flat grid", [] {
             Mesh mesh;
             addGrid(mesh, 24);
             return mesh;
         },
         gridRays()},
        {"the same triangle many times over", [] {
             Mesh mesh;
             for (int i = 0; i < 300; ++i)
                 addTriangle(mesh, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
             addTriangle(mesh, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f});
             return mesh;
         },
         {rayBetween({0.25f, 3.0f, 0.25f}, {0.25f, -3.0f, 0.25f}), rayBetween({0.0f, 3.0f, 0.0f}, {0.0f, -3.0f, 0.0f})}},
        {"points and lines among a grid", [] {
             Mesh mesh;
             addGrid(mesh, 24);
             for (int i = 0; i < 40; ++i) {
                 const glm::vec3 p(float(i) * 0.5f, 0.0f, 3.0f);
                 addTriangle(mesh, p, p, p);
                 addTriangle(mesh, p, p + glm::vec3(1.0f, 0.0f, 0.0f), p + glm::vec3(2.0f, 0.0f, 0.0f));
             }
             return mesh;
         },
         gridRays()},
        {"huge triangles across a grid", [] {
             Mesh mesh;
             addGrid(mesh, 24);
             addTriangle(mesh, {-5000.0f, -1.0f, -5000.0f}, {-5000.0f, 1.0f, 5000.0f}, {5000.0f, 1.0f, 0.0f});
             addTriangle(mesh, {12.0f, -3000.0f, -3000.0f}, {12.0f, 3000.0f, 0.0f}, {12.0f, -3000.0f, 3000.0f});
             return mesh;
         },
         gridRays()},
        {"triangles shrinking into a corner", [] {
             Mesh mesh;
             float size = 1.0f;
             for (int i = 0; i < 60; ++i, size *= 0.5f)
                 addTriangle(mesh, {size, 0.0f, 0.0f}, {size, 0.0f, size}, {2.0f * size, 0.0f, 0.0f});
             return mesh;
         },
         {rayBetween({1.2f, 1.0f, 0.1f}, {1.2f, -1.0f, 0.1f}), rayBetween({0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}),
          rayBetween({0.0f, 1.0f, 0.0f}, {0.0004f, -1.0f, 0.00001f})}},
        {"a fine grid far from the origin, under long rays through its vertices", [] {
             Mesh mesh;
             addGrid(mesh, 24, farOrigin, farSpacing);
             return mesh;
         },
         farGridRays()},
        {"no triangle", [] { return Mesh{}; }, {rayBetween({0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f})}},
    };
}

// The octree only chooses which triangles a ray meets; the walk meets them all. Both must give the
// same hits, bit for bit, on every mesh the octree may split badly.
TEST(TriangleOctreeTest, DeepCellsKeepEveryHitOfTheWalkOnMeshesThatSplitBadly)
{
    for (const MeshCase &meshCase : meshCases()) {
        SCOPED_TRACE(meshCase.name);
        const Mesh mesh = meshCase.make();
        TriangleMeshResources resources(shaderPath, mesh.positions, mesh.indices);
        auto renderer = resources.makeRenderer();
        TriangleBoundingVolume walk, cached;
        for (TriangleBoundingVolume *volume : {&walk, &cached}) {
            volume->meshRenderer.set(renderer.get());
            volume->singleSided.set(false);
        }
        cached.useTriangleOctree.set(true);
        ASSERT_NE(cached.triangleOctree(), nullptr);
        expectSoundTree(*cached.triangleOctree());

        size_t hitCount = 0;
        for (size_t r = 0; r < meshCase.rays.size(); ++r) {
            SCOPED_TRACE("ray " + std::to_string(r));
            auto walked = walk.hitTest(meshCase.rays[r]);
            auto found = cached.hitTest(meshCase.rays[r]);
            hitCount += found.size();
            ASSERT_EQ(found.size(), walked.size());
            const auto byDistance = [](const auto &a, const auto &b) {
                return a.distance != b.distance ? a.distance < b.distance
                                                : std::tie(a.worldIntersection.x, a.worldIntersection.y, a.worldIntersection.z) <
                                                          std::tie(b.worldIntersection.x, b.worldIntersection.y, b.worldIntersection.z);
            };
            std::sort(walked.begin(), walked.end(), byDistance);
            std::sort(found.begin(), found.end(), byDistance);
            for (size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].distance, walked[i].distance);
                EXPECT_EQ(found[i].worldIntersection, walked[i].worldIntersection);
            }
        }
        EXPECT_EQ(hitCount > 0, !mesh.indices.empty()) << "the rays must meet the mesh";
    }
}

TEST(TriangleOctreeTest, AFlatMeshIsSplitAlongItsOwnPlaneOnly)
{
    Mesh mesh;
    addGrid(mesh, 64); // 8,192 triangles
    TriangleMeshResources resources(shaderPath, mesh.positions, mesh.indices);
    auto renderer = resources.makeRenderer();
    TriangleBoundingVolume volume;
    volume.meshRenderer.set(renderer.get());
    volume.useTriangleOctree.set(true);
    const TriangleOctree *octree = volume.triangleOctree();
    ASSERT_NE(octree, nullptr);
    expectSoundTree(*octree);
    // Four children a node: cells never halve the plane's thickness, which no split could reduce.
    for (const TriangleOctree::Node &node : octree->nodes()) {
        if (!node.leaf) {
            EXPECT_LE(node.count, 4u);
        }
    }
    // A ray down onto the plane meets a handful of cells, not a fixed share of the mesh.
    std::vector<uint32_t> candidates;
    octree->collect({{20.3f, 1.0f, 40.6f}, {20.3f, -1.0f, 40.6f}}, candidates);
    EXPECT_LE(candidates.size(), 4 * TriangleOctree::leafSize);
}

// A triangle the index list repeats is one triangle to the octree, as the walk would not tell.
TEST(TriangleOctreeTest, ARepeatedTriangleIsHitOnce)
{
    Mesh mesh;
    addGrid(mesh, 16);
    const std::vector<uint32_t> repeated(mesh.indices.begin() + 30, mesh.indices.begin() + 33);
    for (int copy = 0; copy < 5; ++copy)
        mesh.indices.insert(mesh.indices.end(), repeated.begin(), repeated.end());
    TriangleMeshResources resources(shaderPath, mesh.positions, mesh.indices);
    auto renderer = resources.makeRenderer();
    TriangleBoundingVolume walk, cached;
    for (TriangleBoundingVolume *volume : {&walk, &cached}) {
        volume->meshRenderer.set(renderer.get());
        volume->singleSided.set(false);
    }
    cached.useTriangleOctree.set(true);
    const auto &positions = cached.triangleOctree()->triangles()[10].positions;
    const glm::vec3 centre = (positions[0] + positions[1] + positions[2]) / 3.0f;
    const Ray down = rayBetween(centre + glm::vec3(0.0f, 3.0f, 0.0f), centre - glm::vec3(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(walk.hitTest(down).size(), 6u);
    const auto hits = cached.hitTest(down);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].distance, 3.0f);
}

// The octree is filled from the mesh at its first use after a rebuild, with the topology of that
// rebuild; a change of the mesh before or after that use reaches the next ray test.
TEST(TriangleOctreeTest, TheOctreeFollowsTheMeshWheneverItIsFilled)
{
    std::vector<glm::vec3> positions;
    std::vector<uint32_t> indices;
    OkrelTest::unitCube(positions, indices);
    TriangleMeshResources cube(shaderPath, positions, indices);
    auto renderer = cube.makeRenderer();
    TriangleBoundingVolume volume;
    volume.meshRenderer.set(renderer.get());
    volume.useTriangleOctree.set(true);
    const Ray down = rayBetween({0.2f, 0.3f, 10.0f}, {0.2f, 0.3f, -10.0f});
    const auto scaled = [&](float factor) {
        std::vector<glm::vec3> result = positions;
        for (auto &p : result)
            p *= factor;
        return result;
    };

    cube.setPositions(scaled(3.0f)); // before the octree was ever filled
    auto hits = volume.hitTest(down);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].distance, 7.0f);

    cube.setPositions(scaled(2.0f)); // after
    hits = volume.hitTest(down);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].distance, 8.0f);

    // The topology set after the rebuild waits for the next one, whenever the octree is filled.
    cube.setPositions(positions);
    volume.primitiveTopology.set(VelGpu::PrimitiveTopology::TriangleStrip);
    ASSERT_NE(volume.triangleOctree(), nullptr);
    EXPECT_EQ(volume.triangleOctree()->triangles().size(), 12u);
    volume.rebuild();
    ASSERT_NE(volume.triangleOctree(), nullptr);
    EXPECT_NE(volume.triangleOctree()->triangles().size(), 12u);
}

} // namespace

// A mesh freed while its tree is built waits for the build to stop. The root of a large mesh walks
// and partitions every triangle: the build stops at its next check there, not at the next node.
TEST(TriangleOctreeTest, AStoppedBuildEndsAtItsNextStopCheck)
{
    const AABB box{glm::vec3(-1.0f), glm::vec3(1.0f)};
    const auto fill = [](TriangleOctree &octree) {
        // Small triangles scattered through the box, so that every level partitions for real.
        constexpr uint32_t count = 200'000;
        octree.reserve(count);
        uint32_t state = 12345;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) / float(1u << 24) * 1.8f - 0.9f;
        };
        for (uint32_t i = 0; i < count; ++i) {
            const glm::vec3 corner(next(), next(), next());
            octree.insert({{3 * i, 3 * i + 1, 3 * i + 2}, {corner, corner + glm::vec3(0.01f, 0.0f, 0.0f),
                                                             corner + glm::vec3(0.0f, 0.01f, 0.0f)}});
        }
        ASSERT_EQ(octree.triangles().size(), count);
    };
    // Empty again when the test ends, whatever way it ends.
    struct HookReset {
        ~HookReset() { Brisel::Private::setTriangleOctreeStopCheckHook({}); }
    } hookReset;

    // The checks of a whole build, to stop the next one halfway.
    int checks = 0;
    {
        TriangleOctree whole(box);
        fill(whole);
        Brisel::Private::setTriangleOctreeStopCheckHook([&checks](const std::atomic<bool> &) { ++checks; });
        ASSERT_TRUE(whole.buildInBackground());
        expectSoundTree(whole); // waits for the build
    }
    ASSERT_GE(checks, 20) << "the build looks at its stop flag too seldom";

    const int stopAt = checks / 2;
    std::atomic<int> seen{0};
    std::atomic<bool> held{false};
    std::atomic<bool> built{false};
    auto octree = std::make_unique<TriangleOctree>(box);
    fill(*octree);
    Brisel::Private::setTriangleOctreeStopCheckHook([&](const std::atomic<bool> &stop) {
        if (++seen != stopAt)
            return;
        held = true;
        // Held until the destructor asks the build to stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(octree->buildInBackground([&built] { built = true; }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held.load()) << "the build never reached its middle check";
    octree.reset();
    EXPECT_EQ(seen.load(), stopAt) << "the build went on after it was stopped";
    EXPECT_FALSE(built.load());
}
