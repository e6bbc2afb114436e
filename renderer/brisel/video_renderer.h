#pragma once

#include <renderer/brisel/frame_queue.h>
#include <renderer/brisel/video_pacing.h>

#include <VelBindings/property.h>
#include <VelBindings/signal.h>
#include <VelFoundation/object.h>
#include <VelGpu/buffer.h>
#include <VelGpu/command_buffer.h>
#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/handle.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_options.h>

#include <glm/ext/vector_int2.hpp>
#include <glm/vec2.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace VelGpu {
class CommandRecorder;
class Device;
} // namespace VelGpu

namespace Brisel {
class RenderTarget;
}

struct AVFrame;

namespace tav::brisel {

class VideoDecoder;

namespace Private {
class VideoTexture;
struct VideoFrameFormat;
} // namespace Private

// Plays one stereo video into both eye layers of the stereo target. It owns the decoder, takes the
// decoded frames on the thread that renders, paces them against a playback clock that leaves out
// paused time, uploads each frame it shows and draws it as a quad fitted into each eye's layer in
// one multiview pass. Everything runs on the thread that renders.
//
// The caller (the render algorithm) calls initialize once, sets `path`, which starts decoding, then
// render once per frame with its frame slot (0 or 1) after the slot's previous frame completed, and
// waits on the semaphore render returns before it uses the target.
class VideoRenderer : public VelFoundation::Object
{
public:
    // Pushed to both shader stages; the fragment stage reads the picture controls.
    struct PushConstants {
        glm::vec2 fitScale{ 1.0f, 1.0f };
        uint32_t flipped = 0;
        uint32_t layoutFlags = 0; // sideBySideFlag, topBottomFlag
        glm::vec2 translation{ 0.0f, 0.0f };
        float zoom = 1.0f;
        uint32_t unused = 0;
        // The picture controls as one multiply and add of each channel: exp2 of the gain for every
        // pixel cost a sixth of the draw on a device that shades on the processor.
        float exposureScale = 1.0f; // 2^evGain x 2 contrast
        float exposureOffset = 0.0f; // 0.5 - contrast
    };
    static_assert(sizeof(PushConstants) == 40);
    static constexpr uint32_t sideBySideFlag = 0x10000;
    static constexpr uint32_t topBottomFlag = 0x1;

    VideoRenderer();
    // Paces with the given clock instead of the steady clock.
    explicit VideoRenderer(VideoPacing::Clock clock);
    ~VideoRenderer() override;

    // The target is the stereo target: two layers, one per eye.
    void initialize(VelGpu::Device *device, const Brisel::RenderTarget &target, uint32_t samples);
    // Shows the frame that is due, else the last one shown, else black, into the views (resolve view
    // null without multisampling). The returned semaphore is signalled when the target is drawn.
    // colorTexture, when given, is colorView's texture and takes transfers: a picture converted on
    // the processor that falls one to one onto every pixel is copied there instead of drawn.
    VelGpu::Handle<VelGpu::GpuSemaphore_t> render(uint32_t frameIndex, VelGpu::Extent2D extent,
                                                  const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waitSemaphores,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &colorView,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &resolveView,
                                                  const VelGpu::Handle<VelGpu::TextureView_t> &depthView, bool flipped,
                                                  const VelGpu::Handle<VelGpu::Texture_t> &colorTexture = {});

    // Seeks return at once; the picture on screen stays until the frame sought is decoded. A step
    // forward or backward asked for while a seek is on its way goes on from that seek's target.
    void seekAt(double seconds);
    void seekForward(double seconds);
    void seekBackward(double seconds);
    // Seconds of the frame on screen; 0 before the first.
    double currentTimestamp() const;
    double shownTimestamp() const { return m_shownSeconds; }
    // Seconds of the most recently decoded frame, ahead of the screen; 0 without a decoder.
    double decodedTimestamp() const;
    double duration() const;
    bool hasRunningDecoder() const;
    // The decoder's worker came to the end of the video (or stopped early) and every frame it
    // queued was shown: the last picture stays. Play and seeks go on with the same worker.
    bool hasEnded() const;
    // Why this video stopped before its end; empty while it plays on. Kept once set, for the path.
    std::string failure() const;
    void startDecoding();
    void stopDecoding();

    // Counts and processor times since construction, for statistics and benchmarks.
    struct Statistics {
        uint64_t shownFrames = 0;
        uint64_t droppedFrames = 0; // by the pacing: older than the picture, or late with a later one queued
        uint64_t lateFrames = 0; // shown more than VideoPacing::warnMilliseconds late
        double largestLateness = 0.0; // milliseconds, of the frames shown
        double waitMilliseconds = 0.0; // for the first frame after a seek and for the frame queue
        double uploadMilliseconds = 0.0; // staging copies, recording and submission of uploads
        double drawMilliseconds = 0.0; // recording and submission of draws
        uint64_t copiedPictures = 0; // frames whose picture was copied onto the target, not drawn
        uint64_t placedPictures = 0; // frames whose picture the processor placed in the layers, not drawn
        // Frames the decoder converted to the format it queues; those not shown are work wasted.
        uint64_t convertedFrames = 0;
    };
    const Statistics &statistics() const { return m_statistics; }

    // Whether the colours are converted by the device's sampler conversion rather than the shader;
    // false before the first frame.
    bool convertsWithSampler() const;
    // A frame was uploaded: render draws a picture.
    bool hasPicture() const;
    // No picture yet, or a seek's frame is still to be shown.
    bool waitsForPicture() const { return !hasPicture() || m_pacing.seekRequested(); }
    // How long until the earliest decoded frame is due. None while no frame is queued (the decoder
    // is behind, or works towards a seek's frame): the frame wake then asks again once the decoder
    // has queued one, and every frame drawn before would show the picture already on screen.
    // Without a frame wake, a short poll interval instead.
    std::optional<double> millisecondsUntilDue();

    VelBindings::Property<bool> paused{ false };
    VelBindings::Property<std::filesystem::path> path;
    VelBindings::Property<bool> isDecoding{ false };
    VelBindings::Property<bool> sideBySide{ false };
    VelBindings::Property<bool> topBottom{ false };
    VelBindings::Property<bool> stretch{ false };
    VelBindings::Property<float> imageZoom{ 1.0f };
    VelBindings::Property<glm::vec2> imageTranslation{ glm::vec2(0.0f, 0.0f) };
    // The picture controls of the model materials: exposure in EV and contrast (0.5 leaves it).
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> contrast{ 0.5f };
    // Whether the processor converts each frame into one RGBA texel a pixel (Private::VideoTexture);
    // none: on a device that shades on the processor only. Read when the texture is made.
    std::optional<bool> packPlanes;
    // Width / height of the frames, once the texture for them is made.
    VelBindings::Signal<float> aspectRatioChanged;
    // Called on the decoder's thread once the frame a seek waits for is queued (or given up on), and
    // once a frame is queued after millisecondsUntilDue found none: the host then asks it again. With
    // it, no frame is drawn while the decoder is behind, the picture on screen being the same. Set
    // before path.
    std::function<void()> frameWake;

private:
    void decodeFrame(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waitSemaphores);
    void logFrameLayout(const FrameQueue::Entry &entry) const;
    void makeTexture(const Private::VideoFrameFormat &format);
    bool uploadFrame(uint32_t frameIndex, const FrameQueue::Entry &entry,
                     const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waitSemaphores);
    // A picture converted on the processor follows the picture controls: the frame it shows is
    // converted again when they changed.
    void convertAgainForControls(uint32_t frameIndex,
                                 const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waitSemaphores);
    void recordDraw(uint32_t frameIndex, VelGpu::Extent2D extent,
                    const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waitSemaphores,
                    const VelGpu::Handle<VelGpu::TextureView_t> &colorView,
                    const VelGpu::Handle<VelGpu::TextureView_t> &resolveView,
                    const VelGpu::Handle<VelGpu::TextureView_t> &depthView, bool flipped,
                    const VelGpu::Handle<VelGpu::Texture_t> &colorTexture);
    // Where each layer's copy of a picture that covers the target one to one starts in the
    // texture; none when the picture must be drawn.
    std::optional<std::array<glm::ivec2, 2>> copyOrigins(VelGpu::Extent2D extent, bool flipped) const;
    // Packed: records the copy of the picture converted last into the texture, when it is not there.
    void uploadStagedPicture(VelGpu::CommandRecorder &recorder, uint32_t frameIndex);
    // A picture converted on the processor that does not fall one to one onto the target: placed
    // in both layers by the processor as the draw would show it, and copied onto target. False,
    // with nothing recorded, when it must be drawn.
    bool placePicture(VelGpu::CommandRecorder &recorder, uint32_t frameIndex, VelGpu::Extent2D extent, bool flipped,
                      const VelGpu::Handle<VelGpu::Texture_t> &target);
    // The pixels of the frame each eye shows, stretched or not; needs the texture.
    glm::vec2 eyePart() const;
    // The picture controls as the multiply and add of PushConstants' exposure.
    glm::vec2 exposure() const;
    // The quad's constants for the picture as the properties place it; needs the texture.
    PushConstants pictureConstants(VelGpu::Extent2D extent, bool flipped) const;
    // The picture covers every pixel of the target; needs the texture.
    bool coversTarget(VelGpu::Extent2D extent) const;
    void releaseGpuObjects();
    // Starts decoding again when the video has ended, so that a seek or play finds a worker.
    void resumeAfterEnd();

    static constexpr uint32_t frameSlots = 2;
    // How often a frame is looked for while none is queued, by a host without a frame wake.
    static constexpr double pollMilliseconds = 10.0;

    std::shared_ptr<spdlog::logger> m_logger;
    VelGpu::Device *m_device = nullptr;
    VelGpu::Queue m_queue;
    VelGpu::Format m_colorFormat = VelGpu::Format::UNDEFINED;
    VelGpu::Format m_depthFormat = VelGpu::Format::UNDEFINED;
    uint32_t m_samples = 1;
    VelGpu::Buffer m_quadBuffer;
    VelGpu::RenderPassCommandRecorderOptions m_renderPassOptions;
    std::unique_ptr<Private::VideoTexture> m_texture;
    // The frame whose picture the texture holds, while the processor converts it.
    AVFrame *m_shownFrame = nullptr;
    bool m_uploadedThisFrame = false;
    std::array<VelGpu::Buffer, frameSlots> m_stagingBuffers;
    std::array<std::size_t, frameSlots> m_stagingSizes{};
    // Packed: the slot whose staging buffer holds the picture converted last, and whether the
    // texture is yet to take it.
    std::optional<uint32_t> m_pictureSlot;
    bool m_textureStale = false;
    // Both layers as the processor placed the picture in them, per frame slot.
    std::array<VelGpu::Buffer, frameSlots> m_layerBuffers;
    std::array<std::size_t, frameSlots> m_layerSizes{};
    std::array<std::vector<VelGpu::CommandBuffer>, frameSlots> m_commandBuffers;
    std::array<VelGpu::GpuSemaphore, frameSlots> m_uploadSemaphores;
    std::array<VelGpu::GpuSemaphore, frameSlots> m_renderSemaphores;
    std::unique_ptr<VideoDecoder> m_decoder;
    VideoPacing m_pacing;
    // The pacing's clock is the steady clock, which the decoder's worker can read too: the playback
    // position it is given advances with it.
    bool m_clockIsSteady = false;
    Statistics m_statistics;
    // Seconds of the frame last uploaded: relative seeks start from what is on screen.
    double m_shownSeconds = 0.0;
    // The target of the seek whose frame is not shown yet.
    std::optional<double> m_pendingSeek;
    // The counts when decoding last started, and whether its end was logged.
    Statistics m_statisticsAtStart;
    double m_largestLatenessSinceStart = 0.0;
    bool m_endReported = false;
    // Frames late beyond the warning threshold are reported once per video.
    bool m_lateReported = false;
    std::string m_failure;
};

} // namespace tav::brisel
