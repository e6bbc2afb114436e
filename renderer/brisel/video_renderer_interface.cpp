/*
 * Puts the video renderer behind an abstract interface, so that code which plays a video can do so
 * without including the renderer's header and the GPU and decoder types it brings in. The factory
 * at the end makes an adapter that owns one renderer, and each call goes straight to it on the
 * calling thread, with no state, lock or check added. The order of calls is therefore the
 * renderer's own: initialize, then the frame wake, then the path, then render once per frame.
 */
#include <renderer/brisel/video_renderer_interface.h>

#include <renderer/brisel/video_renderer.h>

namespace tav::brisel {

VideoRendererInterface::~VideoRendererInterface() = default;

namespace {

class VideoRendererAdapter final : public VideoRendererInterface
{
public:
    void initialize(VelGpu::Device *device, const Brisel::RenderTarget &stereoTarget, uint32_t samples) override
    {
        m_renderer.initialize(device, stereoTarget, samples);
    }
    // This and the accessors below hand out the renderer's own properties, not copies: a value set
    // through the reference acts on the renderer at once, and the reference dangles once the
    // adapter is destroyed.
    VelBindings::Property<std::filesystem::path> &path() override { return m_renderer.path; }
    VelBindings::Property<bool> &paused() override { return m_renderer.paused; }
    VelBindings::Property<bool> &sideBySide() override { return m_renderer.sideBySide; }
    VelBindings::Property<bool> &topBottom() override { return m_renderer.topBottom; }
    VelBindings::Property<bool> &stretch() override { return m_renderer.stretch; }
    VelBindings::Property<float> &imageZoom() override { return m_renderer.imageZoom; }
    VelBindings::Property<glm::vec2> &imageTranslation() override { return m_renderer.imageTranslation; }
    VelBindings::Property<float> &evGain() override { return m_renderer.evGain; }
    VelBindings::Property<float> &contrast() override { return m_renderer.contrast; }
    VelBindings::Signal<float> &aspectRatioChanged() override { return m_renderer.aspectRatioChanged; }
    void seekAt(double seconds) override { m_renderer.seekAt(seconds); }
    void seekForward(double seconds) override { m_renderer.seekForward(seconds); }
    void seekBackward(double seconds) override { m_renderer.seekBackward(seconds); }
    double currentTimestamp() const override { return m_renderer.currentTimestamp(); }
    double duration() const override { return m_renderer.duration(); }
    // Read by value, unlike the properties above, so callers of the interface can't write the
    // decoding state.
    bool isDecoding() const override { return m_renderer.isDecoding.get(); }
    bool hasRunningDecoder() const override { return m_renderer.hasRunningDecoder(); }
    bool hasEnded() const override { return m_renderer.hasEnded(); }
    std::string failure() const override { return m_renderer.failure(); }
    bool waitsForPicture() const override { return m_renderer.waitsForPicture(); }
    std::optional<double> millisecondsUntilDue() override { return m_renderer.millisecondsUntilDue(); }
    // Replaces the previous callback without a lock, though the decoder's thread calls it; hence
    // it must be set before path starts that thread.
    void setFrameWake(std::function<void()> wake) override { m_renderer.frameWake = std::move(wake); }
    VelGpu::Handle<VelGpu::GpuSemaphore_t> render(uint32_t frameIndex, VelGpu::Extent2D extent,
                                                  const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &colorView,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &resolveView,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &depthView,
                                                  bool flipped, const VelGpu::Handle<VelGpu::Texture_t> &colorTexture) override
    {
        // The renderer's default for colorTexture never applies here: a caller with no texture to
        // copy to passes an empty handle.
        return m_renderer.render(frameIndex, extent, waits, colorView, resolveView, depthView, flipped, colorTexture);
    }

private:
    VideoRenderer m_renderer;
};

} // namespace

// The caller owns the result, which still needs initialize before it can render.
std::unique_ptr<VideoRendererInterface> makeVideoRenderer()
{
    return std::make_unique<VideoRendererAdapter>();
}

} // namespace tav::brisel
