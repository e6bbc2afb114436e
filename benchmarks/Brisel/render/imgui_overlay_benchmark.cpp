// The ImGui overlay's work in one frame: a new ImGui frame with the input handed over, the UI
// callback, the draw data copied into the frame slot's buffers and the draws recorded into an open
// pass, for a statistics window whose numbers change every frame. Against the same window whose text
// never changes, so the ratio shows what changing text costs (layout, vertex counts, buffers
// re-made). The pass is recorded and never submitted: the GPU plays no part.
#include "benchmark_renderer.h"

#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/algorithm/imgui_overlay_renderer.h>
#include <Brisel/gui/render/render_target.h>

#include <VelGpu/command_buffer.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <imgui.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr uint32_t Width = 1280;
constexpr uint32_t Height = 720;

// An offscreen colour image with a depth image beside it, as the compositing pass has them.
class OverlayTarget : public Brisel::RenderTarget
{
public:
    explicit OverlayTarget(VelGpu::Device *device)
        : RenderTarget(OffscreenKind, device)
    {
        create(Width, Height, 1.0f, 1, 0);
    }

    void release() override { }
    void create(uint32_t width, uint32_t height, float, uint32_t layerCount, uint32_t) override
    {
        extent = rotatedExtent = { width, height };
        layers = layerCount;
        using Usage = VelGpu::TextureUsageFlagBits;
        m_color = device->createTexture(
                { .format = colorFormat(), .extent = { width, height, 1 }, .usage = Usage::ColorAttachmentBit });
        m_colorView = m_color.createView({});
        m_depth = device->createTexture(
                { .format = depthFormat(), .extent = { width, height, 1 }, .usage = Usage::DepthStencilAttachmentBit });
        m_depthView = m_depth.createView({});
    }
    VelGpu::Format colorFormat() const override { return VelGpu::Format::R8G8B8A8_UNORM; }
    VelGpu::Format depthFormat() const override { return VelGpu::Format::D32_SFLOAT; }
    uint32_t imageCount() const override { return 1; }
    VelGpu::Handle<VelGpu::TextureView_t> imageView(uint32_t) const override { return m_colorView; }
    const VelGpu::Texture &image(uint32_t) const override { return m_color; }
    VelGpu::Handle<VelGpu::TextureView_t> depthView() const { return m_depthView; }

private:
    VelGpu::Texture m_color;
    VelGpu::TextureView m_colorView;
    VelGpu::Texture m_depth;
    VelGpu::TextureView m_depthView;
};

// The program's statistics: a few lines of numbers.
void statisticsWindow(uint64_t frame)
{
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
    ImGui::Begin("Statistics", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    ImGui::Text("%.1f fps", 40.0 + double(frame % 977) * 0.1);
    ImGui::Text("Frame time: %.2f ms", 5.0 + double(frame % 313) * 0.01);
    ImGui::Text("Vertices: %llu", static_cast<unsigned long long>(1000000 + frame * 7919 % 1000000));
    ImGui::Text("Triangles: %llu", static_cast<unsigned long long>(300000 + frame * 104729 % 700000));
    ImGui::End();
}

void runOverlayFrames(benchmark::State &state, bool changingText)
{
    OkrelBenchmark::BenchmarkRenderer setup;
    VelGpu::Device *device = setup.renderer->device();
    OverlayTarget target(device);
    uint64_t frame = 0;
    Brisel::ImGui::Overlay overlay([&](ImGuiContext *) { statisticsWindow(changingText ? frame : 0); });
    std::unique_ptr<Brisel::AbstractOverlayRenderer> renderer = overlay.createRenderer(setup.renderer);
    renderer->initialize(1);
    renderer->setupForRenderTarget(&target);

    VelGpu::ColorAttachment color{ .view = target.imageView(0) };
    VelGpu::DepthStencilAttachment depth;
    depth.view = target.depthView();
    for (auto _ : state) {
        const auto slot = static_cast<uint32_t>(frame % 2);
        VelGpu::CommandRecorder recorder = device->createCommandRecorder({ .queue = setup.renderer->queue()->handle() });
        renderer->preRender(&recorder, slot);
        VelGpu::RenderPassCommandRecorder pass =
                recorder.beginRenderPass({ .colorAttachments = { color }, .depthStencilAttachment = depth });
        renderer->render(&pass, slot);
        pass.end();
        renderer->postRender(&recorder, slot);
        VelGpu::CommandBuffer commands = recorder.finish();
        benchmark::DoNotOptimize(commands.handle());
        ++frame;
    }
    renderer->cleanup();
    renderer.reset();
    device->waitUntilIdle();
}

void ImGuiOverlayFrame(benchmark::State &state)
{
    runOverlayFrames(state, true);
}
BENCHMARK(ImGuiOverlayFrame)->Unit(benchmark::kMicrosecond);

void ImGuiOverlayFrame_Reference(benchmark::State &state)
{
    runOverlayFrames(state, false);
}
BENCHMARK(ImGuiOverlayFrame_Reference)->Unit(benchmark::kMicrosecond);

} // namespace
