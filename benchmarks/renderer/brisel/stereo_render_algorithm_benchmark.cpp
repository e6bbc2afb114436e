// A frame of the program's stereo render algorithm against a frame of the framework's own stereo
// forward algorithm, on the same scene: 1,000 renderables of one material drawn by one render phase
// into a 128 x 72 per eye two-layer offscreen target, composed side by side into an offscreen
// present target, each frame waited for, with 1 and 4 samples, on lavapipe. Each renderable is a
// full-view triangle: the small target keeps lavapipe's fill from hiding the frame's recording.
// The driver allocates per frame: the run's glibc heap trimming is reported as the counter
// "malloc_trim_threshold" (M_TRIM_THRESHOLD; glibc's default 128 KiB unless MALLOC_TRIM_THRESHOLD_
// is set in the environment).
#include "benchmark_renderer.h"

#include <renderer/brisel/stereo_camera.h>
#include <renderer/brisel/stereo_render_algorithm.h>

#include <Brisel/core/entity.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/mesh_storage.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/adapter_types.h>
#include <VelGpu/device.h>

#include <benchmark/benchmark.h>
#include <shader_words.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t EyeWidth = 128;
constexpr uint32_t EyeHeight = 72;
constexpr size_t Renderables = 1000;

VelGpu::AdapterFeatures multiviewFeatures()
{
    VelGpu::AdapterFeatures features;
    features.multiView = true;
    return features;
}

std::vector<uint32_t> loadWords(const std::string &name)
{
    return OkrelBenchmark::loadShaderWords(OKREL_BENCHMARK_SHADER_DIR, name);
}

void reportTrimming(benchmark::State &state)
{
    const char *threshold = std::getenv("MALLOC_TRIM_THRESHOLD_");
    state.counters["malloc_trim_threshold"] = threshold ? std::atof(threshold) : 128.0 * 1024.0;
}

struct Extent : Brisel::WindowExtentWatcher {
    Extent(uint32_t w_, uint32_t h_)
        : w(w_)
        , h(h_)
    {
    }
    uint32_t width() override { return w; }
    uint32_t height() override { return h; }
    float scaleFactor() override { return 1.0f; }
    uint32_t w;
    uint32_t h;
};

// The scene on a renderer of its own, drawn by the algorithm given.
struct Scene {
    Scene(std::unique_ptr<Brisel::StereoForwardAlgorithm> owned, Brisel::RenderAlgorithm::SamplesCount samples)
    {
        Brisel::Renderer *renderer = setup.renderer;
        program.vertexShaderSource.set(loadWords("entity.vert"));
        program.fragmentShaderSource.set(loadWords("red.frag"));
        renderer->shaderProgramStorage().add(&program);
        material.shaderProgram.set(&program);
        renderer->materialStorage().add(&material);
        renderer->meshStorage().add(&mesh);

        algorithm = owned.get();
        algorithm->renderTargets.set({ { .kind = Brisel::RenderTargetRef::Offscreen,
                                         .surface = {},
                                         .extentWatcher = std::make_shared<Extent>(EyeWidth, EyeHeight),
                                         .layers = 2,
                                         .flags = Brisel::RenderTargetRef::Sampled },
                                       { .kind = Brisel::RenderTargetRef::Offscreen,
                                         .surface = {},
                                         .extentWatcher = std::make_shared<Extent>(2 * EyeWidth, EyeHeight),
                                         .layers = 1,
                                         .flags = 0 } });
        algorithm->presentRenderTargetIndex.set(1);
        algorithm->compositingMode.set(0);
        algorithm->samples.set(samples);
        renderer->setRenderAlgorithm(std::move(owned));
        for (size_t i = 0; i < Renderables; ++i) {
            auto entity = std::make_unique<Brisel::Entity>();
            entity->layerMask.set(1);
            auto *meshRenderer = entity->createComponent<Brisel::MeshRenderer>();
            meshRenderer->drawCommands.set({ { .count = 3 } });
            meshRenderer->mesh.set(&mesh);
            meshRenderer->material.set(&material);
            renderer->addMeshRenderer(meshRenderer);
            entities.push_back(std::move(entity));
        }
        setup.engine.running.set(true);
    }

    ~Scene()
    {
        Brisel::Renderer *renderer = setup.renderer;
        setup.engine.running.set(false);
        renderer->device()->waitUntilIdle();
        for (const auto &entity : entities)
            renderer->removeMeshRenderer(entity->component<Brisel::MeshRenderer>());
        renderer->setRenderAlgorithm(nullptr);
        renderer->meshStorage().remove(&mesh);
        renderer->materialStorage().remove(&material);
        renderer->shaderProgramStorage().remove(&program);
    }

    void run(benchmark::State &state)
    {
        VelGpu::Device *device = setup.renderer->device();
        for (int i = 0; i < 3; ++i)
            frame();
        device->waitUntilIdle();
        for (auto _ : state) {
            frame();
            device->waitUntilIdle();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Renderables));
        reportTrimming(state);
    }

    // One frame as the render aspect runs it.
    void frame()
    {
        if (setup.renderer->prepareFrame())
            setup.renderer->render();
    }

    OkrelBenchmark::BenchmarkRenderer setup{ multiviewFeatures() };
    Brisel::SpirVSourceShaderProgram program;
    Brisel::Material material;
    Brisel::Mesh mesh;
    Brisel::StereoForwardAlgorithm *algorithm = nullptr;
    std::vector<std::unique_ptr<Brisel::Entity>> entities;
};

void ProgramFrame(benchmark::State &state)
{
    const tav::StereoCamera camera;
    Scene scene(std::make_unique<tav::brisel::StereoRenderAlgorithm>(camera),
                static_cast<Brisel::RenderAlgorithm::SamplesCount>(state.range(0)));
    scene.run(state);
}
BENCHMARK(ProgramFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void ProgramFrame_Reference(benchmark::State &state)
{
    Scene scene(std::make_unique<Brisel::StereoForwardAlgorithm>(),
                static_cast<Brisel::RenderAlgorithm::SamplesCount>(state.range(0)));
    scene.run(state);
}
BENCHMARK(ProgramFrame_Reference)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
