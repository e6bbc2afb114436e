// Loading a model of one million triangles through the program's model loader (import, vertex and
// index fill, materials, and the bounds of its bounding volume; the triangle octree waits for the
// first pick), against Assimp's import of the same file with the same steps alone.
#include <model_files.h>

#include <renderer/brisel/mesh_loader.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <VelBindings/property.h>
#include <VelUtils/dir.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>

namespace {

constexpr uint64_t triangleCount = 1'000'000;
constexpr unsigned int importSteps = aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_FlipUVs;

// The model is written once per run. The loader's shader programs are read from the program's
// shaders staged beside the executable: without them no volume would find its positions and the
// bounds would never be walked.
const std::filesystem::path &modelPath()
{
    static const OkrelTest::ModelFolder folder;
    static const std::filesystem::path path = [] {
        std::filesystem::current_path(VelUtils::Dir::applicationDir().path());
        spdlog::set_level(spdlog::level::err); // the loader's timing lines would flood the output
        const std::filesystem::path file = folder.path() / "grid.obj";
        OkrelTest::writeGridObj(file, triangleCount);
        return file;
    }();
    return path;
}

void MeshLoaderLoad(benchmark::State &state)
{
    const std::filesystem::path &path = modelPath();
    Brisel::LayerManager layers;
    for (const char *name : { "Skybox", "Alpha", "Opaque" })
        layers.addLayer(name);
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> contrast{ 0.5f };
    for (auto _ : state) {
        uint64_t drawnVertices = 0;
        std::unique_ptr<Brisel::Entity> model = tav::brisel::MeshLoader::load(path, &layers, &evGain, &contrast, drawnVertices);
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["triangles"] = static_cast<double>(triangleCount);
}

void MeshLoaderLoad_Reference(benchmark::State &state)
{
    const std::filesystem::path &path = modelPath();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(path.string(), importSteps);
        if (!scene)
            state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    state.counters["triangles"] = static_cast<double>(triangleCount);
}

} // namespace

BENCHMARK(MeshLoaderLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MeshLoaderLoad_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);
