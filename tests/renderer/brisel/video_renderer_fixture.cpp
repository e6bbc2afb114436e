/*
 * Draws video frames through the renderer into two-layer targets and compares the layers read back
 * with pictures computed on the CPU from the same layout. Two slots alternate, each with its own
 * target, fence and semaphore, so a frame can be drawn while the other slot's is in flight.
 * makeRenderer has to come before renderFrame, and renderFrame before readLayers, which reads the
 * slot drawn last. The renderer's clock is m_now, which showFrame and playToTheEnd move, while the
 * waiting loops give up after 20 seconds of real time.
 */
#include "video_renderer_fixture.h"

#include <renderer/brisel/fit_scale.h>

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

// LeakSanitizer's, present only in sanitized builds.
extern "C" void __lsan_disable() __attribute__((weak));

namespace OkrelTest {

using namespace VelGpu;
using namespace std::chrono_literals;

namespace {

uint8_t toByte(double value)
{
    // Some Y, Cb, Cr triples lie outside RGB, so the value can fall below 0 or above 1: 1.2 rounds
    // to 306 and is clamped to 255.
    return static_cast<uint8_t>(std::clamp(std::lround(value * 255.0), 0L, 255L));
}

// BT.709 8-bit Y, Cb, Cr to RGB.
Rgba8 toRgb(const std::array<int, 3> &ycbcr, bool fullRange)
{
    // Limited range puts black at 16 and white at 235, so 235 gives 219 / 219 = 1. Full range uses
    // all of 0 to 255.
    const double y = fullRange ? ycbcr[0] / 255.0 : (ycbcr[0] - 16.0) / 219.0;
    // Chroma is centred on 128, which means no colour. In limited range 240 gives 112 / 224 = 0.5,
    // the largest value.
    const double cb = (ycbcr[1] - 128.0) / (fullRange ? 255.0 : 224.0);
    const double cr = (ycbcr[2] - 128.0) / (fullRange ? 255.0 : 224.0);
    return { toByte(y + 1.5748 * cr), toByte(y - 0.187324 * cb - 0.468124 * cr), toByte(y + 1.8556 * cb), 255 };
}

} // namespace

// Works backwards from each output pixel to the point of the video it shows. Pixels outside the
// picture stay opaque black and are still compared; care is false where filtering or edge coverage
// makes the exact colour uncertain.
ExpectedLayer expectedLayer(const TestVideo &video, int frameIndex, uint32_t layer, const VideoLayout &layout,
                            uint32_t width, uint32_t height, bool fullRange)
{
    ExpectedLayer expected{ { width, height, std::vector<Rgba8>(size_t(width) * height, Rgba8{ 0, 0, 0, 255 }) },
                            std::vector<bool>(size_t(width) * height, true) };
    // Each eye gets half of a packed frame, so the fit follows one eye's size: a 1920x1080
    // side-by-side video is fitted as 960x1080.
    const float contentWidth = float(video.width) * (layout.sideBySide ? 0.5f : 1.0f);
    const float contentHeight = float(video.height) * (layout.topBottom ? 0.5f : 1.0f);
    // Used below as the picture's half extent in normalized coordinates: 1 reaches the target's
    // edges on that axis, and a larger zoom pushes the picture past them.
    const glm::vec2 fit =
            tav::brisel::computeFitScale(float(width), float(height), contentWidth, contentHeight) * layout.zoom;
    // Flipping swaps the eyes: layer 0 takes half 1 and layer 1 takes half 0. This holds for
    // layers 0 and 1 only.
    const double eye = double(layer ^ (layout.flipped ? 1u : 0u));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t index = size_t(y) * width + x;
            // Samples at the pixel's centre: with a width of 4, x = 0 gives -0.75. Subtracting the
            // translation makes the position relative to the picture's centre.
            const double ndcX = 2.0 * (x + 0.5) / width - 1.0 - layout.translation.x;
            const double ndcY = 2.0 * (y + 0.5) / height - 1.0 - layout.translation.y;
            // Pixels within one of the picture's edge.
            const double edgeX = std::abs(std::abs(ndcX) - fit.x) * width / 2.0;
            // Normalized coordinates span 2 over the height, so height / 2 turns the distance into
            // pixels.
            const double edgeY = std::abs(std::abs(ndcY) - fit.y) * height / 2.0;
            // When the picture exactly fills an axis, the outermost pixels have their centres half
            // a pixel from its edge, so they are left out too.
            if (edgeX < 1.0 || edgeY < 1.0)
                expected.care[index] = false;
            if (std::abs(ndcX) > fit.x || std::abs(ndcY) > fit.y)
                continue;
            // Maps -fit to fit onto 0 to 1 across one eye's view; the packed layouts then narrow
            // that to the eye's half. For eye 1 side by side, 0.5 becomes 0.75.
            double u = (ndcX / fit.x + 1.0) / 2.0;
            double v = (ndcY / fit.y + 1.0) / 2.0;
            if (layout.sideBySide)
                u = (u + eye) / 2.0;
            if (layout.topBottom)
                v = (v + eye) / 2.0;
            const double pictureX = u * video.width;
            const double pictureY = v * video.height;
            // Chroma has half the resolution: filtering blends two of its texels on either side.
            if (std::abs(pictureX - video.width / 2) < 3.0 || std::abs(pictureY - video.height / 2) < 3.0)
                expected.care[index] = false;
            // A solid colour takes precedence over the pattern, and the frame index then has no
            // influence on the result.
            const auto color = video.solidColor
                    ? *video.solidColor
                    : patternColor(frameIndex, int(pictureX), int(pictureY), video.width, video.height);
            expected.image.pixels[index] = toRgb(color, fullRange);
        }
    }
    return expected;
}

// Both images must have the same size, as one index serves both. A channel may differ by the
// tolerance itself, and alpha is compared like the colours.
testing::AssertionResult matchesLayer(const Image &actual, const ExpectedLayer &expected, int tolerance)
{
    size_t differing = 0;
    std::ostringstream first;
    for (size_t index = 0; index < actual.pixels.size(); ++index) {
        if (!expected.care[index])
            continue;
        const Rgba8 &got = actual.pixels[index];
        const Rgba8 &want = expected.image.pixels[index];
        bool same = true;
        for (size_t channel = 0; channel < 4; ++channel)
            same &= std::abs(int(got[channel]) - int(want[channel])) <= tolerance;
        // The increment runs for each differing pixel, so the total is complete while the message
        // lists just the first three.
        if (!same && differing++ < 3)
            first << " (" << index % actual.width << ", " << index / actual.width << "): got " << int(got[0]) << " "
                  << int(got[1]) << " " << int(got[2]) << " " << int(got[3]) << ", want " << int(want[0]) << " "
                  << int(want[1]) << " " << int(want[2]) << " " << int(want[3]) << ";";
    }
    if (differing == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << differing << " pixels differ, first at" << first.str();
}

GpuTestInstanceOptions VideoRendererTest::instanceOptions() const
{
    GpuTestInstanceOptions options = GpuRecordingTest::instanceOptions();
    options.synchronizationValidation = true;
    return options;
}

AdapterFeatures VideoRendererTest::deviceFeatures(const AdapterFeatures &available) const
{
    AdapterFeatures features = GpuRecordingTest::deviceFeatures(available);
    // Requested only if the test wants it and the adapter offers it, since creating a device with
    // an unsupported feature fails.
    features.samplerYCbCrConversion = samplerConversion() && available.samplerYCbCrConversion;
    return features;
}

void VideoRendererTest::SetUp()
{
    // Synchronization validation keeps allocations of its own for the life of the process, partly
    // through code without frame pointers, where the leak suppressions cannot see the layer's
    // frames. What this thread allocates is left out of the leak check; the decoder's threads
    // stay in it.
    if (__lsan_disable)
        __lsan_disable();
    // A fatal failure in the base set-up returns from that function alone, so it is checked before
    // the device is used.
    GpuRecordingTest::SetUp();
    if (HasFatalFailure())
        return;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        m_fences[slot] = m_device.createFence({ .label = "frame" });
        m_imageFree[slot] = m_device.createGpuSemaphore({ .label = "image free" });
    }
}

void VideoRendererTest::TearDown()
{
    // The renderer goes first, then the device is idled, so that no submitted work still uses the
    // command buffers, semaphores, fences and targets released next. The device may be invalid if
    // set-up failed.
    m_renderer.reset();
    if (m_device.isValid())
        m_device.waitUntilIdle();
    m_finish = {};
    m_imageFree = {};
    m_fences = {};
    m_targets = {};
    if (m_gpu) {
        for (const std::string &message : m_gpu->messages()) {
            // The layer's note that it cannot check an extension the device enables.
            if (message.find("is not supported by this layer") == std::string::npos)
                ADD_FAILURE() << "Vulkan validation message: " << message;
        }
    }
    GpuRecordingTest::TearDown();
}

// Can be called again for another size or sample count. The old renderer goes and the device is
// idled before the targets are replaced; fences, semaphores and the slots' submitted state carry
// over.
void VideoRendererTest::makeRenderer(uint32_t width, uint32_t height, uint32_t samples)
{
    m_renderer.reset();
    m_device.waitUntilIdle();
    m_width = width;
    m_height = height;
    for (SlotTarget &slot : m_targets) {
        slot.target = std::make_unique<Brisel::OffscreenRenderTarget>(&m_device, nullptr, 1);
        constexpr uint32_t transferSource = 0x1;
        slot.target->create(width, height, 1.0f, 2, transferSource);
        TextureOptions depth;
        depth.label = "depth";
        depth.format = slot.target->depthFormat();
        depth.extent = { width, height, 1 };
        depth.arrayLayers = 2;
        // Attachments drawn together need matching sample counts, so depth follows the colour
        // image that is drawn to.
        depth.samples = samples;
        depth.usage = TextureUsageFlagBits::DepthStencilAttachmentBit;
        slot.depth = m_device.createTexture(depth);
        slot.depthView = slot.depth.createView({ .viewType = ViewType::ViewType2DArray });
        // Cleared because renderFrame tells multisampling by this view's validity; one left from
        // an earlier call would be drawn to again.
        slot.multisampled = {};
        slot.multisampledView = {};
        if (samples > 1) {
            slot.multisampled = createColorTarget(width, height, 2, samples);
            slot.multisampledView = slot.multisampled.createView({ .viewType = ViewType::ViewType2DArray });
        }
    }
    // The lambda reads m_now at each call, so a test moves playback by changing that member.
    m_renderer = std::make_unique<tav::brisel::VideoRenderer>([this] { return m_now; });
    m_renderer->initialize(&m_device, *m_targets[0].target, samples);
}

void VideoRendererTest::renderFrame(bool flipped)
{
    const uint32_t slot = uint32_t(m_frame++ % 2);
    // Waiting on the fence lets the slot's command buffer be replaced below, and the fence must be
    // reset before it is submitted again. On a slot's first use no earlier frame has signalled its
    // semaphore, so an empty submission does; otherwise the drawing would wait forever.
    if (m_submitted[slot]) {
        m_fences[slot].wait();
        m_fences[slot].reset();
    } else {
        m_queue.submit({ .signalSemaphores = { m_imageFree[slot].handle() } });
    }
    const SlotTarget &target = m_targets[slot];
    const bool multisampled = target.multisampledView.isValid();
    // With multisampling the drawing goes to the multisampled image and is resolved into the
    // target; otherwise it goes straight to the target. Either way the result to read is in the
    // target's image.
    const Handle<TextureView_t> colorView = multisampled ? target.multisampledView.handle() : target.target->imageView(0);
    const Handle<TextureView_t> resolveView = multisampled ? target.target->imageView(0) : Handle<TextureView_t>();
    const Handle<Texture_t> colorTexture =
            multisampled || !m_transferableTarget ? Handle<Texture_t>() : target.target->image(0).handle();
    const Handle<GpuSemaphore_t> drawn = m_renderer->render(slot, { m_width, m_height }, { m_imageFree[slot].handle() },
                                                            colorView, resolveView, target.depthView.handle(), flipped,
                                                            colorTexture);
    ASSERT_TRUE(drawn.isValid());

    CommandRecorder recorder = m_device.createCommandRecorder({});
    // Makes the colour writes visible to transfers and moves both layers to the layout they are
    // copied from.
    recorder.textureMemoryBarrier({ .srcStages = PipelineStage::ColorAttachmentOutput,
                                    .srcMask = Access::ColorAttachmentWrite,
                                    .dstStages = PipelineStage::Transfer,
                                    .dstMask = Access::TransferRead,
                                    .oldLayout = TextureLayout::ColorAttachmentOptimal,
                                    .newLayout = TextureLayout::TransferSrcOptimal,
                                    .texture = target.target->image(0),
                                    .range = { .layerCount = 2 } });
    // Kept in the slot because the command buffer must outlive its execution, which the slot's
    // fence marks.
    m_finish[slot] = recorder.finish();
    m_queue.submit({ .commandBuffers = { m_finish[slot].handle() }, .waitSemaphores = { drawn }, .signalFence = m_fences[slot] });
    // The slot's target is free for its next frame once this one is read: signalled now, ahead of
    // the other slot's next frame.
    m_queue.submit({ .signalSemaphores = { m_imageFree[slot].handle() } });
    m_submitted[slot] = true;
    m_lastSlot = slot;
}

std::array<Image, 2> VideoRendererTest::readLayers()
{
    const VelGpu::Texture &image = m_targets[m_lastSlot].target->image(0);
    return { Image{ m_width, m_height, readLayer(image, 0, m_width, m_height) },
             Image{ m_width, m_height, readLayer(image, 1, m_width, m_height) } };
}

void VideoRendererTest::showFrame(int frameIndex, int framesPerSecond, bool flipped)
{
    const double pts = double(frameIndex) / framesPerSecond;
    // Whole milliseconds, rounded down: frame 1 at 30 frames a second sets 33 ms, though its
    // timestamp is 33.3 ms.
    m_now = std::chrono::milliseconds(frameIndex * 1000 / framesPerSecond);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The small margin absorbs floating-point error in the timestamps. The wait also ends when the
    // decoder stops or time runs out, and one frame is rendered regardless.
    while (m_renderer->decodedTimestamp() < pts - 1e-6 && m_renderer->hasRunningDecoder()
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    renderFrame(flipped);
}

bool VideoRendererTest::renderUntilPicture()
{
    // Real time limits the wait, since m_now stands still here. The state is read again on return,
    // so a picture from the last pass counts.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!m_renderer->hasPicture() && std::chrono::steady_clock::now() < deadline) {
        renderFrame();
        std::this_thread::sleep_for(1ms);
    }
    return m_renderer->hasPicture();
}

bool VideoRendererTest::renderUntilSeekShown()
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // If no picture is awaited, this returns true without rendering.
    while (m_renderer->waitsForPicture() && std::chrono::steady_clock::now() < deadline) {
        renderFrame();
        std::this_thread::sleep_for(1ms);
    }
    return !m_renderer->waitsForPicture();
}

bool VideoRendererTest::playThenPauseWithFramesDecodedAhead(int shown, int decoded)
{
    // Starts at frame 1, leaving frame 0 to the caller. With shown = 3 the clock stops at 120 ms.
    for (int frame = 1; frame <= shown; ++frame)
        showFrame(frame, 25);
    m_renderer->paused.set(true);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Nothing is rendered while waiting, so progress comes from the decoder alone: decoded = 10
    // waits for a timestamp of 0.4 s.
    while (m_renderer->decodedTimestamp() < decoded / 25.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return m_renderer->decodedTimestamp() >= decoded / 25.0;
}

bool VideoRendererTest::playToTheEnd()
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!m_renderer->hasEnded() && std::chrono::steady_clock::now() < deadline) {
        // One frame interval at 25 frames a second per pass, so playback runs as fast as rendering
        // allows.
        m_now += 40ms;
        renderFrame();
    }
    return m_renderer->hasEnded();
}

} // namespace OkrelTest

