// New texels of a 4096 x 4096 RGBA texture reaching its GPU image through the texture storage. The
// reference does the least any upload must on the host: copy the same bytes into a mapped staging
// buffer and wait for one submission on the same queue.
#include "benchmark_renderer.h"

#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/texture_storage.h>
#include <Brisel/gui/texture.h>

#include <VelGpu/buffer.h>
#include <VelGpu/buffer_options.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t Side = 4096;
constexpr size_t ByteCount = size_t(Side) * Side * 4;

std::vector<uint8_t> texels()
{
    std::vector<uint8_t> bytes(ByteCount);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    return bytes;
}

void UploadTexture4096(benchmark::State &state)
{
    OkrelBenchmark::BenchmarkRenderer setup;
    Brisel::TextureStorage &storage = setup.renderer->textureStorage();
    std::vector<uint8_t> bytes = texels();
    Brisel::Texture2D texture;
    texture.width = Side;
    texture.height = Side;
    texture.format = VelGpu::Format::R8G8B8A8_UNORM;
    texture.data = bytes.data();
    storage.add(&texture);
    for (auto _ : state)
        storage.update(&texture); // same options: the texels are copied into the same image
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ByteCount));
    storage.releaseResources();
    texture.data = nullptr;
}
BENCHMARK(UploadTexture4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void UploadTexture4096_Reference(benchmark::State &state)
{
    OkrelBenchmark::BenchmarkRenderer setup;
    VelGpu::Device &device = *setup.renderer->device();
    const std::vector<uint8_t> bytes = texels();
    VelGpu::Buffer staging = device.createBuffer({ .size = ByteCount,
                                                   .usage = VelGpu::BufferUsageFlagBits::TransferSrcBit,
                                                   .memoryUsage = VelGpu::MemoryUsage::CpuOnly });
    void *mapped = staging.map();
    if (!mapped) {
        state.SkipWithError("the staging buffer cannot be mapped");
        return;
    }
    // Once before timing, as the storage's add does for its image and staging memory: the loop
    // measures copies into memory that is there, not the first touch of fresh pages, which alone
    // can outlast the benchmark's minimum time and end it after one iteration.
    std::memcpy(mapped, bytes.data(), ByteCount);
    for (auto _ : state) {
        std::memcpy(mapped, bytes.data(), ByteCount);
        benchmark::ClobberMemory();
        Brisel::Render::Private::submitOnce(device, *setup.renderer->queue(), [](VelGpu::CommandRecorder &) {});
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ByteCount));
    staging.unmap();
}
BENCHMARK(UploadTexture4096_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
