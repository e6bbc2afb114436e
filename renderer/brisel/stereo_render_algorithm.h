#pragma once

#include <renderer/brisel/stereo_image_uniforms.h>
#include <renderer/brisel/video_renderer_interface.h>

#include <Brisel/gui/render/algorithm/building_blocks/capture_recorder.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <VelBindings/property.h>
#include <VelBindings/signal.h>
#include <VelGpu/buffer.h>
#include <VelGpu/handle.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_options.h>
#include <VelGpu/texture_view.h>

#include <glm/vec2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Brisel {
class Texture;
}

namespace Brisel::Forward::BuildingBlocks {
class RenderTargetResources;
}

namespace VelGpu {
class CommandRecorder;
}

namespace tav {
class StereoCamera;
}

namespace tav::brisel {

// The program's frame recorder. It keeps the framework's render phases, renderables, bind groups,
// per-target data and overlays, and records each frame itself so that one algorithm shows a model
// or a stereo image (through the render phases), a stereo video (through its video renderer) or
// nothing. The output keeps each eye's aspect ratio when composed side by side; the statistics
// overlay is drawn into both eyes of a two-layer output; screenshots copy the stereo target before
// anything is composed or overlaid.
//
// With one two-layer target as both stereo and present target, compositing modes 0 to 4 draw the
// scene into a two-layer image of the algorithm's own and compose it into each layer of the
// target; a screenshot then shows the composed layers. GUI thread only.
class StereoRenderAlgorithm : public Brisel::StereoForwardAlgorithm
{
public:
    enum ContentMode : int {
        Model = 0,
        Image = 1,
        Video = 2,
        Nothing = 3,
    };

    // Pixels rows first, four bytes R, G, B, A each, both eye layers side by side (left first);
    // valid only during the call.
    using ScreenshotCallback = std::function<void(const unsigned char *data, unsigned int width, unsigned int height)>;
    using VideoRendererFactory = std::function<std::unique_ptr<VideoRendererInterface>()>;
    // The photo of content mode Image: its texture and the block its shaders read.
    struct Photo {
        Brisel::Texture *texture = nullptr;
        StereoImageUniforms uniforms;
    };

    // Every swapchain made from now on presents in Fifo mode: the global selector is replaced for
    // good.
    explicit StereoRenderAlgorithm(const tav::StereoCamera &camera);
    ~StereoRenderAlgorithm() override;

    void releaseResources() override;

    // Copies the stereo target after the scene or video of a coming frame; the callback runs once,
    // two frames later, on this thread. A request still waiting at destruction never calls back.
    void Screenshot(const ScreenshotCallback &callback);
    // Deletes the video renderer, which stops its decoder.
    void stopVideo();
    // Forwarded to the video renderer while it exists.
    void seekAt(double seconds);
    void seekBackward(double seconds);
    void seekForward(double seconds);

    // Null outside content mode Video.
    VideoRendererInterface *videoRenderer() const { return m_videoRenderer.get(); }
    // What videoDecoderRunning reports for a video renderer: at its end the video stays usable, its
    // last picture showing, and play or a seek starts it again.
    static bool decoderRunning(const VideoRendererInterface &video)
    {
        return video.isDecoding() && (video.hasRunningDecoder() || video.hasEnded());
    }
    // Per-eye texture views made so far, for output on a two-layer target.
    uint64_t perEyeViewsMade() const { return m_perEyeViewsMade; }
    // Frames that drew over the kept picture of the model instead of drawing the model again.
    uint64_t modelPicturesReused() const { return m_modelPicturesReused; }
    // Frames whose photo the processor placed in the eye layers instead of drawing it.
    uint64_t photosPlaced() const { return m_photosPlaced; }

    // The screenshot's copy: layers x width pixels a row from rows rowPitch bytes apart.
    static std::vector<unsigned char> packCapture(const unsigned char *data, uint32_t width, uint32_t height,
                                                  uint32_t layers, uint64_t rowPitch);

    VelBindings::Property<int> contentMode{ Model };
    // The first of the render phases that draw over the model (the 3D cursor, the focus marker);
    // none of them may write depth. In content mode Model, a frame whose model phases would draw
    // what they drew the frame before draws only these, over the model's picture and depth kept
    // from then. Negative: every frame draws every phase.
    VelBindings::Property<int> firstOverlayPhase{ -1 };
    VelBindings::Property<std::filesystem::path> videoPath;
    VelBindings::Property<bool> paused{ false };
    VelBindings::Property<bool> sideBySide{ false };
    VelBindings::Property<bool> topBottom{ false };
    VelBindings::Property<bool> stretch{ false };
    VelBindings::Property<bool> showRenderStats{ false };
    VelBindings::Property<float> imageZoom{ 1.0f };
    VelBindings::Property<glm::vec2> imageTranslation{ glm::vec2(0.0f, 0.0f) };
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> contrast{ 0.5f };
    VelBindings::Signal<float> videoAspectRatioChanged;
    // Refreshed by every video frame; they keep their values otherwise.
    VelBindings::Property<double> videoDuration{ 0.0 };
    VelBindings::Property<double> currentVideoTimestamp{ 0.0 };
    VelBindings::Property<bool> videoDecoderRunning{ false };
    // The video was played to its end; cleared when it plays again.
    VelBindings::Property<bool> videoEnded{ false };
    // Why the video stopped before its end; empty while none.
    VelBindings::Property<std::string> videoFailure;

    // Makes the video renderer of content mode Video; makeVideoRenderer unless replaced.
    VideoRendererFactory videoRendererFactory;
    // Given to each video renderer: called from its decoder's thread to ask for a frame.
    std::function<void()> videoFrameWake;
    // Asked for by each frame of content mode Image; none while no photo is shown.
    std::function<std::optional<Photo>()> photo;
    // On a device that shades on the processor, a photo whose texels the processor can read is
    // placed in both eye layers by the processor, filtered and exposed as its draw would show it,
    // and copied there: lavapipe's draw shades every pixel and costs several times as much. False:
    // always drawn.
    bool placesPhotos = true;
    Brisel::Render::BuildingBlocks::Algorithm::CaptureRecorder captureRecorder{ this };

protected:
    VelGpu::Handle<VelGpu::GpuSemaphore_t>
    submitCommandBuffers(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                         VelGpu::Handle<VelGpu::Fence_t> fence) override;

private:
    using TargetResources = Brisel::Forward::BuildingBlocks::RenderTargetResources;

    // Where the scene or video of the frame is drawn: the stereo target's current image, or the
    // algorithm's own image when it is composed back into the same target.
    struct SceneViews {
        VelGpu::Handle<VelGpu::TextureView_t> color; // the attachment drawn into
        VelGpu::Handle<VelGpu::TextureView_t> resolve; // null without multisampling
        VelGpu::Handle<VelGpu::TextureView_t> depth;
        // The texture of color where transfers may write it: not a swapchain's image, whose usage
        // the surface decides, nor a multisampled one.
        VelGpu::Handle<VelGpu::Texture_t> transferableColor;
    };
    // Single-layer views of one target's attachments, one per eye, for passes that draw each eye
    // layer alone.
    struct EyeViews {
        std::array<VelGpu::TextureView, 2> depth;
        std::array<VelGpu::TextureView, 2> msaa;
        VelGpu::Handle<VelGpu::Texture_t> depthTexture;
        VelGpu::Handle<VelGpu::Texture_t> msaaTexture;
        struct Slot {
            std::array<VelGpu::TextureView, 2> resolve;
            VelGpu::Handle<VelGpu::Texture_t> image;
        };
        // One per image of the target.
        std::vector<Slot> slots;
    };
    // The two-layer image the scene is drawn into when the stereo target is also the present
    // target and is composed into.
    struct SceneImage {
        VelGpu::Texture texture;
        VelGpu::TextureView view;
        VelGpu::Format format = VelGpu::Format::UNDEFINED;
        VelGpu::Extent2D extent;
    };

    // The model's multisampled picture as the model phases left it, and what it was drawn from.
    struct ModelPicture {
        VelGpu::Texture texture;
        // The scene pass's attachments it belongs to.
        VelGpu::Handle<VelGpu::Texture_t> colorAttachment;
        VelGpu::Handle<VelGpu::Texture_t> depthAttachment;
        std::vector<uint8_t> signature;
        uint64_t sceneDataGeneration = 0;
        glm::vec4 clearColor{ 0.0f };
        // Whether the texture holds the picture and the depth attachment still the model's depth.
        bool valid = false;
    };

    SceneViews sceneViews(TargetResources &stereo, bool ownImage);
    // Whether the frame draws the model and the overlays in passes of their own (stereo_render_algorithm_model.cpp).
    bool separatesOverlays(const TargetResources &stereo, bool ownImage, bool overlayPerEye) const;
    // The model phases into the kept picture, or the kept picture back, then the overlay phases
    // over it, resolved into the views.
    void recordModelAndOverlays(VelGpu::CommandRecorder &recorder, uint32_t frameIndex, TargetResources &stereo,
                                const SceneViews &views, VelGpu::TextureLayout finalLayout);
    void recordPhaseRange(VelGpu::RenderPassCommandRecorder &pass, uint32_t frameIndex, uint32_t first, uint32_t end);
    void keepModelPicture(VelGpu::CommandRecorder &recorder, const TargetResources &stereo);
    void restoreModelPicture(VelGpu::CommandRecorder &recorder, const TargetResources &stereo);
    void ensureModelPicture(const TargetResources &stereo);
    // keepsColor: the colour attachment holds the frame's picture already (in the attachment
    // layout), which the pass keeps.
    void recordScenePass(VelGpu::CommandRecorder &recorder, uint32_t frameIndex, TargetResources &stereo,
                         const SceneViews &views, bool drawRenderables, VelGpu::TextureLayout finalLayout,
                         bool keepsColor = false);
    // The photo placed by the processor in both eye layers of views and copied there, leaving them in
    // the attachment layout (stereo_render_algorithm_photo.cpp). False, with nothing recorded, when
    // it must be drawn.
    bool recordPlacedPhoto(VelGpu::CommandRecorder &recorder, uint32_t frameIndex, const TargetResources &stereo,
                           const SceneViews &views);
    VelGpu::Handle<VelGpu::GpuSemaphore_t>
    recordVideoFrame(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                     TargetResources &stereo, const SceneViews &views);
    void createVideoRenderer(TargetResources &stereo);
    void recordCompositingPass(VelGpu::CommandRecorder &recorder, uint32_t frameIndex, TargetResources &present,
                               VelGpu::Handle<VelGpu::Texture_t> stereoImage, uint32_t stereoLayers,
                               VelGpu::TextureLayout stereoLayout);
    // Compositing into each layer of a two-layer present target from the algorithm's own image.
    void recordCompositingPerEye(VelGpu::CommandRecorder &recorder, uint32_t frameIndex, TargetResources &present);
    void recordCompositingDraws(VelGpu::RenderPassCommandRecorder &pass, uint32_t frameIndex, uint32_t width,
                                uint32_t height);
    void recordOverlayPassPerEye(VelGpu::CommandRecorder &recorder, uint32_t frameIndex, TargetResources &present,
                                 VelGpu::TextureLayout initialLayout);
    // The compositing bind group of the frame slot samples view.
    void sampleInCompositing(uint32_t frameIndex, VelGpu::Handle<VelGpu::TextureView_t> view);
    void updateEyeViews(TargetResources &present);
    void ensureSceneImage(const TargetResources &stereo);
    void releaseOwnResources();
    void deleteVideoRenderer();
    // Leaving a video: its read-outs go back to none, so that the side menu shows no old progress.
    void clearVideoReadouts();

    const tav::StereoCamera *m_camera = nullptr; // not owned
    EyeViews m_eyeViews;
    SceneImage m_sceneImage;
    uint64_t m_perEyeViewsMade = 0;
    std::unique_ptr<VideoRendererInterface> m_videoRenderer;
    ModelPicture m_modelPicture;
    uint64_t m_modelPicturesReused = 0;
    // Both eye layers as the processor placed the photo in them, per frame slot.
    std::array<VelGpu::Buffer, FramesInFlight> m_photoLayers;
    std::array<std::size_t, FramesInFlight> m_photoLayerSizes{};
    uint64_t m_photosPlaced = 0;
};

} // namespace tav::brisel
