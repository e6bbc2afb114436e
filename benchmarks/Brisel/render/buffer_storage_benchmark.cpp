// Updates of known buffers whose data changed: each finds its record and queues an upload for the
// next frame. The reference does the least any storage must: one hash-map lookup and one append.
#include "benchmark_renderer.h"

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/renderer.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int BufferCount = 10000;

// Small GPU-only buffers made without data, then given new contents of the same length, so every
// update keeps its GPU buffer.
std::vector<std::unique_ptr<Brisel::Buffer>> changedBuffers()
{
    std::vector<std::unique_ptr<Brisel::Buffer>> buffers;
    buffers.reserve(BufferCount);
    for (int i = 0; i < BufferCount; ++i) {
        auto buffer = std::make_unique<Brisel::Buffer>();
        buffer->usage.set(VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::VertexBufferBit);
        buffer->memoryUsage.set(VelGpu::MemoryUsage::GpuOnly);
        buffer->size.set(16);
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

void UpdateChangedBuffers(benchmark::State &state)
{
    OkrelBenchmark::BenchmarkRenderer setup;
    Brisel::Renderer *renderer = setup.renderer;
    Brisel::BufferStorage &storage = renderer->bufferStorage();
    const std::vector<std::unique_ptr<Brisel::Buffer>> buffers = changedBuffers();
    for (const auto &buffer : buffers) {
        storage.add(buffer.get());
        buffer->data.set(std::vector<uint8_t>(16, 7));
    }
    for (auto _ : state) {
        storage.pendingUploads.clear(); // as the frame's recording takes them
        for (const auto &buffer : buffers)
            storage.update(buffer.get());
        benchmark::DoNotOptimize(storage.pendingUploads.data());
    }
    state.SetItemsProcessed(state.iterations() * BufferCount);
    storage.releaseResources();
}
BENCHMARK(UpdateChangedBuffers);

void UpdateChangedBuffers_Reference(benchmark::State &state)
{
    struct Record {
        uint64_t size = 16;
    };
    const std::vector<std::unique_ptr<Brisel::Buffer>> buffers = changedBuffers();
    std::unordered_map<Brisel::Buffer *, std::unique_ptr<Record>> records;
    for (const auto &buffer : buffers)
        records.emplace(buffer.get(), std::make_unique<Record>());
    std::vector<std::pair<Brisel::Buffer *, Record *>> pending;
    for (auto _ : state) {
        pending.clear();
        for (const auto &buffer : buffers) {
            const auto found = records.find(buffer.get());
            if (found != records.end())
                pending.emplace_back(buffer.get(), found->second.get());
        }
        benchmark::DoNotOptimize(pending.data());
    }
    state.SetItemsProcessed(state.iterations() * BufferCount);
}
BENCHMARK(UpdateChangedBuffers_Reference);

} // namespace
