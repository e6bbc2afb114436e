#pragma once

#include <VelBindings/property.h>
#include <VelBindings/signal.h>
#include <VelGpu/gpu_core.h>
#include <VelGpu/handle.h>

#include <glm/vec2.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VelGpu {
class Device;
}

namespace Brisel {
class RenderTarget;
}

namespace tav::brisel {

// What the stereo render algorithm asks of the video renderer it plays a video with. The program's
// renderer (VideoRenderer) is adapted to it by makeVideoRenderer; tests give the algorithm fakes.
//
// The algorithm calls initialize once, sets path (which starts decoding), pushes the display
// properties every video frame and calls render once per frame; it waits on the semaphore render
// returns before it uses the stereo target again.
class VideoRendererInterface
{
public:
    virtual ~VideoRendererInterface();

    virtual void initialize(VelGpu::Device *device, const Brisel::RenderTarget &stereoTarget, uint32_t samples) = 0;

    virtual VelBindings::Property<std::filesystem::path> &path() = 0;
    virtual VelBindings::Property<bool> &paused() = 0;
    virtual VelBindings::Property<bool> &sideBySide() = 0;
    virtual VelBindings::Property<bool> &topBottom() = 0;
    virtual VelBindings::Property<bool> &stretch() = 0;
    virtual VelBindings::Property<float> &imageZoom() = 0;
    virtual VelBindings::Property<glm::vec2> &imageTranslation() = 0;
    virtual VelBindings::Property<float> &evGain() = 0;
    virtual VelBindings::Property<float> &contrast() = 0;
    // Width / height of the video's frames, once known.
    virtual VelBindings::Signal<float> &aspectRatioChanged() = 0;

    // Seconds: an absolute position, and relative steps forward and backward.
    virtual void seekAt(double seconds) = 0;
    virtual void seekForward(double seconds) = 0;
    virtual void seekBackward(double seconds) = 0;
    virtual double currentTimestamp() const = 0;
    virtual double duration() const = 0;
    // A decoder was started and not stopped.
    virtual bool isDecoding() const = 0;
    // Its worker still runs (it ends at the end of the file).
    virtual bool hasRunningDecoder() const = 0;
    // Every frame of the video was shown; play or a seek starts it again.
    virtual bool hasEnded() const { return false; }
    // Why the video stopped before its end; empty while it plays on.
    virtual std::string failure() const { return {}; }
    // No picture yet, or the one a seek asked for is still to come: frames must go on while paused.
    virtual bool waitsForPicture() const { return false; }
    // While playing: how long until the next decoded frame is to be shown (0: now); none while the
    // decoder has queued no frame, which it tells through the frame wake.
    virtual std::optional<double> millisecondsUntilDue() { return 0.0; }
    // Called from another thread once the picture a seek waits for can be shown, and once a frame is
    // queued after millisecondsUntilDue answered none; set before path.
    virtual void setFrameWake(std::function<void()>) { }

    // Draws the frame's picture into both eye layers (resolveView null without multisampling),
    // after waitSemaphores; returns the semaphore its submission signals. colorTexture, when given,
    // is the texture of colorView, which takes transfers: a picture may be copied there.
    virtual VelGpu::Handle<VelGpu::GpuSemaphore_t>
    render(uint32_t frameIndex, VelGpu::Extent2D extent,
           const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waitSemaphores,
           const VelGpu::Handle<VelGpu::TextureView_t> &colorView,
           const VelGpu::Handle<VelGpu::TextureView_t> &resolveView,
           const VelGpu::Handle<VelGpu::TextureView_t> &depthView, bool flipped,
           const VelGpu::Handle<VelGpu::Texture_t> &colorTexture) = 0;
};

// The program's video renderer behind the interface.
std::unique_ptr<VideoRendererInterface> makeVideoRenderer();

} // namespace tav::brisel
