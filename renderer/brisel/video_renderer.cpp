#include "video_renderer.h"

#include "video_texture_internal.h"

#include <renderer/brisel/fit_scale.h>
#include <renderer/brisel/video_decoder.h>

#include <Brisel/gui/render/render_target.h>
#include <VelBindings/binding.h>
#include <VelGpu/adapter.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/queue_options.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelUtils/logger.h>

#include <spdlog/spdlog.h>

#include <glm/common.hpp>

// FFmpeg's headers need the C99 integer macros first.
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tav::brisel {

static_assert(sizeof(VideoRenderer::PushConstants) == Private::videoPushConstantsSize);

namespace {

using namespace VelGpu;

// Two triangles over the whole view, position then texture coordinate; (0, 0) is the picture's
// top-left corner, at the top left of the view.
constexpr float quadVertices[6][5] = { { -1, -1, 0, 0, 0 }, { -1, 1, 0, 0, 1 }, { 1, 1, 0, 1, 1 },
                                       { 1, 1, 0, 1, 1 },   { 1, -1, 0, 1, 0 }, { -1, -1, 0, 0, 0 } };

std::chrono::milliseconds steadyClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The decoder's queue as the pacing sees it; the caller holds the queue's mutex.
class LockedQueue final : public PacingQueue
{
public:
    LockedQueue(FrameQueue &queue, uint64_t &dropped)
        : m_queue(queue)
        , m_dropped(dropped)
    {
    }
    std::optional<double> peekMilliseconds() override
    {
        FrameQueue::Entry entry;
        if (!m_queue.peek(entry))
            return std::nullopt;
        return entry.pts * 1000.0;
    }
    void drop() override
    {
        m_queue.pop();
        ++m_dropped;
    }
    std::size_t size() override { return m_queue.size(false); }

private:
    FrameQueue &m_queue;
    uint64_t &m_dropped;
};

} // namespace

VideoRenderer::VideoRenderer()
    : VideoRenderer(steadyClock)
{
    m_clockIsSteady = true;
}

VideoRenderer::VideoRenderer(VideoPacing::Clock clock)
    : m_logger(VelUtils::Logger::logger("video_renderer", spdlog::level::debug))
    , m_pacing(std::move(clock))
{
    path.valueChanged.connect([this](const std::filesystem::path &) {
        if (isDecoding.get())
            stopDecoding();
        m_lateReported = false;
        m_failure.clear();
        startDecoding();
    });
    paused.valueChanged.connect([this](const bool &value) {
        if (const std::optional<double> pause = m_pacing.setPaused(value))
            m_logger->debug("Video resumed after a pause of {:.0f} ms", *pause);
        // Play at the end plays the video again from its start.
        if (!value)
            resumeAfterEnd();
    });
}

VideoRenderer::~VideoRenderer()
{
    stopDecoding();
    if (m_device)
        m_device->waitUntilIdle();
    releaseGpuObjects();
    m_decoder.reset();
    av_frame_free(&m_shownFrame);
}

void VideoRenderer::initialize(Device *device, const Brisel::RenderTarget &target, uint32_t samples)
{
    if (!device || !device->isValid() || device->queues().empty()) {
        m_logger->error("Video renderer initialized without a device");
        return;
    }
    m_device = device;
    m_queue = device->queues().front();
    if (!device->adapter()->features().samplerYCbCrConversion)
        m_logger->error("Adapter has no support for YUV sampler conversions");
    m_colorFormat = target.colorFormat();
    m_depthFormat = target.depthFormat();
    m_samples = samples;
    for (uint32_t slot = 0; slot < frameSlots; ++slot) {
        const std::string upload = "UploadSem[" + std::to_string(slot) + "]";
        const std::string render = "RenderSem[" + std::to_string(slot) + "]";
        m_uploadSemaphores[slot] = device->createGpuSemaphore({ .label = upload });
        m_renderSemaphores[slot] = device->createGpuSemaphore({ .label = render });
        m_stagingSizes[slot] = 0;
    }
    m_quadBuffer = device->createBuffer({ .label = "Video Quad",
                                          .size = sizeof(quadVertices),
                                          .usage = BufferUsageFlagBits::VertexBufferBit,
                                          .memoryUsage = MemoryUsage::CpuToGpu },
                                        quadVertices);

    ColorAttachment color;
    color.loadOperation = AttachmentLoadOperation::Clear;
    color.storeOperation = AttachmentStoreOperation::Store;
    color.clearValue = { { 0.0f, 0.0f, 0.0f, 1.0f } };
    color.initialLayout = TextureLayout::Undefined;
    color.layout = TextureLayout::ColorAttachmentOptimal;
    color.finalLayout = TextureLayout::ColorAttachmentOptimal;
    m_renderPassOptions.colorAttachments = { color };
    DepthStencilAttachment &depth = m_renderPassOptions.depthStencilAttachment;
    // Nothing reads or tests the video's depth, in this pass or after it (the overlays draw
    // without a depth test): neither cleared nor kept, which on a device that clears on the
    // processor saves writing every texel of it each frame.
    depth.depthLoadOperation = AttachmentLoadOperation::DontCare;
    depth.depthStoreOperation = AttachmentStoreOperation::DontCare;
    depth.depthClearValue = 1.0f;
    depth.stencilLoadOperation = AttachmentLoadOperation::DontCare;
    depth.stencilStoreOperation = AttachmentStoreOperation::DontCare;
    depth.stencilClearValue = 0;
    depth.initialLayout = TextureLayout::Undefined;
    depth.layout = TextureLayout::DepthStencilAttachmentOptimal;
    depth.finalLayout = TextureLayout::DepthStencilAttachmentOptimal;
    m_renderPassOptions.samples = samples;
    m_renderPassOptions.viewCount = 2;
}

Handle<GpuSemaphore_t> VideoRenderer::render(uint32_t frameIndex, Extent2D extent,
                                             const std::vector<Handle<GpuSemaphore_t>> &waitSemaphores,
                                             const Handle<TextureView_t> &colorView,
                                             const Handle<TextureView_t> &resolveView,
                                             const Handle<TextureView_t> &depthView, bool flipped,
                                             const Handle<Texture_t> &colorTexture)
{
    if (!m_device || frameIndex >= frameSlots)
        return {};
    // The caller waited for this slot's previous frame, whose work waited on these buffers' work.
    m_commandBuffers[frameIndex].clear();
    m_uploadedThisFrame = false;
    if (isDecoding.get())
        decodeFrame(frameIndex, waitSemaphores);
    if (!m_uploadedThisFrame)
        convertAgainForControls(frameIndex, waitSemaphores);
    if (m_decoder) {
        m_statistics.droppedFrames += m_decoder->takeLateDroppedFrames();
        m_statistics.convertedFrames += m_decoder->takeConvertedFrames();
        if (m_failure.empty() && (m_decoder->hasReachedEnd() || !m_decoder->isRunning()))
            m_failure = m_decoder->failure();
    }
    if (!m_endReported && hasEnded()) {
        // One line per playing to its end, so that a log tells how well this machine kept up.
        m_endReported = true;
        m_logger->info("Video {} played to its end: {} frames shown, {} dropped, {} late by more than {} ms, the "
                       "latest by {:.0f} ms",
                       path.get().string(), m_statistics.shownFrames - m_statisticsAtStart.shownFrames,
                       m_statistics.droppedFrames - m_statisticsAtStart.droppedFrames,
                       m_statistics.lateFrames - m_statisticsAtStart.lateFrames, VideoPacing::warnMilliseconds,
                       m_largestLatenessSinceStart);
    }
    const auto drawStart = std::chrono::steady_clock::now();
    recordDraw(frameIndex, extent, m_uploadedThisFrame ? std::vector{ m_uploadSemaphores[frameIndex].handle() } : waitSemaphores,
               colorView, resolveView, depthView, flipped, colorTexture);
    m_statistics.drawMilliseconds += millisecondsSince(drawStart);
    return m_renderSemaphores[frameIndex].handle();
}

void VideoRenderer::decodeFrame(uint32_t frameIndex, const std::vector<Handle<GpuSemaphore_t>> &waitSemaphores)
{
    FrameQueue *queue = m_decoder ? m_decoder->frameQueue() : nullptr;
    if (!queue)
        return;
    const auto waitStart = std::chrono::steady_clock::now();
    if (m_pacing.seekRequested()) {
        // The worker decodes up to the frame sought while this thread goes on: the picture on
        // screen stays until that frame is queued. At the end of the file a seek may queue none.
        if (m_decoder->isSeekPending())
            return;
        if (m_decoder->hasReachedEnd() && queue->size() == 0) {
            m_pacing.cancelSeek();
            m_pendingSeek.reset();
            return;
        }
    }

    std::unique_lock lock(queue->mutex());
    m_statistics.waitMilliseconds += millisecondsSince(waitStart);
    FrameQueue::Entry earliest;
    if (queue->peek(earliest)) {
        const Private::VideoFrameFormat format = Private::VideoFrameFormat::of(*earliest.frame);
        if (!m_texture || m_texture->format() != format) {
            logFrameLayout(earliest);
            // Made before the pacing reads its clock, and without the lock: compiling the
            // pipeline can take longer than several frames, which would otherwise come late.
            lock.unlock();
            makeTexture(format);
            lock.lock();
        }
    }
    LockedQueue pacingQueue(*queue, m_statistics.droppedFrames);
    const VideoPacing::Decision decision = m_pacing.next(pacingQueue);
    std::optional<FrameQueue::Entry> popped;
    if (decision.show)
        popped = queue->pop();
    if (decision.seekFrame)
        m_pendingSeek.reset();
    m_decoder->setPlaybackPosition(paused.get() ? -1.0 : m_pacing.playbackMilliseconds().value_or(-1000.0) / 1000.0,
                                   m_clockIsSteady);
    // A popped frame lives until this thread's next pop, whatever a seek clears meanwhile: the
    // worker may queue the next frame while this one is staged.
    lock.unlock();
    if (!popped)
        return;
    const FrameQueue::Entry &entry = *popped;
    if (decision.lateBy > VideoPacing::warnMilliseconds) {
        // Once per video: a machine that cannot keep up misses frame after frame.
        if (!m_lateReported)
            m_logger->warn("Video {} plays late: this machine cannot decode it as fast as it plays (a frame was "
                           "{:.0f} ms late); late frames are dropped",
                           path.get().string(), decision.lateBy);
        m_lateReported = true;
        ++m_statistics.lateFrames;
    }
    if (!decision.seekFrame) {
        m_statistics.largestLateness = std::max(m_statistics.largestLateness, decision.lateBy);
        m_largestLatenessSinceStart = std::max(m_largestLatenessSinceStart, decision.lateBy);
    }
    const auto uploadStart = std::chrono::steady_clock::now();
    if (uploadFrame(frameIndex, entry, waitSemaphores)) {
        ++m_statistics.shownFrames;
        m_shownSeconds = entry.pts;
    } else {
        ++m_statistics.droppedFrames;
    }
    m_statistics.uploadMilliseconds += millisecondsSince(uploadStart);
}

void VideoRenderer::logFrameLayout(const FrameQueue::Entry &entry) const
{
    const AVFrame &frame = *entry.frame;
    m_logger->debug("Width: {}, Height: {}, Format: {}", frame.width, frame.height, frame.format);
    m_logger->debug("Line Sizes [0]:{}, [1]:{}, [2]:{}, [3]:{}", frame.linesize[0], frame.linesize[1],
                    frame.linesize[2], frame.linesize[3]);
    m_logger->debug("Data[0]: {:p}, Data[1]: {:p}, Data[2]: {:p}, Data[3]: {:p}", static_cast<const void *>(frame.data[0]),
                    static_cast<const void *>(frame.data[1]), static_cast<const void *>(frame.data[2]),
                    static_cast<const void *>(frame.data[3]));
    m_logger->debug("BufferSize[0]: {}, BufferSize[1]: {}, BufferSize[2]: {}, BufferSize[3]: {}", entry.planeSize[0],
                    entry.planeSize[1], entry.planeSize[2], entry.planeSize[3]);
}

void VideoRenderer::makeTexture(const Private::VideoFrameFormat &format)
{
    // Frames of another size or format come only from another file: the texture is made anew,
    // once no frame in flight reads the old one.
    if (m_texture)
        m_device->waitUntilIdle();
    m_texture.reset();
    m_pictureSlot.reset();
    m_textureStale = false;
    if (m_shownFrame)
        av_frame_unref(m_shownFrame);
    const bool drawsOnProcessor = m_device->adapter()->properties().deviceType == AdapterDeviceType::Cpu;
    const Private::VideoTargetFormat target{ m_colorFormat, m_depthFormat, m_samples, packPlanes.value_or(drawsOnProcessor) };
    m_texture = std::make_unique<Private::VideoTexture>(*m_device, target, format, *m_logger);
    aspectRatioChanged.emit(static_cast<float>(format.width) / static_cast<float>(format.height));
}

bool VideoRenderer::uploadFrame(uint32_t frameIndex, const FrameQueue::Entry &entry,
                                const std::vector<Handle<GpuSemaphore_t>> &waitSemaphores)
{
    if (!m_texture || !m_texture->isValid())
        return false;
    const std::size_t size = m_texture->stagingSize(entry);
    if (size == 0) {
        m_logger->error("Video frame skipped: its planes do not fit the video texture");
        return false;
    }
    Buffer &staging = Private::sizedTransferBuffer(*m_device, m_stagingBuffers[frameIndex], m_stagingSizes[frameIndex], size, "Video Staging");
    auto *bytes = static_cast<uint8_t *>(staging.map());
    if (!bytes) {
        m_logger->error("Video frame skipped: its staging buffer cannot be mapped");
        return false;
    }
    const glm::vec2 controls = exposure();
    m_texture->writeStaging(bytes, entry, controls[0], controls[1]);
    staging.unmap();
    if (m_texture->packsPlanes()) {
        if (entry.frame != m_shownFrame) {
            if (!m_shownFrame)
                m_shownFrame = av_frame_alloc();
            av_frame_unref(m_shownFrame);
            if (m_shownFrame && av_frame_ref(m_shownFrame, entry.frame) < 0)
                av_frame_unref(m_shownFrame);
        }
        // Copied into the texture only once a draw or copy reads it there (uploadStagedPicture):
        // a picture the processor places in the layers never is.
        m_pictureSlot = frameIndex;
        m_textureStale = true;
        return true;
    }

    CommandRecorder recorder = m_device->createCommandRecorder({ .queue = m_queue.handle() });
    m_texture->recordUpload(recorder, staging.handle(), entry);
    CommandBuffer &commands = m_commandBuffers[frameIndex].emplace_back(recorder.finish());
    m_queue.submit({ .commandBuffers = { commands.handle() },
                     .waitSemaphores = waitSemaphores,
                     .signalSemaphores = { m_uploadSemaphores[frameIndex].handle() } });
    m_uploadedThisFrame = true;
    return true;
}

void VideoRenderer::convertAgainForControls(uint32_t frameIndex, const std::vector<Handle<GpuSemaphore_t>> &waitSemaphores)
{
    if (!m_shownFrame || !m_shownFrame->buf[0] || !m_texture || !m_texture->packsPlanes() || !m_pictureSlot)
        return;
    const glm::vec2 controls = exposure();
    const Private::PictureConversion &made = m_texture->pictureConversion();
    if (made.exposureScale == controls[0] && made.exposureOffset == controls[1])
        return;
    FrameQueue::Entry entry;
    entry.frame = m_shownFrame;
    uploadFrame(frameIndex, entry, waitSemaphores);
}

std::optional<std::array<glm::ivec2, 2>> VideoRenderer::copyOrigins(Extent2D extent, bool flipped) const
{
    const Private::VideoFrameFormat &format = m_texture->format();
    const PushConstants constants = pictureConstants(extent, flipped);
    const glm::vec2 eyePart = this->eyePart();
    const glm::vec2 scale = constants.fitScale * constants.zoom;
    if (!Private::mapsOneToOne(extent, scale, constants.translation, eyePart) || !coversTarget(extent))
        return std::nullopt;
    // The picture's first pixel edge lies on the target's or before it, by whole pixels.
    const glm::vec2 target(static_cast<float>(extent.width), static_cast<float>(extent.height));
    const glm::vec2 edge = glm::round((target - target * scale) * 0.5f + constants.translation * target * 0.5f);
    std::array<glm::ivec2, 2> origins;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const int eye = int(layer ^ (flipped ? 1u : 0u));
        const glm::ivec2 part(sideBySide.get() ? eye * int(eyePart.x) : 0, topBottom.get() ? eye * int(eyePart.y) : 0);
        origins[layer] = part - glm::ivec2(edge);
        if (origins[layer].x < 0 || origins[layer].y < 0 || origins[layer].x + int(extent.width) > int(format.width)
            || origins[layer].y + int(extent.height) > int(format.height))
            return std::nullopt;
    }
    return origins;
}

void VideoRenderer::recordDraw(uint32_t frameIndex, Extent2D extent, const std::vector<Handle<GpuSemaphore_t>> &waitSemaphores,
                               const Handle<TextureView_t> &colorView, const Handle<TextureView_t> &resolveView,
                               const Handle<TextureView_t> &depthView, bool flipped, const Handle<Texture_t> &colorTexture)
{
    CommandRecorder recorder = m_device->createCommandRecorder({ .queue = m_queue.handle() });
    m_renderPassOptions.colorAttachments[0].view = colorView;
    m_renderPassOptions.colorAttachments[0].resolveView = resolveView;
    m_renderPassOptions.depthStencilAttachment.view = depthView;
    const bool picture = hasPicture() && m_texture->isValid();
    // A picture the processor converted goes into the layers as transfers: copied where it falls
    // one to one onto every pixel, else placed in both layers by the processor, filtered as the
    // draw would, and copied. The pass then draws nothing; it keeps the picture and leaves the
    // depth as the passes after it expect.
    const bool onProcessor = picture && colorTexture.isValid() && !resolveView.isValid() && m_samples == 1
            && m_texture->packsPlanes() && m_texture->pictureFormat() == m_colorFormat;
    const std::optional<std::array<glm::ivec2, 2>> origins =
            onProcessor ? copyOrigins(extent, flipped) : std::nullopt;
    bool transferred = false;
    if (origins) {
        uploadStagedPicture(recorder, frameIndex);
        m_texture->recordCopy(recorder, colorTexture, extent, *origins);
        ++m_statistics.copiedPictures;
        transferred = true;
    } else if (onProcessor) {
        transferred = placePicture(recorder, frameIndex, extent, flipped, colorTexture);
    }
    if (picture && !transferred)
        uploadStagedPicture(recorder, frameIndex);
    ColorAttachment &color = m_renderPassOptions.colorAttachments[0];
    // Cleared to opaque black where the picture leaves bands, and until the first frame is uploaded;
    // a picture over the whole target draws every pixel anyway.
    color.loadOperation = transferred ? AttachmentLoadOperation::Load
            : picture && coversTarget(extent) ? AttachmentLoadOperation::DontCare
                                              : AttachmentLoadOperation::Clear;
    color.initialLayout = transferred ? TextureLayout::ColorAttachmentOptimal : TextureLayout::Undefined;
    RenderPassCommandRecorder pass = recorder.beginRenderPass(m_renderPassOptions);
    if (picture && !transferred) {
        const PushConstants constants = pictureConstants(extent, flipped);
        m_texture->recordDraw(pass, m_quadBuffer.handle(), &constants,
                              Private::mapsOneToOne(extent, constants.fitScale * constants.zoom, constants.translation,
                                                    eyePart()));
    }
    pass.end();
    CommandBuffer &commands = m_commandBuffers[frameIndex].emplace_back(recorder.finish());
    m_queue.submit({ .commandBuffers = { commands.handle() },
                     .waitSemaphores = waitSemaphores,
                     .signalSemaphores = { m_renderSemaphores[frameIndex].handle() } });
}

void VideoRenderer::uploadStagedPicture(CommandRecorder &recorder, uint32_t frameIndex)
{
    if (!m_textureStale || !m_pictureSlot)
        return;
    if (*m_pictureSlot != frameIndex) {
        // The other slot's staging buffer is written again for that slot's next frame, which does
        // not wait for this one's copy: the picture goes through this slot's buffer.
        Buffer &from = m_stagingBuffers[*m_pictureSlot];
        const std::size_t size = m_stagingSizes[*m_pictureSlot];
        Buffer &to = Private::sizedTransferBuffer(*m_device, m_stagingBuffers[frameIndex], m_stagingSizes[frameIndex], size, "Video Staging");
        const void *source = from.map();
        void *destination = source ? to.map() : nullptr;
        if (destination)
            std::memcpy(destination, source, size);
        if (destination)
            to.unmap();
        if (source)
            from.unmap();
        if (!destination) {
            m_logger->error("Video picture not uploaded: its staging buffers cannot be mapped");
            return;
        }
        m_pictureSlot = frameIndex;
    }
    m_texture->recordUpload(recorder, m_stagingBuffers[frameIndex].handle(), FrameQueue::Entry{});
    m_textureStale = false;
}

bool VideoRenderer::placePicture(CommandRecorder &recorder, uint32_t frameIndex, Extent2D extent, bool flipped,
                                 const Handle<Texture_t> &target)
{
    if (!m_pictureSlot)
        return false;
    Buffer &picture = m_stagingBuffers[*m_pictureSlot];
    const auto *texels = static_cast<const uint8_t *>(picture.map());
    bool placed = false;
    if (texels) {
        const Private::VideoFrameFormat &format = m_texture->format();
        const PushConstants constants = pictureConstants(extent, flipped);
        placed = Private::recordPlacedPicture(recorder, *m_device, m_layerBuffers[frameIndex], m_layerSizes[frameIndex],
                                              extent,
                                              { .texels = texels,
                                                .width = format.width,
                                                .height = format.height,
                                                .rowBytes = std::size_t(format.width) * 4 },
                                              { .scale = constants.fitScale * constants.zoom,
                                                .translation = constants.translation,
                                                .sideBySide = sideBySide.get(),
                                                .topBottom = topBottom.get(),
                                                .flipped = flipped },
                                              nullptr, target);
        picture.unmap();
    }
    if (!placed) {
        m_logger->error("Video picture drawn: its buffers cannot be mapped");
        return false;
    }
    ++m_statistics.placedPictures;
    return true;
}

glm::vec2 VideoRenderer::eyePart() const
{
    const Private::VideoFrameFormat &format = m_texture->format();
    return { static_cast<float>(format.width) * (sideBySide.get() ? 0.5f : 1.0f),
             static_cast<float>(format.height) * (topBottom.get() ? 0.5f : 1.0f) };
}

glm::vec2 VideoRenderer::exposure() const
{
    return { std::exp2(evGain.get()) * 2.0f * contrast.get(), 0.5f - contrast.get() };
}

VideoRenderer::PushConstants VideoRenderer::pictureConstants(Extent2D extent, bool flipped) const
{
    const Private::VideoFrameFormat &format = m_texture->format();
    const float contentWidth = static_cast<float>(format.width) * (sideBySide.get() && !stretch.get() ? 0.5f : 1.0f);
    const float contentHeight = static_cast<float>(format.height) * (topBottom.get() ? 0.5f : 1.0f);
    PushConstants constants;
    constants.fitScale = computeFitScale(static_cast<float>(extent.width), static_cast<float>(extent.height),
                                         contentWidth, contentHeight, stretch.get());
    constants.flipped = flipped ? 1 : 0;
    constants.layoutFlags = (sideBySide.get() ? sideBySideFlag : 0) | (topBottom.get() ? topBottomFlag : 0);
    constants.translation = imageTranslation.get();
    constants.zoom = imageZoom.get();
    const glm::vec2 controls = exposure();
    constants.exposureScale = controls[0];
    constants.exposureOffset = controls[1];
    return constants;
}

bool VideoRenderer::coversTarget(Extent2D extent) const
{
    const PushConstants constants = pictureConstants(extent, false);
    const glm::vec2 half = constants.fitScale * constants.zoom;
    // Every pixel centre, the last one half a pixel inside the edge, lies within the picture.
    const glm::vec2 reach = half - glm::abs(constants.translation);
    return reach.x >= 1.0f - 0.5f / static_cast<float>(extent.width)
            && reach.y >= 1.0f - 0.5f / static_cast<float>(extent.height);
}

void VideoRenderer::seekAt(double seconds)
{
    if (!m_decoder || !isDecoding.get())
        return;
    const double length = m_decoder->duration();
    const double target = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, std::max(length, 0.0));
    if (!m_decoder->seek(target))
        return;
    m_pacing.requestSeek();
    m_decoder->setPlaybackPosition(-1.0);
    m_pendingSeek = target;
    m_statistics.droppedFrames += m_decoder->takeLateDroppedFrames();
    // The end is reported with the counts from here: they add up to the frames from the one sought
    // to the last, which the frames skipped by the seek are not among.
    m_endReported = false;
    m_statisticsAtStart = m_statistics;
    m_largestLatenessSinceStart = 0.0;
}

void VideoRenderer::seekForward(double seconds)
{
    // Steps asked for before the last one has shown its frame add up.
    seekAt(m_pendingSeek.value_or(m_shownSeconds) + seconds);
}

void VideoRenderer::seekBackward(double seconds)
{
    seekAt(m_pendingSeek.value_or(m_shownSeconds) - seconds);
}

void VideoRenderer::resumeAfterEnd()
{
    if (hasEnded())
        seekAt(0.0);
}

bool VideoRenderer::hasEnded() const
{
    if (!isDecoding.get() || !m_decoder || m_pendingSeek || !m_decoder->hasReachedEnd())
        return false;
    const FrameQueue *queue = m_decoder->frameQueue();
    return !queue || queue->size() == 0;
}

std::string VideoRenderer::failure() const
{
    // The worker may have stopped after the last frame took its reason: hasEnded says so at once.
    if (m_failure.empty() && m_decoder && (m_decoder->hasReachedEnd() || !m_decoder->isRunning()))
        return m_decoder->failure();
    return m_failure;
}

double VideoRenderer::currentTimestamp() const
{
    return m_shownSeconds;
}

double VideoRenderer::decodedTimestamp() const
{
    return m_decoder ? m_decoder->currentTimestamp() : 0.0;
}

double VideoRenderer::duration() const
{
    return m_decoder ? m_decoder->duration() : 0.0;
}

bool VideoRenderer::hasRunningDecoder() const
{
    return m_decoder && m_decoder->isRunning();
}

void VideoRenderer::startDecoding()
{
    // Narrow text as the file system's narrow paths take it.
    const std::string file = path.get().string();
    m_decoder = std::make_unique<VideoDecoder>();
    m_decoder->path.set(file);
    m_decoder->frameWake = frameWake;
    // Takes the current value at once: a paused renderer starts a paused decoder.
    m_decoder->paused.setUpdater(VelBindings::makeBinding(paused));
    if (!m_decoder->open()) {
        m_logger->warn("Unable to open video file");
        return;
    }
    if (!m_decoder->selectCodecs()) {
        m_logger->warn("No suitable decoder found for file");
        return;
    }
    if (!m_decoder->canDecode()) {
        m_logger->warn("Unable to decode video file");
        return;
    }
    m_pendingSeek.reset();
    m_shownSeconds = 0.0;
    m_statisticsAtStart = m_statistics;
    m_largestLatenessSinceStart = 0.0;
    m_endReported = false;
    m_decoder->start();
    isDecoding.set(true);
    m_pacing.restart();
}

void VideoRenderer::stopDecoding()
{
    isDecoding.set(false);
    if (m_decoder)
        m_decoder->stop();
}

bool VideoRenderer::convertsWithSampler() const
{
    return m_texture && m_texture->convertsWithSampler();
}

std::optional<double> VideoRenderer::millisecondsUntilDue()
{
    FrameQueue *queue = m_decoder ? m_decoder->frameQueue() : nullptr;
    if (!queue)
        return pollMilliseconds;
    // The worker decodes towards the frame sought: it wakes the host once that frame is queued.
    if (m_pacing.seekRequested() && m_decoder->isSeekPending())
        return frameWake ? std::nullopt : std::optional<double>(pollMilliseconds);
    std::lock_guard lock(queue->mutex());
    LockedQueue pacingQueue(*queue, m_statistics.droppedFrames);
    if (const std::optional<double> pts = pacingQueue.peekMilliseconds())
        return m_pacing.millisecondsUntilDue(*pts);
    // A seek that went past the last frame brings none: one frame gives it up and keeps the picture.
    if (m_pacing.seekRequested() && m_decoder->hasReachedEnd())
        return 0.0;
    if (!frameWake)
        return pollMilliseconds;
    // Asked under the queue's lock: a frame queued after it wakes the host.
    m_decoder->wakeOnNextFrame();
    return std::nullopt;
}

bool VideoRenderer::hasPicture() const
{
    return m_texture && (m_texture->hasPicture() || m_pictureSlot);
}

void VideoRenderer::releaseGpuObjects()
{
    m_texture.reset();
    m_pictureSlot.reset();
    if (m_shownFrame)
        av_frame_unref(m_shownFrame);
    m_quadBuffer = {};
    for (uint32_t slot = 0; slot < frameSlots; ++slot) {
        m_commandBuffers[slot].clear();
        m_stagingBuffers[slot] = {};
        m_stagingSizes[slot] = 0;
        m_layerBuffers[slot] = {};
        m_layerSizes[slot] = 0;
        m_uploadSemaphores[slot] = {};
        m_renderSemaphores[slot] = {};
    }
    m_queue = {};
    m_device = nullptr;
}

} // namespace tav::brisel
