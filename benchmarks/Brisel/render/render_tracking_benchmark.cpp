// The render aspect's trackers following a whole scene and letting go of it as it is destroyed:
// a root with N entities, each with a mesh renderer, a mesh of its own with two buffers, and a
// material. The reference puts the same pointers into a hash set and a vector. Items are entities,
// so the time per entity at 50,000 against that at 5,000 shows whether the work grows faster than
// the scene.
#include <benchmark_device.h>

#include <Brisel/core/entity.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/render_trackers.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct Scene {
    explicit Scene(int64_t entityCount)
        : root(std::make_unique<Brisel::Entity>())
    {
        for (int64_t i = 0; i < entityCount; ++i) {
            auto &mesh = meshes.emplace_back(std::make_unique<Brisel::Mesh>());
            Brisel::Buffer *vertices = buffers.emplace_back(std::make_unique<Brisel::Buffer>()).get();
            Brisel::Buffer *indices = buffers.emplace_back(std::make_unique<Brisel::Buffer>()).get();
            mesh->vertexBuffers.set({ vertices });
            mesh->indexBuffer.set(indices);
            auto &material = materials.emplace_back(std::make_unique<Brisel::Material>());
            auto entity = std::make_unique<Brisel::Entity>();
            auto *meshRenderer = entity->createComponent<Brisel::MeshRenderer>();
            meshRenderer->mesh.set(mesh.get());
            meshRenderer->material.set(material.get());
            root->addChild(std::move(entity));
        }
    }

    // Every object of the scene, as the reference keeps them.
    std::vector<const void *> pointers() const
    {
        std::vector<const void *> all{ root.get() };
        for (Brisel::Entity *entity : root->children()) {
            all.push_back(entity);
            all.push_back(entity->component<Brisel::MeshRenderer>());
        }
        for (const auto &mesh : meshes)
            all.push_back(mesh.get());
        for (const auto &buffer : buffers)
            all.push_back(buffer.get());
        for (const auto &material : materials)
            all.push_back(material.get());
        return all;
    }

    // The application's resources go in the order it made them, after the tree.
    void destroy()
    {
        root.reset();
        meshes.clear();
        materials.clear();
        buffers.clear();
    }

    std::vector<std::unique_ptr<Brisel::Buffer>> buffers;
    std::vector<std::unique_ptr<Brisel::Mesh>> meshes;
    std::vector<std::unique_ptr<Brisel::Material>> materials;
    std::unique_ptr<Brisel::Entity> root;
};

void TrackAndDestroyScene(benchmark::State &state)
{
    OkrelBenchmark::BenchmarkDevice device;
    Brisel::RenderAspect aspect(std::move(device.device()));
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(state.range(0));
        state.ResumeTiming();
        aspect.onRootEntityChanged(nullptr, scene->root.get());
        scene->destroy();
        state.PauseTiming();
        if (!aspect.tracker<Brisel::Entity>()->trackedObjects().empty())
            state.SkipWithError("the destroyed scene is still tracked");
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void TrackAndDestroyScene_Reference(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>(state.range(0));
        const std::vector<const void *> pointers = scene->pointers();
        state.ResumeTiming();
        std::unordered_set<const void *> set;
        std::vector<const void *> list;
        for (const void *pointer : pointers) {
            set.insert(pointer);
            list.push_back(pointer);
        }
        benchmark::DoNotOptimize(set);
        benchmark::DoNotOptimize(list);
        scene->destroy();
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(TrackAndDestroyScene_Reference)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(TrackAndDestroyScene)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
