#pragma once

#include "stereo_forward_frame_fixture.h"

#include <renderer/brisel/stereo_camera.h>
#include <renderer/brisel/stereo_render_algorithm.h>
#include <renderer/brisel/video_renderer_interface.h>

#include <VelGpu/command_buffer.h>
#include <VelGpu/gpu_semaphore.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TavTest {

using OkrelTest::Image;
using OkrelTest::Rgba8;

// What a RecordingVideoRenderer saw, kept by the test beyond the renderer's life.
struct VideoLog {
    // "initialize", "path <path>", a changed property as "<name> <value>", "seekAt <s>",
    // "seekForward <s>", "seekBackward <s>", "render", "destroyed", in order.
    std::vector<std::string> calls;
    int made = 0;
    // What the renderer reports.
    double timestamp = 0.0;
    // Taken by timestamp at each render, as a frame taken from the decoder would.
    std::optional<double> timestampOfRenderedFrame;
    double duration = 0.0;
    bool decoding = true;
    bool runningDecoder = true;
    bool ended = false;
    std::string failure;
    // Until the next decoded frame is due; none while the decoder has queued none.
    std::optional<double> untilDue = 0.0;
    // Emitted by the first render.
    float aspectRatio = 2.0f;
    // The last render's arguments.
    VelGpu::Extent2D extent;
    std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> waits;
    VelGpu::Handle<VelGpu::TextureView_t> colorView;
    VelGpu::Handle<VelGpu::TextureView_t> resolveView;
    VelGpu::Handle<VelGpu::TextureView_t> depthView;
    VelGpu::Handle<VelGpu::Texture_t> colorTexture;
    bool flipped = false;
    uint32_t samples = 0;

    // The calls from index on that start with prefix.
    std::vector<std::string> since(size_t index) const;
    size_t count(const std::string &call) const;
};

// A video renderer that records what the algorithm asks of it and clears both eye layers to
// VideoColor in one pass per render, after the given semaphores, signalling a semaphore of its own.
class RecordingVideoRenderer : public tav::brisel::VideoRendererInterface
{
public:
    explicit RecordingVideoRenderer(std::shared_ptr<VideoLog> log);
    ~RecordingVideoRenderer() override;

    void initialize(VelGpu::Device *device, const Brisel::RenderTarget &stereoTarget, uint32_t samples) override;
    VelBindings::Property<std::filesystem::path> &path() override { return m_path; }
    VelBindings::Property<bool> &paused() override { return m_paused; }
    VelBindings::Property<bool> &sideBySide() override { return m_sideBySide; }
    VelBindings::Property<bool> &topBottom() override { return m_topBottom; }
    VelBindings::Property<bool> &stretch() override { return m_stretch; }
    VelBindings::Property<float> &imageZoom() override { return m_imageZoom; }
    VelBindings::Property<glm::vec2> &imageTranslation() override { return m_imageTranslation; }
    VelBindings::Property<float> &evGain() override { return m_evGain; }
    VelBindings::Property<float> &contrast() override { return m_contrast; }
    VelBindings::Signal<float> &aspectRatioChanged() override { return m_aspectRatioChanged; }
    void seekAt(double seconds) override;
    void seekForward(double seconds) override;
    void seekBackward(double seconds) override;
    double currentTimestamp() const override { return m_log->timestamp; }
    double duration() const override { return m_log->duration; }
    bool isDecoding() const override { return m_log->decoding; }
    bool hasRunningDecoder() const override { return m_log->runningDecoder; }
    bool hasEnded() const override { return m_log->ended; }
    std::string failure() const override { return m_log->failure; }
    std::optional<double> millisecondsUntilDue() override { return m_log->untilDue; }
    VelGpu::Handle<VelGpu::GpuSemaphore_t> render(uint32_t frameIndex, VelGpu::Extent2D extent,
                                                  const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &colorView,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &resolveView,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &depthView,
                                                  bool flipped, const VelGpu::Handle<VelGpu::Texture_t> &colorTexture) override;

private:
    std::shared_ptr<VideoLog> m_log;
    VelGpu::Device *m_device = nullptr;
    uint32_t m_samples = 1;
    bool m_emitted = false;
    std::array<VelGpu::GpuSemaphore, 2> m_semaphores;
    std::array<VelGpu::CommandBuffer, 2> m_commandBuffers;
    VelBindings::Property<std::filesystem::path> m_path;
    VelBindings::Property<bool> m_paused{ false };
    VelBindings::Property<bool> m_sideBySide{ false };
    VelBindings::Property<bool> m_topBottom{ false };
    VelBindings::Property<bool> m_stretch{ false };
    VelBindings::Property<float> m_evGain{ 0.0f };
    VelBindings::Property<float> m_contrast{ 0.5f };
    VelBindings::Property<float> m_imageZoom{ 1.0f };
    VelBindings::Property<glm::vec2> m_imageTranslation{ glm::vec2(0.0f, 0.0f) };
    VelBindings::Signal<float> m_aspectRatioChanged;
};

inline constexpr Rgba8 VideoColor{ 0, 255, 0, 255 };

// The program's algorithm on the stereo forward frame fixture's renderer: a two-layer offscreen
// stereo target (list index 0) and, unless it is presented itself, a one-layer offscreen present
// target (list index 1), both readable.
class StereoRenderFrameTest : public OkrelTest::StereoForwardFrameTest
{
protected:
    void TearDown() override;

    tav::brisel::StereoRenderAlgorithm *installProgram(const Targets &targets);
    // Installs with a recording video renderer factory.
    tav::brisel::StereoRenderAlgorithm *installWithVideoLog(const Targets &targets);
    // The stereo target's layers side by side through Screenshot, and the frames it took to come.
    Image screenshot(int *frames = nullptr);
    // The target's image after the frames run so far, all layers side by side.
    Image readTarget(uint32_t listIndex);
    void resize(uint32_t stereoWidth, uint32_t presentWidth, uint32_t height);

    tav::StereoCamera m_camera;
    tav::brisel::StereoRenderAlgorithm *m_program = nullptr;
    std::shared_ptr<VideoLog> m_videoLog;
    std::shared_ptr<OkrelTest::TestExtentWatcher> m_stereoExtent;
    std::shared_ptr<OkrelTest::TestExtentWatcher> m_presentExtent;
};

// An image of one colour.
Image filled(uint32_t width, uint32_t height, const Rgba8 &color);

} // namespace TavTest
