// The per-frame step of the stereo forward algorithm for renderables that did not change: each takes
// its entity's world matrix and re-arms its pipeline's countdown. Measured for 1,000 and 5,000
// renderables against a plain loop doing the same matrix copies and countdown writes.
#include "benchmark_renderer.h"
#include <shader_words.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <benchmark/benchmark.h>

#include <glm/mat4x4.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> loadWords(const std::string &name)
{
    return OkrelBenchmark::loadShaderWords(OKREL_BENCHMARK_SHADER_DIR, name);
}

// Answers 64 x 64 on each call, so the stereo target needs no window and its size gives the
// algorithm no reason to rebuild anything between updates.
struct FixedExtent : Brisel::WindowExtentWatcher {
    uint32_t width() override { return 64; }
    uint32_t height() override { return 64; }
    float scaleFactor() override { return 1.0f; }
};

void UpdateUnchangedRenderables(benchmark::State &state)
{
    // The stereo target has two layers: its pipelines draw both views in one pass.
    VelGpu::AdapterFeatures features;
    features.multiView = true;
    OkrelBenchmark::BenchmarkRenderer setup(features);
    Brisel::Renderer *renderer = setup.renderer;
    Brisel::SpirVSourceShaderProgram program;
    program.vertexShaderSource.set(loadWords("entity.vert"));
    program.fragmentShaderSource.set(loadWords("red.frag"));
    renderer->shaderProgramStorage().add(&program);
    Brisel::Material material;
    material.shaderProgram.set(&program);
    renderer->materialStorage().add(&material);
    Brisel::Mesh mesh;

    auto owned = std::make_unique<Brisel::StereoForwardAlgorithm>();
    // The renderer takes ownership below, so this plain pointer is what the benchmark keeps to
    // call the algorithm directly. It is valid until setRenderAlgorithm(nullptr) at the end.
    Brisel::StereoForwardAlgorithm *algorithm = owned.get();
    algorithm->renderTargets.set({ { .kind = Brisel::RenderTargetRef::Offscreen,
                                     .surface = {},
                                     .extentWatcher = std::make_shared<FixedExtent>(),
                                     .layers = 2,
                                     .flags = 0 } });
    renderer->setRenderAlgorithm(std::move(owned));

    const auto count = static_cast<size_t>(state.range(0));
    std::vector<std::unique_ptr<Brisel::Entity>> entities;
    for (size_t i = 0; i < count; ++i) {
        auto entity = std::make_unique<Brisel::Entity>();
        entity->layerMask.set(1);
        // A scalar passed to glm::mat4 fills the diagonal: entity 3 gets a matrix with 3 in its
        // four diagonal elements, entity 0 one of zeros. The values are set once, before the first
        // update, and stay the same during the timed loop.
        entity->createComponent<Brisel::Transform>()->worldMatrix.set(glm::mat4(static_cast<float>(i)));
        auto *meshRenderer = entity->createComponent<Brisel::MeshRenderer>();
        meshRenderer->mesh.set(&mesh);
        meshRenderer->material.set(&material);
        algorithm->addMeshRenderer(meshRenderer);
        entities.push_back(std::move(entity));
    }
    algorithm->updateRenderables(); // the one update that makes pipelines and bind groups
    // SkipWithError does not leave the function. The timed loop then runs no iterations, and the
    // removals at the end still take place.
    if (!algorithm->renderables.front().pipelines.front() || !algorithm->renderables.front().pipelines.front()->isValid())
        state.SkipWithError("the pipeline could not be made");

    for (auto _ : state)
        algorithm->updateRenderables();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));

    // Undone in the reverse order of the setup. The algorithm and the storages were given
    // addresses of objects local to this function, so the renderables leave the algorithm first,
    // then the algorithm, the material and the program leave the renderer, before those locals are
    // destroyed.
    for (const auto &entity : entities)
        algorithm->removeMeshRenderer(entity->component<Brisel::MeshRenderer>());
    renderer->setRenderAlgorithm(nullptr);
    renderer->materialStorage().remove(&material);
    renderer->shaderProgramStorage().remove(&program);
}
BENCHMARK(UpdateUnchangedRenderables)->Arg(1000)->Arg(5000);

void UpdateUnchangedRenderables_Reference(benchmark::State &state)
{
    // Stands for the one field the update writes in a pipeline. A single object is shared by all
    // renderables, as the renderables above share one material.
    struct Pipeline {
        uint16_t unusedCountdown = 10;
    };
    struct Source {
        glm::mat4 worldMatrix;
    };
    // Reaches its matrix through a pointer and its pipelines through a vector, so the plain loop
    // pays for the same kind of indirection as the algorithm.
    struct Renderable {
        const Source *source = nullptr;
        glm::mat4 worldMatrix{ 1.0f };
        std::vector<Pipeline *> pipelines;
    };
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<std::unique_ptr<Source>> sources;
    Pipeline pipeline;
    std::vector<Renderable> renderables(count);
    for (size_t i = 0; i < count; ++i) {
        // Each source has its own heap allocation, so the pointer stored in the renderable stays
        // valid when the vector grows and moves its elements.
        sources.push_back(std::make_unique<Source>(Source{ glm::mat4(static_cast<float>(i)) }));
        renderables[i].source = sources.back().get();
        renderables[i].pipelines = { &pipeline };
    }
    for (auto _ : state) {
        for (Renderable &renderable : renderables) {
            renderable.worldMatrix = renderable.source->worldMatrix;
            for (Pipeline *p : renderable.pipelines)
                p->unusedCountdown = 10;
        }
        // Nothing reads the copied matrices or the countdowns afterwards; the barrier makes the
        // compiler treat them as observed, so the writes stay in each iteration.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(UpdateUnchangedRenderables_Reference)->Arg(1000)->Arg(5000);

} // namespace
