// A screenshot of a two-layer 1920 x 1080 target through the capture recorder, in a steady stream:
// each frame clears the target, records a capture and delivers the one recorded two frames before,
// whose callback reads every byte. Against memcpy of as many bytes as a capture delivers. The stream
// is steady from its first timed frame: a few untimed captures come first.
// Wall-clock time: the frames wait for the GPU.
#include "benchmark_renderer.h"

#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/algorithm/building_blocks/capture_recorder.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/command_buffer.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_command_recorder.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Brisel::Render::BuildingBlocks::Algorithm::CaptureRecorder;
using SemaphoreHandle = VelGpu::Handle<VelGpu::GpuSemaphore_t>;

constexpr uint32_t Width = 1920;
constexpr uint32_t Height = 1080;
constexpr uint32_t Layers = 2;
constexpr size_t CaptureBytes = size_t(Layers) * Width * Height * 4;

struct FixedWatcher : Brisel::WindowExtentWatcher {
    uint32_t width() override { return Width; }
    uint32_t height() override { return Height; }
    float scaleFactor() override { return 1.0f; }
};

// Clears its one target in a multiview pass, then records the requested captures.
class CaptureFrameAlgorithm : public Brisel::RenderAlgorithm
{
public:
    Brisel::RenderTarget *renderTarget(uint32_t index) override { return renderer->renderTarget(index); }
    bool canRender(uint32_t) override { return true; }
    void updateFrameData(uint32_t) override { }
    SemaphoreHandle submitCommandBuffers(uint32_t frameIndex, const std::vector<SemaphoreHandle> &waits,
                                         VelGpu::Handle<VelGpu::Fence_t> fence) override
    {
        capture.deliverCaptures(frameIndex);
        VelGpu::CommandRecorder recorder =
                renderer->device()->createCommandRecorder({ .queue = renderer->queue()->handle() });
        Brisel::RenderTarget *target = renderTarget(0);
        recorder.beginRenderPass({ .colorAttachments = { { .view = target->imageView(0) } }, .viewCount = Layers })
                .end();
        if (capture.hasRequests())
            capture.recordCaptures(&recorder, frameIndex);
        m_commandBuffers[frameIndex] = recorder.finish();
        const SemaphoreHandle signal = renderFinishedSemaphores[frameIndex].handle();
        renderer->queue()->submit({ .commandBuffers = { m_commandBuffers[frameIndex].handle() },
                                    .waitSemaphores = waits,
                                    .signalSemaphores = { signal },
                                    .signalFence = fence });
        return signal;
    }
    void onCommandBuffersSubmitted(uint32_t) override { }
    void releaseResources() override
    {
        capture.releaseImages();
        for (VelGpu::CommandBuffer &commandBuffer : m_commandBuffers)
            commandBuffer = {};
    }

    CaptureRecorder capture{ this };

private:
    std::array<VelGpu::CommandBuffer, FramesInFlight> m_commandBuffers;
};

void CaptureTwoLayerTarget(benchmark::State &state)
{
    OkrelBenchmark::BenchmarkRenderer setup;
    Brisel::Renderer *renderer = setup.renderer;
    auto owned = std::make_unique<CaptureFrameAlgorithm>();
    CaptureFrameAlgorithm *algorithm = owned.get();
    algorithm->renderTargets.set({ { .kind = Brisel::RenderTargetRef::Offscreen,
                                     .surface = {},
                                     .extentWatcher = std::make_shared<FixedWatcher>(),
                                     .layers = Layers,
                                     .flags = Brisel::RenderTargetRef::TransferSource } });
    renderer->setRenderAlgorithm(std::move(owned));

    std::vector<uint8_t> screenshot(CaptureBytes);
    int64_t delivered = 0;
    const CaptureRecorder::CaptureRequest request{
        0, [&](const uint8_t *data, uint32_t width, uint32_t height, VelGpu::Format,
               const VelGpu::SubresourceLayout &layout) {
            const size_t rowBytes = size_t(Layers) * width * 4;
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(screenshot.data() + y * rowBytes, data + y * layout.rowPitch, rowBytes);
            ++delivered;
        }
    };
    const auto captureFrame = [&] {
        algorithm->capture.requestCapture(request);
        if (renderer->prepareFrame())
            renderer->render();
    };
    setup.engine.running.set(true);
    // The first captures make the target's images and the kept capture images and fault them in,
    // once for a stream of any length: timed among a few iterations (a loaded machine gives few),
    // they would outweigh the stream itself.
    for (uint32_t frame = 0; frame < 2 * CaptureFrameAlgorithm::FramesInFlight; ++frame)
        captureFrame();
    delivered = 0;
    for (auto _ : state) {
        captureFrame();
        benchmark::DoNotOptimize(screenshot.data());
    }
    setup.engine.running.set(false);
    renderer->device()->waitUntilIdle();
    if (delivered + 2 < state.iterations())
        state.SkipWithError("captures were not delivered");
    state.SetBytesProcessed(delivered * int64_t(CaptureBytes));
}
BENCHMARK(CaptureTwoLayerTarget)->UseRealTime()->Unit(benchmark::kMillisecond);

void CaptureTwoLayerTarget_Reference(benchmark::State &state)
{
    std::vector<uint8_t> source(CaptureBytes, 0x7f);
    std::vector<uint8_t> screenshot(CaptureBytes);
    for (auto _ : state) {
        std::memcpy(screenshot.data(), source.data(), CaptureBytes);
        benchmark::DoNotOptimize(screenshot.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * CaptureBytes));
}
BENCHMARK(CaptureTwoLayerTarget_Reference)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
