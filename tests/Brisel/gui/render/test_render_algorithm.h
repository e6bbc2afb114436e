#pragma once

#include <Brisel/gui/render/algorithm/algorithm.h>

#include <VelGpu/command_buffer.h>
#include <VelGpu/render_pass_options.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace OkrelTest {

// A window size the test sets.
struct TestExtentWatcher : Brisel::WindowExtentWatcher {
    TestExtentWatcher(uint32_t width, uint32_t height, float scaleFactor = 1.0f)
        : w(width)
        , h(height)
        , s(scaleFactor)
    {
    }
    uint32_t width() override { return w; }
    uint32_t height() override { return h; }
    float scaleFactor() override { return s; }

    uint32_t w = 0;
    uint32_t h = 0;
    float s = 1.0f;
};

// One call the renderer made on the algorithm: the operation, the object it named (a target, a
// mesh renderer) and the frame index, where those apply.
struct AlgorithmCall {
    std::string name;
    const void *object = nullptr;
    int64_t frame = -1;
    friend bool operator==(const AlgorithmCall &, const AlgorithmCall &) = default;
};
void PrintTo(const AlgorithmCall &call, std::ostream *out);

inline AlgorithmCall call(std::string name, const void *object = nullptr)
{
    return { std::move(name), object, -1 };
}
inline AlgorithmCall frameCall(std::string name, int64_t frame)
{
    return { std::move(name), nullptr, frame };
}

// The smallest real algorithm: it clears each of its targets (every layer) to clearColor in one
// render pass per target, submits once per frame waiting on what the renderer gives it, and logs
// every call it receives. Offscreen targets with the transfer-source flag end in transfer-source
// layout, ready to be read back; swapchain images end ready to present.
class TestRenderAlgorithm : public Brisel::RenderAlgorithm
{
public:
    struct Submission {
        uint32_t frame = 0;
        std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> waits;
        VelGpu::Handle<VelGpu::GpuSemaphore_t> signalled;
    };

    TestRenderAlgorithm() = default;
    explicit TestRenderAlgorithm(std::vector<Brisel::RenderTargetRef> targets)
    {
        renderTargets.set(std::move(targets));
    }
    ~TestRenderAlgorithm() override
    {
        if (logOnDestruction)
            *logOnDestruction = std::move(calls);
    }

    void initialize() override;
    void releaseResources() override;
    void createSceneResources() override;
    void releaseSceneResources() override;
    void onRenderTargetAdded(Brisel::RenderTarget *target) override;
    void onRenderTargetRemoved(Brisel::RenderTarget *target) override;
    Brisel::RenderTarget *renderTarget(uint32_t index) override;
    void addMeshRenderer(Brisel::MeshRenderer *meshRenderer) override;
    void updateMeshRenderer(Brisel::MeshRenderer *meshRenderer) override;
    void removeMeshRenderer(Brisel::MeshRenderer *meshRenderer) override;
    void addRayTracingRenderer(Brisel::RayTracingRenderer *rayTracingRenderer) override;
    void updateRayTracingRenderer(Brisel::RayTracingRenderer *rayTracingRenderer) override;
    void removeRayTracingRenderer(Brisel::RayTracingRenderer *rayTracingRenderer) override;
    bool canRender(uint32_t frameIndex) override;
    void updateFrameData(uint32_t frameIndex) override;
    VelGpu::Handle<VelGpu::GpuSemaphore_t>
    submitCommandBuffers(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                         VelGpu::Handle<VelGpu::Fence_t> fence) override;
    void onCommandBuffersSubmitted(uint32_t frameIndex) override;
    void createFrameSemaphores() override;
    void destroyFrameSemaphores() override;

    // The calls of one kind, in order.
    std::vector<AlgorithmCall> callsNamed(const std::string &name) const;

    std::vector<AlgorithmCall> calls;
    std::vector<Submission> submissions;
    VelGpu::ColorClearValue clearColor = { { 0.0f, 0.0f, 0.0f, 1.0f } };
    // What canRender answers.
    bool renderFrames = true;
    // Whether updateFrameData marks every frame for update again, as the forward algorithm does.
    bool markFramesDirty = false;
    // Whether swapchain images are cleared; off when a test makes the renderer skip a swapchain.
    bool clearSwapchains = true;
    // Off: the per-frame calls (canRender to onCommandBuffersSubmitted) are not logged, for long runs.
    bool logFrames = true;
    // Receives the calls when the algorithm is destroyed, for tests of the renderer's destruction.
    std::vector<AlgorithmCall> *logOnDestruction = nullptr;

private:
    // The submitted command buffer of each frame slot, kept until the slot's fence was waited on.
    std::array<VelGpu::CommandBuffer, FramesInFlight> m_commandBuffers;
};

} // namespace OkrelTest
