// Pipeline keys and cache hits for a typical draw: three vertex attributes, a program with four
// resource sets, a state set with every state and one colour target. The key's hash is measured
// against 64-bit FNV-1a over as many bytes as the key serialises; a cache hit through
// findOrCreateGraphicsPipeline against the same hash and one std::unordered_map lookup.
#include "benchmark_renderer.h"
#include <shader_words.h>

#include <Brisel/gui/render/algorithm/pipeline_hash.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Fixes the directory to the one OKREL_BENCHMARK_SHADER_DIR names, so callers give only the
// shader's name.
std::vector<uint32_t> loadWords(const std::string &name)
{
    return OkrelBenchmark::loadShaderWords(OKREL_BENCHMARK_SHADER_DIR, name);
}

// Holds all the inputs of one pipeline key. The four benchmarks each build their own copy from the
// same values, so measured and reference runs work on equal draws.
struct TypicalDraw {
    TypicalDraw()
    {
        // The offsets pack the attributes without gaps: two of three floats at 0 and 12, then one
        // of two floats at 24, ending at 24 + 8 = 32, the size given in the buffer entry below.
        format.attributes = { { 0, 0, VelGpu::Format::R32G32B32_SFLOAT, 0 },
                              { 1, 0, VelGpu::Format::R32G32B32_SFLOAT, 12 },
                              { 2, 0, VelGpu::Format::R32G32_SFLOAT, 24 } };
        format.buffers = { { 0, 32, 0 } };
        program.vertexShaderSource.set(loadWords("typical.vert"));
        program.fragmentShaderSource.set(loadWords("typical.frag"));
        Brisel::RenderStateSetOptions options;
        options.primitiveRasterizer.cullMode = VelGpu::CullModeFlagBits::Back;
        options.multisample.samples = Brisel::RenderAlgorithm::SamplesCount::Samples4;
        options.depthStencil.format = VelGpu::Format::D32_SFLOAT;
        options.depthStencil.depthWritesEnabled = true;
        options.colorBlend.renderTargets = { { VelGpu::Format::R8G8B8A8_UNORM, 0xF, {} } };
        states = std::make_unique<Brisel::RenderStateSet>(options);
    }

    // The bytes the key serialises: attributes, buffer layouts, set numbers, bindings with their
    // block type names, push-constant ranges, the code hash, the four states, samples and views.
    size_t serialisedBytes() const
    {
        // The sizes are counted by hand, apart from the hashing itself, so a change to what the
        // key serialises has to be repeated here. Three attributes and one buffer layout give 3 *
        // 24 + 12 = 84 bytes.
        size_t bytes = format.attributes.size() * 24 + format.buffers.size() * 12;
        for (const Brisel::ResourceSet &set : program.resourceSets()) {
            bytes += 4;
            // Type names vary in length, so a binding has no fixed size: one whose name has 10
            // characters counts 30 bytes.
            for (const Brisel::ResourceBinding &binding : set.bindings)
                bytes += 20 + binding.block.typeName.size();
        }
        bytes += program.pushConstantRanges().size() * 12 + 8;
        // Only the colour targets vary in this part; with the single target set in the constructor
        // it comes to 41 + 68 + 4 + 36 = 149 bytes.
        bytes += 41 + 68 + 4 + 36 * states->colorBlendState().renderTargets.get().size();
        return bytes + 4 + 8;
    }

    // The 4 repeats the Samples4 chosen in the constructor and has to change with it. The 2
    // matches the last argument given to findOrCreateGraphicsPipeline below.
    uint64_t key() const { return Brisel::Render::hashPipelineKey(&format, &program, states.get(), 4, 2); }

    VelGpu::VertexOptions format;
    Brisel::SpirVSourceShaderProgram program;
    std::unique_ptr<Brisel::RenderStateSet> states;
};

void HashPipelineKey(benchmark::State &state)
{
    const TypicalDraw draw;
    // The set count comes from the loaded shaders, so this catches a program that would make the
    // key shorter than intended. After SkipWithError the timed loop runs no iterations.
    if (draw.program.resourceSets().size() != 4)
        state.SkipWithError("the typical program has not four resource sets");
    for (auto _ : state)
        benchmark::DoNotOptimize(draw.key());
    // Reported in both hash benchmarks, so their times can be checked to cover equal lengths.
    state.counters["bytes"] = static_cast<double>(draw.serialisedBytes());
}
BENCHMARK(HashPipelineKey);

void HashPipelineKey_Reference(benchmark::State &state)
{
    const TypicalDraw draw;
    std::string bytes(draw.serialisedBytes(), '\0');
    // Fills the string with varied bytes; the cast keeps the low eight bits, so index 2 gives 262
    // and stores 6.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131);
    for (auto _ : state) {
        // Lets the pointer escape, so the compiler has to assume the bytes may change and cannot
        // hash them once for the whole loop.
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(Brisel::Render::hashString(bytes));
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(HashPipelineKey_Reference);

// Makes pipelines and nothing else.
class PipelineOnlyAlgorithm : public Brisel::RenderAlgorithm
{
public:
    // The benchmark below draws no frames, so this class has no target, reports that it can't
    // render and submits nothing. Only the pipeline functions inherited from the base are
    // exercised.
    Brisel::RenderTarget *renderTarget(uint32_t) override { return nullptr; }
    bool canRender(uint32_t) override { return false; }
    void updateFrameData(uint32_t) override { }
    VelGpu::Handle<VelGpu::GpuSemaphore_t> submitCommandBuffers(uint32_t, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &,
                                                                VelGpu::Handle<VelGpu::Fence_t>) override
    {
        return {};
    }
    void onCommandBuffersSubmitted(uint32_t) override { }
    void releaseResources() override { cleanupPipelines(); }
};

void FindCachedGraphicsPipeline(benchmark::State &state)
{
    OkrelBenchmark::BenchmarkRenderer setup;
    Brisel::Renderer *renderer = setup.renderer;
    TypicalDraw draw;
    renderer->shaderProgramStorage().add(&draw.program);
    auto owned = std::make_unique<PipelineOnlyAlgorithm>();
    PipelineOnlyAlgorithm *algorithm = owned.get();
    renderer->setRenderAlgorithm(std::move(owned));
    // This first call makes the pipeline outside the timed loop, so the calls inside it find an
    // existing one.
    if (!algorithm->findOrCreateGraphicsPipeline(&draw.format, &draw.program, draw.states.get(), 2)->isValid())
        state.SkipWithError("the pipeline could not be made");
    for (auto _ : state)
        benchmark::DoNotOptimize(
                algorithm->findOrCreateGraphicsPipeline(&draw.format, &draw.program, draw.states.get(), 2));
    // The algorithm is detached before its program is removed from the storage. The raw algorithm
    // pointer must not be used after this.
    renderer->setRenderAlgorithm(nullptr);
    // draw is declared after setup and so destroyed first; the storage has to let go of the
    // program while it still exists.
    renderer->shaderProgramStorage().remove(&draw.program);
}
BENCHMARK(FindCachedGraphicsPipeline);

void FindCachedGraphicsPipeline_Reference(benchmark::State &state)
{
    struct Record {
        uint16_t unusedCountdown = 10;
    };
    // The keys are hashes already, so the map uses them as they are and adds no second hashing to
    // the reference.
    struct Identity {
        size_t operator()(uint64_t hash) const noexcept { return hash; }
    };
    const TypicalDraw draw;
    std::unordered_map<uint64_t, Record, Identity> records;
    records.emplace(draw.key(), Record());
    for (auto _ : state) {
        // The key is computed anew in each iteration, so the time covers hash and lookup together.
        // The same unchanged draw supplied the stored key, so the lookup finds its record.
        const auto found = records.find(draw.key());
        found->second.unusedCountdown = 10;
        benchmark::DoNotOptimize(&found->second);
    }
}
BENCHMARK(FindCachedGraphicsPipeline_Reference);

} // namespace
