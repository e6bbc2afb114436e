// Loading a model of one million triangles through the program's model loader (import, vertex and
// index fill, materials, and the bounds of its bounding volume; the triangle octree waits for the
// first pick), against Assimp's import of the same file with the same steps alone (goal: at most
// 1.5x): MeshLoaderLoad with an OBJ grid without normals, MeshLoaderLoadGlb with a GLB sphere that
// carries its normals, as the program's benchmarks open. And the model's
// local bounds as an opened model asks for them (the spatial side's volume and the forward
// algorithm's culling sphere, once added and once updated), against as many walks over the indexed
// positions made directly. And how soon a cancelled import's thread ends, wherever it was.
#include <glb_model_file.h>
#include <model_files.h>

#include <app/process_heap.h>
#include <renderer/brisel/mesh_loader.h>
#include <renderer/brisel/model_import.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <VelBindings/property.h>
#include <VelUtils/dir.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <glm/common.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t triangleCount = 1'000'000;
constexpr unsigned int importSteps = aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_FlipUVs;

// The model is written once per run. The loader's shader programs are read from the program's
// shaders staged beside the executable: without them no volume would find its positions and the
// bounds would never be walked. Every benchmark here allocates from the heap the program keeps, as
// its imports do: without it each import faults in its memory afresh, which the program's do not.
const std::filesystem::path &modelPath()
{
    static const OkrelTest::ModelFolder folder;
    static const std::filesystem::path path = [] {
        tav::qt::keepFreedHeap();
        std::filesystem::current_path(VelUtils::Dir::applicationDir().path());
        spdlog::set_level(spdlog::level::err); // the loader's timing lines would flood the output
        const std::filesystem::path file = folder.path() / "grid.obj";
        OkrelTest::writeGridObj(file, triangleCount);
        return file;
    }();
    return path;
}

// A UV sphere of 1,000 segments and 501 rings: 1,000,000 triangles.
const std::filesystem::path &glbModelPath()
{
    static const OkrelTest::ModelFolder folder;
    static const std::filesystem::path path = [] {
        modelPath(); // the shaders' folder and the log level
        const std::filesystem::path file = folder.path() / "sphere.glb";
        OkrelBenchmark::writeGlb(file, OkrelBenchmark::sphereMesh(1000, 501));
        return file;
    }();
    return path;
}

// The layers the program's scene has, which the loader sorts a model's meshes into.
void addModelLayers(Brisel::LayerManager &layers)
{
    for (const char *name : { "Skybox", "Alpha", "Opaque" })
        layers.addLayer(name);
}

void measureLoad(benchmark::State &state, const std::filesystem::path &path)
{
    Brisel::LayerManager layers;
    addModelLayers(layers);
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> contrast{ 0.5f };
    for (auto _ : state) {
        uint64_t drawnVertices = 0;
        std::unique_ptr<Brisel::Entity> model = tav::brisel::MeshLoader::load(path, &layers, &evGain, &contrast, drawnVertices);
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["triangles"] = static_cast<double>(triangleCount);
}

void measureImport(benchmark::State &state, const std::filesystem::path &path)
{
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(path.string(), importSteps);
        if (!scene)
            state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    state.counters["triangles"] = static_cast<double>(triangleCount);
}

void MeshLoaderLoad(benchmark::State &state)
{
    measureLoad(state, modelPath());
}

void MeshLoaderLoad_Reference(benchmark::State &state)
{
    measureImport(state, modelPath());
}

void MeshLoaderLoadGlb(benchmark::State &state)
{
    measureLoad(state, glbModelPath());
}

void MeshLoaderLoadGlb_Reference(benchmark::State &state)
{
    measureImport(state, glbModelPath());
}

// A superseded import: the window cancels it when the next file is opened, and its thread must end
// soon after (goal: within 0.5 s) wherever the import was, reading, post-processing, converting or
// sorting triangles for picking. Each run cancels after the argument's percentage of the whole
// import's time, measured first, and times the cancel to the thread's end, its model freed; the
// reference is that whole import, the thread started and ended with nothing cancelled.
void measureCancelledImport(benchmark::State &state, const std::filesystem::path &path)
{
    Brisel::LayerManager layers;
    addModelLayers(layers);
    using Clock = std::chrono::steady_clock;
    const auto waitUntilEnded = [](const tav::brisel::ModelImport &import) {
        while (!import.ended())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    const Clock::time_point wholeStart = Clock::now();
    {
        tav::brisel::ModelImport whole(path, &layers, {});
        whole.waitUntilFinished();
    }
    const Clock::duration wholeTime = Clock::now() - wholeStart;
    const auto delay = wholeTime * state.range(0) / 100;
    double longest = 0.0;
    for (auto _ : state) {
        tav::brisel::ModelImport import(path, &layers, {});
        std::this_thread::sleep_for(delay);
        const Clock::time_point start = Clock::now();
        import.cancel();
        waitUntilEnded(import);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["longest_ms"] = longest * 1000.0;
    state.counters["cancelled_after_ms"] = std::chrono::duration<double, std::milli>(delay).count();
}

void measureWholeImport(benchmark::State &state, const std::filesystem::path &path)
{
    Brisel::LayerManager layers;
    addModelLayers(layers);
    for (auto _ : state) {
        tav::brisel::ModelImport import(path, &layers, {});
        benchmark::DoNotOptimize(import.takeModel().get());
    }
}

void CancelledImportEnds(benchmark::State &state)
{
    measureCancelledImport(state, modelPath());
}

void CancelledImportEnds_Reference(benchmark::State &state)
{
    measureWholeImport(state, modelPath());
}

void CancelledGlbImportEnds(benchmark::State &state)
{
    measureCancelledImport(state, glbModelPath());
}

void CancelledGlbImportEnds_Reference(benchmark::State &state)
{
    measureWholeImport(state, glbModelPath());
}

std::unique_ptr<Brisel::Entity> loadModel()
{
    static Brisel::LayerManager layers;
    if (layers.layerNames().empty())
        addModelLayers(layers);
    static VelBindings::Property<float> evGain{ 0.0f };
    static VelBindings::Property<float> contrast{ 0.5f };
    uint64_t drawnVertices = 0;
    return tav::brisel::MeshLoader::load(modelPath(), &layers, &evGain, &contrast, drawnVertices);
}

void collectMeshRenderers(Brisel::Entity *entity, std::vector<Brisel::MeshRenderer *> &found)
{
    if (auto *meshRenderer = entity->component<Brisel::MeshRenderer>())
        found.push_back(meshRenderer);
    for (Brisel::Entity *child : entity->children())
        collectMeshRenderers(child, found);
}

void MeshLoaderBounds(benchmark::State &state)
{
    const std::unique_ptr<Brisel::Entity> model = loadModel();
    std::vector<Brisel::MeshRenderer *> meshRenderers;
    collectMeshRenderers(model.get(), meshRenderers);
    for (auto _ : state) {
        for (Brisel::MeshRenderer *meshRenderer : meshRenderers) {
            benchmark::DoNotOptimize(meshRenderer->localBoundingVolumes());
            benchmark::DoNotOptimize(meshRenderer->localBoundingSphere());
            benchmark::DoNotOptimize(meshRenderer->localBoundingSphere());
        }
    }
    state.counters["triangles"] = static_cast<double>(triangleCount);
}

void MeshLoaderBounds_Reference(benchmark::State &state)
{
    const std::unique_ptr<Brisel::Entity> model = loadModel();
    std::vector<Brisel::MeshRenderer *> meshRenderers;
    collectMeshRenderers(model.get(), meshRenderers);
    // The box of the positions the indices name, read in place.
    const auto walk = [](Brisel::MeshRenderer *meshRenderer) {
        const Brisel::MeshRenderer::TriangleParsingInfo info = meshRenderer->triangleParsingInfo();
        const Brisel::Mesh *mesh = meshRenderer->mesh.get();
        if (info.bindingIndex < 0 || !mesh->indexBuffer.get())
            return false;
        const std::vector<uint8_t> &vertices = mesh->vertexBuffers.get()[static_cast<size_t>(info.bindingIndex)]->data.get();
        const std::vector<uint8_t> &indexBytes = mesh->indexBuffer.get()->data.get();
        glm::vec3 low(std::numeric_limits<float>::max());
        glm::vec3 high(-std::numeric_limits<float>::max());
        for (size_t i = 0; i + sizeof(uint32_t) <= indexBytes.size(); i += sizeof(uint32_t)) {
            uint32_t index = 0;
            std::memcpy(&index, indexBytes.data() + i, sizeof(index));
            glm::vec3 position;
            std::memcpy(&position, vertices.data() + index * info.stride + info.attributeOffset, sizeof(position));
            low = glm::min(low, position);
            high = glm::max(high, position);
        }
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
        return true;
    };
    for (auto _ : state) {
        for (Brisel::MeshRenderer *meshRenderer : meshRenderers) {
            for (int question = 0; question < 3; ++question) {
                if (!walk(meshRenderer)) {
                    state.SkipWithError("the model has no indexed positions");
                    return;
                }
            }
        }
    }
    state.counters["triangles"] = static_cast<double>(triangleCount);
}

} // namespace

BENCHMARK(MeshLoaderBounds)->Unit(benchmark::kMillisecond);
BENCHMARK(MeshLoaderBounds_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(MeshLoaderLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MeshLoaderLoad_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MeshLoaderLoadGlb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MeshLoaderLoadGlb_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CancelledImportEnds)->DenseRange(10, 90, 20)->Arg(99)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CancelledImportEnds_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CancelledGlbImportEnds)->DenseRange(10, 90, 20)->Arg(99)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CancelledGlbImportEnds_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);
