// Casting rays at a 100,000-triangle mesh: through the triangle octree against a plain loop over
// every triangle with the same triangle test; and the first ray after a change, which fills the
// octree, against one such loop.
#include "triangle_mesh_fixture.h"

#include <Brisel/spatial/geometry.h>
#include <Brisel/spatial/spatial_aspect.h>
#include <Brisel/spatial/triangle_bounding_volume.h>

#include <benchmark/benchmark.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Brisel::MathUtils::Ray;

constexpr int rayCount = 1000;

struct PickingScene {
    PickingScene()
    {
        OkrelTest::uvSphere(200, 250, 2.0f, positions, indices); // 100,000 triangles
        resources = std::make_unique<OkrelTest::TriangleMeshResources>(
                OKREL_SPATIAL_BENCHMARK_SHADERS "/picking_position.vert.spv", positions, indices);
        renderer = resources->makeRenderer();
        octree = std::make_unique<Brisel::TriangleBoundingVolume>();
        octree->meshRenderer.set(renderer.get());
        octree->useTriangleOctree.set(true);
        // Rays from a surrounding sphere at points near the mesh, most of them hitting it.
        std::mt19937 random(42);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        while (rays.size() < rayCount) {
            const glm::vec3 from(unit(random), unit(random), unit(random));
            if (glm::length(from) < 0.1f || glm::length(from) > 1.0f)
                continue;
            const glm::vec3 origin = glm::normalize(from) * 10.0f;
            const glm::vec3 target = glm::vec3(unit(random), unit(random), unit(random)) * 2.2f;
            rays.push_back(Ray{origin, glm::normalize(target - origin), 20.0f});
        }
    }

    std::vector<glm::vec3> positions;
    std::vector<uint32_t> indices;
    std::unique_ptr<OkrelTest::TriangleMeshResources> resources;
    std::unique_ptr<Brisel::MeshRenderer> renderer;
    std::unique_ptr<Brisel::TriangleBoundingVolume> octree;
    std::vector<Ray> rays;
};

PickingScene &scene()
{
    static PickingScene instance;
    return instance;
}

using Hits = std::vector<Brisel::SpatialAspect::Hit>;

// The same work by the plainest means: every front-facing triangle of the mesh through the same
// triangle test, on the segment the volume tests (its world matrix is the identity).
Hits walkAllTriangles(const Ray &ray)
{
    const PickingScene &mesh = scene();
    const glm::vec3 end = ray.origin + ray.direction * ray.length;
    const float length = glm::length(end - ray.origin);
    const Ray segment{ray.origin, (end - ray.origin) / length, length};
    Hits hits;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const glm::vec3 &a = mesh.positions[mesh.indices[i]];
        const glm::vec3 &b = mesh.positions[mesh.indices[i + 1]];
        const glm::vec3 &c = mesh.positions[mesh.indices[i + 2]];
        float t = 0.0f;
        const auto result = Brisel::MathUtils::intersectSegmentTriangle(segment, a, b, c, t);
        if (result.hit) {
            const glm::vec3 point = result.barycentric.x * a + result.barycentric.y * b + result.barycentric.z * c;
            hits.push_back({nullptr, scene().octree.get(), t * ray.length, point});
        }
    }
    return hits;
}

// Equal up to order and rounding: the octree tests the candidates in another order.
bool sameHits(Hits a, Hits b)
{
    if (a.size() != b.size())
        return false;
    const auto byDistance = [](const auto &x, const auto &y) { return x.distance < y.distance; };
    std::sort(a.begin(), a.end(), byDistance);
    std::sort(b.begin(), b.end(), byDistance);
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].distance - b[i].distance) > 1e-4f || glm::length(a[i].worldIntersection - b[i].worldIntersection) > 1e-4f)
            return false;
    }
    return true;
}

// Every ray's hits through the octree are those of the plain walk; the number of hits in all.
size_t checkedHitCount()
{
    size_t hits = 0;
    for (const Ray &ray : scene().rays) {
        const Hits expected = walkAllTriangles(ray);
        if (!sameHits(scene().octree->hitTest(ray), expected))
            return 0;
        hits += expected.size();
    }
    return hits;
}

void PickThousandRays(benchmark::State &state)
{
    const size_t hits = checkedHitCount();
    if (hits == 0) {
        state.SkipWithError("the octree and the walk over all triangles disagree");
        return;
    }
    for (auto _ : state) {
        for (const Ray &ray : scene().rays) {
            auto result = scene().octree->hitTest(ray);
            benchmark::DoNotOptimize(result.data());
        }
    }
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * rayCount);
}

void PickThousandRays_Reference(benchmark::State &state)
{
    for (auto _ : state) {
        for (const Ray &ray : scene().rays) {
            auto result = walkAllTriangles(ray);
            benchmark::DoNotOptimize(result.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * rayCount);
}

// The first ray after the mesh changed fills the octree again: a rebuild (bounds and octree) and
// one ray, against that ray through every triangle.
void FirstRayAfterAChange(benchmark::State &state)
{
    const Ray &ray = scene().rays.front();
    for (auto _ : state) {
        scene().octree->rebuild();
        auto result = scene().octree->hitTest(ray);
        benchmark::DoNotOptimize(result.data());
    }
}

void FirstRayAfterAChange_Reference(benchmark::State &state)
{
    const Ray &ray = scene().rays.front();
    for (auto _ : state) {
        auto result = walkAllTriangles(ray);
        benchmark::DoNotOptimize(result.data());
    }
}

} // namespace

BENCHMARK(PickThousandRays_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(PickThousandRays)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstRayAfterAChange_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstRayAfterAChange)->Unit(benchmark::kMillisecond);
