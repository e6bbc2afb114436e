/*
 * Drives the program's stereo algorithm on offscreen targets and reads the resulting pictures back
 * to the CPU. In place of a real video renderer it can supply one that writes what it is asked
 * into a VideoLog. A test installs the algorithm, runs frames, then compares a target's image or
 * the log's entries. The log is held by shared_ptr on both sides, so it can still be read after
 * the renderer has written "destroyed". The algorithm itself belongs to the renderer once
 * installed; the fixture keeps only a plain pointer for changing its properties.
 */
#include "stereo_render_frame_fixture.h"

#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/pipeline_stage_flags.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/render_pass_options.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>

namespace TavTest {

namespace {

// Uses the stream's default format, which fixes how log entries must be spelled in expectations:
// true is "1", 2.0f is "2", 0.25 is "0.25".
template<typename T>
std::string text(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

std::vector<std::string> VideoLog::since(size_t index) const
{
    // The clamp makes an index past the end give an empty list instead of an invalid range. With
    // five calls, index 3 gives the last two and index 9 gives none.
    return { calls.begin() + static_cast<std::ptrdiff_t>(std::min(index, calls.size())), calls.end() };
}

// Compares whole entries, arguments included: "paused 1" is counted apart from "paused 0", and
// "seekAt" alone matches no seek.
size_t VideoLog::count(const std::string &call) const
{
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

RecordingVideoRenderer::RecordingVideoRenderer(std::shared_ptr<VideoLog> log)
    : m_log(std::move(log))
{
    // Counts constructions, since several renderers may share one log.
    ++m_log->made;
    // The listeners can hold a plain pointer because m_log is declared before the properties and
    // so is destroyed after them. Changes to evGain and contrast have no listener and leave no
    // entry.
    VideoLog *calls = m_log.get();
    m_path.valueChanged.connect([calls](const std::filesystem::path &value) { calls->calls.push_back("path " + value.string()); });
    m_sideBySide.valueChanged.connect([calls](const bool &value) { calls->calls.push_back("sideBySide " + text(value)); });
    m_topBottom.valueChanged.connect([calls](const bool &value) { calls->calls.push_back("topBottom " + text(value)); });
    m_stretch.valueChanged.connect([calls](const bool &value) { calls->calls.push_back("stretch " + text(value)); });
    m_imageZoom.valueChanged.connect([calls](const float &value) { calls->calls.push_back("imageZoom " + text(value)); });
    m_imageTranslation.valueChanged.connect([calls](const glm::vec2 &value) {
        calls->calls.push_back("imageTranslation " + text(value.x) + " " + text(value.y));
    });
    m_paused.valueChanged.connect([calls](const bool &value) { calls->calls.push_back("paused " + text(value)); });
}

// m_device is null when initialize never ran, and then there is nothing to wait for. Otherwise the
// wait has to finish in this body, because the command buffers and semaphores are destroyed as
// members right after it.
RecordingVideoRenderer::~RecordingVideoRenderer()
{
    // Its submissions may still run.
    if (m_device)
        m_device->waitUntilIdle();
    m_log->calls.push_back("destroyed");
}

// Must run before render, which uses the device, the sample count and the semaphores set here.
void RecordingVideoRenderer::initialize(VelGpu::Device *device, const Brisel::RenderTarget &, uint32_t samples)
{
    m_log->calls.push_back("initialize");
    m_log->samples = samples;
    m_device = device;
    m_samples = samples;
    // One semaphore for each of the two frame slots, so render's frameIndex must be 0 or 1.
    for (VelGpu::GpuSemaphore &semaphore : m_semaphores)
        semaphore = device->createGpuSemaphore({ .label = "Recording video" });
}

void RecordingVideoRenderer::seekAt(double seconds)
{
    m_log->calls.push_back("seekAt " + text(seconds));
}

void RecordingVideoRenderer::seekForward(double seconds)
{
    m_log->calls.push_back("seekForward " + text(seconds));
}

void RecordingVideoRenderer::seekBackward(double seconds)
{
    m_log->calls.push_back("seekBackward " + text(seconds));
}

// Logs the arguments first, then submits one real pass, so that the algorithm's semaphore chain
// and its targets are exercised on the device and not only in the log.
VelGpu::Handle<VelGpu::GpuSemaphore_t>
RecordingVideoRenderer::render(uint32_t frameIndex, VelGpu::Extent2D extent,
                               const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                               const VelGpu::Handle<VelGpu::TextureView_t> &colorView,
                               const VelGpu::Handle<VelGpu::TextureView_t> &resolveView,
                               const VelGpu::Handle<VelGpu::TextureView_t> &depthView, bool flipped,
                               const VelGpu::Handle<VelGpu::Texture_t> &colorTexture)
{
    m_log->calls.push_back("render");
    // The timestamp changes only here, so a test can tell whether the algorithm read it before or
    // after the render.
    if (m_log->timestampOfRenderedFrame)
        m_log->timestamp = *m_log->timestampOfRenderedFrame;
    m_log->extent = extent;
    m_log->waits = waits;
    m_log->colorView = colorView;
    m_log->resolveView = resolveView;
    m_log->depthView = depthView;
    m_log->colorTexture = colorTexture;
    m_log->flipped = flipped;
    // The ratio is read from the log at the first render; a test that wants another value must set
    // it before then.
    if (!m_emitted) {
        m_emitted = true;
        m_aspectRatioChanged.emit(m_log->aspectRatio);
    }

    VelGpu::ColorAttachment color;
    color.view = colorView;
    color.resolveView = resolveView;
    // Full green and full alpha read back as 0, 255, 0, 255 in an 8-bit target, which is
    // VideoColor.
    color.clearValue = { { 0.0f, 1.0f, 0.0f, 1.0f } };
    VelGpu::RenderPassCommandRecorderOptions options;
    options.colorAttachments = { color };
    options.depthStencilAttachment.view = depthView;
    options.samples = m_samples;
    // Two views let the single pass reach both eye layers. It ends without a draw: the clear makes
    // the whole picture.
    options.viewCount = 2;
    VelGpu::CommandRecorder recorder = m_device->createCommandRecorder({});
    VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
    pass.end();
    // The slot's previous frame has completed: its buffer can go.
    m_commandBuffers[frameIndex] = recorder.finish();
    const VelGpu::Handle<VelGpu::GpuSemaphore_t> done = m_semaphores[frameIndex].handle();
    m_device->queues().front().submit(
            { .commandBuffers = { m_commandBuffers[frameIndex].handle() }, .waitSemaphores = waits, .signalSemaphores = { done } });
    return done;
}

Image filled(uint32_t width, uint32_t height, const Rgba8 &color)
{
    // Widening before the multiplication keeps the count out of 32-bit arithmetic, where 65536 by
    // 65536 would wrap to 0.
    return Image{ width, height, std::vector<Rgba8>(size_t(width) * height, color) };
}

void StereoRenderFrameTest::TearDown()
{
    releaseScene();
    m_program = nullptr;
    RendererTest::TearDown();
}

// Sets the targets, their extents and the sample count before handing the algorithm to the
// renderer. The returned pointer does not own it.
tav::brisel::StereoRenderAlgorithm *StereoRenderFrameTest::installProgram(const Targets &targets)
{
    using Brisel::RenderTargetRef;
    auto algorithm = std::make_unique<tav::brisel::StereoRenderAlgorithm>(m_camera);
    // The watchers stay in members so that resize can change the sizes after the target list has
    // been handed over.
    m_stereoExtent = std::make_shared<OkrelTest::TestExtentWatcher>(targets.stereoWidth, targets.height);
    std::vector<RenderTargetRef> refs = { { .kind = RenderTargetRef::Offscreen,
                                            .surface = {},
                                            .extentWatcher = m_stereoExtent,
                                            .layers = 2,
                                            .flags = RenderTargetRef::TransferSource | RenderTargetRef::Sampled } };
    // When the stereo target is itself presented, the list has one entry and the present index
    // keeps its default. Otherwise the one-layer target follows at index 1.
    if (!targets.presentStereo) {
        m_presentExtent = std::make_shared<OkrelTest::TestExtentWatcher>(targets.presentWidth, targets.height);
        refs.push_back({ .kind = RenderTargetRef::Offscreen,
                         .surface = {},
                         .extentWatcher = m_presentExtent,
                         .layers = 1,
                         .flags = RenderTargetRef::TransferSource });
        algorithm->presentRenderTargetIndex.set(1);
    }
    algorithm->renderTargets.set(std::move(refs));
    algorithm->samples.set(targets.samples);
    // Taken before the move, after which the unique_ptr is null.
    m_program = algorithm.get();
    m_renderer->setRenderAlgorithm(std::move(algorithm));
    // A test may install several times on one renderer; the flag keeps the same mesh from being
    // added to its storage twice.
    if (!m_meshAdded) {
        m_renderer->meshStorage().add(&m_mesh);
        m_meshAdded = true;
    }
    return m_program;
}

tav::brisel::StereoRenderAlgorithm *StereoRenderFrameTest::installWithVideoLog(const Targets &targets)
{
    installProgram(targets);
    m_videoLog = std::make_shared<VideoLog>();
    // The capture copies the shared_ptr, so renderers from this factory keep writing to this log
    // even when a later install replaces m_videoLog.
    m_program->videoRendererFactory = [log = m_videoLog]() { return std::make_unique<RecordingVideoRenderer>(log); };
    return m_program;
}

Image StereoRenderFrameTest::screenshot(int *frames)
{
    std::optional<Image> image;
    m_program->Screenshot([&image](const unsigned char *data, unsigned int width, unsigned int height) {
        Image result{ width, height, std::vector<Rgba8>(size_t(width) * height) };
        // The pixels are taken as tightly packed rows of four bytes each and copied within the
        // callback, so data is not needed afterwards.
        std::memcpy(result.pixels.data(), data, result.pixels.size() * 4);
        image = std::move(result);
    });
    int count = 0;
    // The image is checked before each frame, so one that arrives during the second frame gives a
    // count of 2. Four frames is the limit.
    for (; count < 4 && !image; ++count)
        runFrames(1);
    if (frames)
        *frames = count;
    // A missing image fails the test without stopping it; the caller then gets an empty Image.
    EXPECT_TRUE(image.has_value()) << "no screenshot";
    return image.value_or(Image{});
}

Image StereoRenderFrameTest::readTarget(uint32_t listIndex)
{
    namespace Stage = VelGpu::PipelineStage;
    namespace Access = VelGpu::Access;
    using VelGpu::TextureLayout;
    Brisel::RenderTarget *target = m_renderer->renderTarget(listIndex);
    VelGpu::Device &device = *m_renderer->device();
    device.waitUntilIdle();
    const VelGpu::Texture &texture = target->image(target->currentImageIndex);
    const uint32_t layers = target->layers;
    // Offscreen targets rest in the attachment layout between frames.
    const auto move = [&](TextureLayout from, TextureLayout to) {
        VelGpu::CommandRecorder recorder = device.createCommandRecorder({});
        recorder.textureMemoryBarrier({ .srcStages = Stage::AllCommands,
                                        .srcMask = Access::MemoryWrite,
                                        .dstStages = Stage::AllCommands,
                                        .dstMask = Access::MemoryRead | Access::MemoryWrite,
                                        .oldLayout = from,
                                        .newLayout = to,
                                        .texture = texture,
                                        .range = { .aspectMask = 1, .layerCount = layers } });
        const VelGpu::CommandBuffer commands = recorder.finish();
        m_renderer->queue()->submit({ .commandBuffers = { commands.handle() } });
        // The command buffer is local to this lambda, so the device must be done with it before
        // returning.
        device.waitUntilIdle();
    };
    move(TextureLayout::ColorAttachmentOptimal, TextureLayout::TransferSrcOptimal);
    const uint32_t width = target->extent.width;
    const uint32_t height = target->extent.height;
    Image image{ layers * width, height, std::vector<Rgba8>(size_t(layers) * width * height) };
    for (uint32_t layer = 0; layer < layers; ++layer) {
        const std::vector<Rgba8> pixels = readRendererLayer(texture, layer, width, height);
        // Rows are interleaved by layer. With two layers 64 wide, row 3 of layer 1 goes from pixel
        // 192 of the layer to pixel 3 * 128 + 64 = 448 of the image.
        for (uint32_t y = 0; y < height; ++y)
            std::copy_n(pixels.begin() + std::ptrdiff_t(y) * width, width,
                        image.pixels.begin() + std::ptrdiff_t(y) * image.width + std::ptrdiff_t(layer) * width);
    }
    // Puts the layout back, so that further frames and further reads find the target as they
    // expect it.
    move(TextureLayout::TransferSrcOptimal, TextureLayout::ColorAttachmentOptimal);
    return image;
}

// Changes only what the watchers report. Without a present target its watcher is null and
// presentWidth is ignored.
void StereoRenderFrameTest::resize(uint32_t stereoWidth, uint32_t presentWidth, uint32_t height)
{
    m_stereoExtent->w = stereoWidth;
    m_stereoExtent->h = height;
    if (m_presentExtent) {
        m_presentExtent->w = presentWidth;
        m_presentExtent->h = height;
    }
}

} // namespace TavTest
