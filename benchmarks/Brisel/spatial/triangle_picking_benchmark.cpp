// Casting rays at a 100,000-triangle mesh: through the triangle octree against walking every
// triangle of the mesh.
#include "triangle_mesh_fixture.h"

#include <Brisel/spatial/triangle_bounding_volume.h>

#include <benchmark/benchmark.h>

#include <glm/geometric.hpp>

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
        std::vector<glm::vec3> positions;
        std::vector<uint32_t> indices;
        OkrelTest::uvSphere(200, 250, 2.0f, positions, indices); // 100,000 triangles
        resources = std::make_unique<OkrelTest::TriangleMeshResources>(
                OKREL_SPATIAL_BENCHMARK_SHADERS "/picking_position.vert.spv", positions, indices);
        renderer = resources->makeRenderer();
        for (bool octree : {false, true}) {
            auto &volume = octree ? cached : walked;
            volume = std::make_unique<Brisel::TriangleBoundingVolume>();
            volume->meshRenderer.set(renderer.get());
            volume->useTriangleOctree.set(octree);
        }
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

    std::unique_ptr<OkrelTest::TriangleMeshResources> resources;
    std::unique_ptr<Brisel::MeshRenderer> renderer;
    std::unique_ptr<Brisel::TriangleBoundingVolume> walked;
    std::unique_ptr<Brisel::TriangleBoundingVolume> cached;
    std::vector<Ray> rays;
};

PickingScene &scene()
{
    static PickingScene instance;
    return instance;
}

size_t castAll(Brisel::TriangleBoundingVolume &volume)
{
    size_t hits = 0;
    for (const Ray &ray : scene().rays) {
        auto result = volume.hitTest(ray);
        hits += result.size();
        benchmark::DoNotOptimize(result.data());
    }
    return hits;
}

void castRays(benchmark::State &state, Brisel::TriangleBoundingVolume &volume)
{
    const size_t expected = castAll(*scene().walked);
    if (castAll(*scene().cached) != expected || expected == 0) {
        state.SkipWithError("the octree and the walk disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(castAll(volume));
    state.counters["hits"] = double(expected);
    state.SetItemsProcessed(state.iterations() * rayCount);
}

void PickThousandRays(benchmark::State &state)
{
    castRays(state, *scene().cached);
}

void PickThousandRays_Reference(benchmark::State &state)
{
    castRays(state, *scene().walked);
}

} // namespace

BENCHMARK(PickThousandRays_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(PickThousandRays)->Unit(benchmark::kMillisecond);
