// A model in a crowded folder (100,000 entries, as a home or download folder holds) whose material
// names eight textures that are nowhere and one that lies in a sub-folder in other letter case.
// The lookup of one load against one plain pass over the folder's entries, the least any search by
// name has to read; and the whole load against the same model alone in its folder. Each reports
// the heap allocations of one iteration.
#include <model_files.h>

#include <renderer/brisel/mesh_loader.h>
#include <renderer/brisel/model_file_lookup.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <VelBindings/property.h>
#include <VelUtils/dir.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <dirent.h>

namespace {

std::atomic<uint64_t> allocations{ 0 };

} // namespace

// None of the replacements is inlined: GCC 12 at -O3 otherwise sees malloc() or free() meet
// operator delete or operator new and warns of a mismatch.
[[gnu::noinline]] void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void *memory) noexcept
{
    std::free(memory);
}

[[gnu::noinline]] void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

constexpr int crowdedEntries = 100'000;
constexpr int missingTextures = 8;

// One triangle per material; each material names one texture.
std::string modelObj()
{
    std::string obj = "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                      "o found\nusemtl found\nf 1/1 2/2 3/3\n";
    for (int i = 0; i < missingTextures; ++i)
        obj += "o m" + std::to_string(i) + "\nusemtl m" + std::to_string(i) + "\nf 1/1 2/2 3/3\n";
    return obj;
}

std::string modelMtl()
{
    std::string mtl = "newmtl found\nmap_Kd C:\\export\\maps\\Found.PNG\n";
    for (int i = 0; i < missingTextures; ++i)
        mtl += "newmtl m" + std::to_string(i) + "\nmap_Kd D:\\old\\missing_" + std::to_string(i) + ".png\n";
    return mtl;
}

struct Folders
{
    OkrelTest::ModelFolder crowdedFolder;
    OkrelTest::ModelFolder quietFolder;
    std::filesystem::path crowded = crowdedFolder.path();
    std::filesystem::path quiet = quietFolder.path();

    Folders()
    {
        // Empty files: names are what the lookup reads.
        for (int i = 0; i < crowdedEntries; ++i) {
            const std::string name = "IMG_" + std::to_string(100000 + i) + (i % 10 == 0 ? ".jpg.m3d" : ".jpg");
            if (std::FILE *file = std::fopen((crowded / name).c_str(), "wb"))
                std::fclose(file);
        }
        for (const OkrelTest::ModelFolder *folder : { &crowdedFolder, &quietFolder }) {
            folder->write("model.obj", modelObj());
            folder->write("model.mtl", modelMtl());
            folder->writePng("maps/found.png");
        }
    }
};

const Folders &folders()
{
    static const Folders made;
    return made;
}

void ModelFileLookupCrowdedFolder(benchmark::State &state)
{
    const std::filesystem::path &folder = folders().crowded;
    uint64_t allocationsBefore = allocations.load();
    for (auto _ : state) {
        tav::brisel::ModelFileLookup lookup(folder);
        benchmark::DoNotOptimize(lookup.find("C:\\export\\maps\\Found.PNG"));
        for (int i = 0; i < missingTextures; ++i)
            benchmark::DoNotOptimize(lookup.find("D:\\old\\missing_" + std::to_string(i) + ".png"));
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations.load() - allocationsBefore),
                                                       benchmark::Counter::kAvgIterations);
    state.counters["entries"] = crowdedEntries;
}

void ModelFileLookupCrowdedFolder_Reference(benchmark::State &state)
{
    const std::filesystem::path &folder = folders().crowded;
    uint64_t allocationsBefore = allocations.load();
    for (auto _ : state) {
        size_t names = 0;
        if (DIR *directory = ::opendir(folder.c_str())) {
            while (const dirent *entry = ::readdir(directory))
                names += entry->d_name[0] != '.';
            ::closedir(directory);
        }
        benchmark::DoNotOptimize(names);
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations.load() - allocationsBefore),
                                                       benchmark::Counter::kAvgIterations);
    state.counters["entries"] = crowdedEntries;
}

void loadModelIn(benchmark::State &state, const std::filesystem::path &folder)
{
    std::filesystem::current_path(VelUtils::Dir::applicationDir().path());
    spdlog::set_level(spdlog::level::err); // every missing texture is warned about
    Brisel::LayerManager layers;
    for (const char *name : { "Skybox", "Alpha", "Opaque" })
        layers.addLayer(name);
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> contrast{ 0.5f };
    uint64_t allocationsBefore = allocations.load();
    for (auto _ : state) {
        uint64_t drawnVertices = 0;
        std::unique_ptr<Brisel::Entity> model =
                tav::brisel::MeshLoader::load(folder / "model.obj", &layers, &evGain, &contrast, drawnVertices);
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations.load() - allocationsBefore),
                                                       benchmark::Counter::kAvgIterations);
}

void MeshLoaderCrowdedFolder(benchmark::State &state)
{
    loadModelIn(state, folders().crowded);
}

void MeshLoaderCrowdedFolder_Reference(benchmark::State &state)
{
    loadModelIn(state, folders().quiet);
}

} // namespace

BENCHMARK(ModelFileLookupCrowdedFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelFileLookupCrowdedFolder_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(MeshLoaderCrowdedFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(MeshLoaderCrowdedFolder_Reference)->Unit(benchmark::kMillisecond);
