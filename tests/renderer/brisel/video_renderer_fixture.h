#pragma once

#include <gpu_recording_fixture.h>
#include <image_comparison.h>
#include <test_videos.h>

#include <renderer/brisel/video_renderer.h>

#include <Brisel/gui/render/offscreen_render_target.h>
#include <VelGpu/command_buffer.h>
#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <glm/vec2.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace OkrelTest {

// How a frame is laid out and shown.
struct VideoLayout {
    bool sideBySide = false;
    bool topBottom = false;
    bool flipped = false;
    float zoom = 1.0f;
    glm::vec2 translation{ 0.0f, 0.0f }; // normalized device units, y down
};

// What a layer should show of a pattern video's frame (test_videos.h), black outside the picture;
// care marks the pixels away from the edges of the quadrants and of the picture, where filtering
// blends colours.
struct ExpectedLayer {
    Image image;
    std::vector<bool> care;
};
ExpectedLayer expectedLayer(const TestVideo &video, int frameIndex, uint32_t layer, const VideoLayout &layout,
                            uint32_t width, uint32_t height, bool fullRange = false);

// Every cared-for pixel within the tolerance of each channel.
testing::AssertionResult matchesLayer(const Image &actual, const ExpectedLayer &expected, int tolerance);

// The video renderer driven as the frame renderer drives it: two frames in flight, each slot
// waiting for its previous frame, into two-layer offscreen targets, one per slot as swapchain
// images are. Each slot's "image free" semaphore is signalled as soon as the slot's previous frame
// is submitted, as a swapchain's acquire is, so it does not order a frame after the other slot's:
// only the renderer's own barriers do. The target is made readable after the returned semaphore.
// Synchronization validation is on; any validation message fails the test.
class VideoRendererTest : public GpuRecordingTest
{
protected:
    GpuTestInstanceOptions instanceOptions() const override;
    VelGpu::AdapterFeatures deviceFeatures(const VelGpu::AdapterFeatures &available) const override;
    void SetUp() override;
    void TearDown() override;
    // Whether the device is made with sampler YCbCr conversion.
    virtual bool samplerConversion() const { return true; }

    // Makes the target, then a renderer on it (replacing one made before).
    void makeRenderer(uint32_t width, uint32_t height, uint32_t samples = 1);
    void renderFrame(bool flipped = false);
    std::array<Image, 2> readLayers();
    // Sets the playback clock to the frame's time and renders until the decoder has queued it.
    void showFrame(int frameIndex, int framesPerSecond, bool flipped = false);
    // Renders until a picture is up or the time runs out.
    bool renderUntilPicture();
    // Renders until the frame of the latest seek is shown; false when it is not within the bound.
    bool renderUntilSeekShown();
    // Renders with the playback clock a frame of 25 a second on each time, until every frame was
    // shown; false when the time runs out first.
    bool playToTheEnd();
    // Shows the frames after the first up to `shown` in time (25 a second), pauses, and waits
    // until the frame at `decoded` is decoded ahead of the picture; false when it is not in time.
    bool playThenPauseWithFramesDecodedAhead(int shown, int decoded);

    // The target's texture is given with its views, as the program's own are: a picture may be
    // copied there. Without it every picture is drawn.
    bool m_transferableTarget = true;
    std::chrono::milliseconds m_now{ 0 };
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    struct SlotTarget {
        std::unique_ptr<Brisel::OffscreenRenderTarget> target;
        VelGpu::Texture multisampled;
        VelGpu::TextureView multisampledView;
        VelGpu::Texture depth;
        VelGpu::TextureView depthView;
    };
    std::array<SlotTarget, 2> m_targets;
    uint32_t m_lastSlot = 0;
    std::unique_ptr<tav::brisel::VideoRenderer> m_renderer;
    std::array<VelGpu::Fence, 2> m_fences;
    std::array<bool, 2> m_submitted{};
    std::array<VelGpu::GpuSemaphore, 2> m_imageFree;
    std::array<VelGpu::CommandBuffer, 2> m_finish;
    uint64_t m_frame = 0;
};

} // namespace OkrelTest
