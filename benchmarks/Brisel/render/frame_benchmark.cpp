// One frame of the renderer, prepareFrame and render, with an algorithm that submits an empty
// command buffer to an offscreen target, against the same fence wait, reset and chained
// submission written directly on the GPU layer. Wall-clock time: the frames wait for the GPU.
#include "benchmark_renderer.h"

#include <benchmark_device.h>

#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/command_buffer.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/queue.h>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using SemaphoreHandle = VelGpu::Handle<VelGpu::GpuSemaphore_t>;

// Reports the same 64 x 64 extent at scale 1 on every call, so the watcher never asks for another
// target size while frames are being timed.
struct FixedWatcher : Brisel::WindowExtentWatcher {
    uint32_t width() override { return 64; }
    uint32_t height() override { return 64; }
    float scaleFactor() override { return 1.0f; }
};

// Records nothing: the frame's cost is the renderer's and the submission's.
class EmptyFrameAlgorithm : public Brisel::RenderAlgorithm
{
public:
    Brisel::RenderTarget *renderTarget(uint32_t index) override { return renderer->renderTarget(index); }
    bool canRender(uint32_t) override { return true; }
    void updateFrameData(uint32_t) override { }
    // Keeps the frame's place in the semaphore chain: the submission waits on what the caller
    // passes, signals the slot's own semaphore, and that handle is returned so later work can wait
    // on it. The fence travels with the same submission, so it signals once the GPU has finished
    // this command buffer.
    SemaphoreHandle submitCommandBuffers(uint32_t frameIndex, const std::vector<SemaphoreHandle> &waits,
                                         VelGpu::Handle<VelGpu::Fence_t> fence) override
    {
        VelGpu::CommandRecorder recorder =
                renderer->device()->createCommandRecorder({ .queue = renderer->queue()->handle() });
        // Kept per slot because a command buffer has to outlive its execution on the GPU. The
        // assignment also drops the buffer this slot submitted last time, which relies on that
        // submission having finished.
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
        // Assigning an empty object gives up each slot's buffer while the array stays ready for
        // another frame.
        for (VelGpu::CommandBuffer &commandBuffer : m_commandBuffers)
            commandBuffer = {};
    }

private:
    std::array<VelGpu::CommandBuffer, FramesInFlight> m_commandBuffers;
};

void RenderFrame(benchmark::State &state)
{
    OkrelBenchmark::BenchmarkRenderer setup;
    Brisel::Renderer *renderer = setup.renderer;
    auto algorithm = std::make_unique<EmptyFrameAlgorithm>();
    algorithm->renderTargets.set({ { .kind = Brisel::RenderTargetRef::Offscreen,
                                     .surface = {},
                                     .extentWatcher = std::make_shared<FixedWatcher>(),
                                     .layers = 1,
                                     .flags = 0 } });
    // The targets are set before this call because it takes ownership; the local pointer is empty
    // afterwards.
    renderer->setRenderAlgorithm(std::move(algorithm));
    setup.engine.running.set(true);
    for (auto _ : state) {
        // When prepareFrame returns false, render is skipped but the iteration still counts.
        if (renderer->prepareFrame())
            renderer->render();
    }
    setup.engine.running.set(false);
    // The last frames may still be running on the GPU when the loop ends, so they are waited for
    // before setup goes out of scope.
    renderer->device()->waitUntilIdle();
}
BENCHMARK(RenderFrame)->UseRealTime();

// Two slots take turns, which lets the CPU run at most two submissions ahead: the third iteration
// is back at slot 0 and first waits for the fence of the first. The device wrapper is declared
// before the fences, semaphores and command buffers, so it is destroyed after them.
void RenderFrame_Reference(benchmark::State &state)
{
    OkrelBenchmark::BenchmarkDevice gpu;
    VelGpu::Device &device = gpu.device();
    VelGpu::Queue queue = device.queues().front();
    std::array<VelGpu::Fence, 2> fences;
    std::array<VelGpu::GpuSemaphore, 2> semaphores;
    std::array<VelGpu::CommandBuffer, 2> commandBuffers;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        // Nothing has been submitted when a slot is first used, so its fence starts signalled;
        // otherwise the first wait would never return.
        fences[slot] = device.createFence({ .createSignalled = true });
        semaphores[slot] = device.createGpuSemaphore({});
    }
    uint32_t slot = 0;
    SemaphoreHandle previous;
    for (auto _ : state) {
        fences[slot].wait();
        // A fence must be unsignalled when it is handed to a submission, so the reset comes after
        // the wait and before submit.
        fences[slot].reset();
        VelGpu::CommandRecorder recorder = device.createCommandRecorder({ .queue = queue.handle() });
        commandBuffers[slot] = recorder.finish();
        std::vector<SemaphoreHandle> waits;
        // The first iteration has no predecessor and submits with an empty wait list.
        if (previous.isValid())
            waits.push_back(previous);
        queue.submit({ .commandBuffers = { commandBuffers[slot].handle() },
                       .waitSemaphores = waits,
                       .signalSemaphores = { semaphores[slot].handle() },
                       .signalFence = fences[slot] });
        // Links each submission to the next: iteration 0 signals semaphore 0, iteration 1 waits on
        // it and signals semaphore 1, iteration 2 waits on that and signals semaphore 0 again,
        // whose earlier signal iteration 1 has consumed.
        previous = semaphores[slot].handle();
        slot ^= 1;
    }
    device.waitUntilIdle();
}
BENCHMARK(RenderFrame_Reference)->UseRealTime();

} // namespace
