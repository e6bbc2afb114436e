#include "video_decoder.h"

#include "ffmpeg_log.h"
#include "video_decoder_internal.h"

#include <VelUtils/logger.h>

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

// FFmpeg's headers need the C99 integer macros first.
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <mutex>
#include <set>
#include <cstdint>


namespace tav::brisel {

namespace Private {

void FormatContextDeleter::operator()(AVFormatContext *context) const noexcept
{
    avformat_close_input(&context);
}
void CodecContextDeleter::operator()(AVCodecContext *context) const noexcept
{
    avcodec_free_context(&context);
}
void FrameDeleter::operator()(AVFrame *frame) const noexcept
{
    av_frame_free(&frame);
}
void PacketDeleter::operator()(AVPacket *packet) const noexcept
{
    av_packet_free(&packet);
}
void ScalerDeleter::operator()(SwsContext *scaler) const noexcept
{
    sws_freeContext(scaler);
}

namespace {

// FFmpeg's log, passed on to the program's, also tells a decoder that its codec found errors in the
// data: the codec context's opaque value, which its frame threads' copies share, names the decoder's
// flag. Only flags registered here are written: another user of FFmpeg may keep something else there.
std::mutex codecErrorFlagsMutex;
std::set<std::atomic<bool> *> codecErrorFlags;

void logCodecErrors(void *logging, int level, const char *format, va_list arguments)
{
    if (logging && level <= AV_LOG_ERROR && *static_cast<const AVClass **>(logging) == avcodec_get_class()) {
        auto *flag = static_cast<std::atomic<bool> *>(static_cast<AVCodecContext *>(logging)->opaque);
        std::lock_guard lock(codecErrorFlagsMutex);
        if (codecErrorFlags.contains(flag))
            flag->store(true);
    }
    logFfmpegMessage(logging, level, format, arguments);
}

} // namespace

void routeFfmpegLog()
{
    static std::once_flag hook;
    std::call_once(hook, [] { av_log_set_callback(logCodecErrors); });
}

void watchCodecErrors(AVCodecContext &context, std::atomic<bool> &flag)
{
    routeFfmpegLog();
    {
        std::lock_guard lock(codecErrorFlagsMutex);
        codecErrorFlags.insert(&flag);
    }
    flag = false;
    context.opaque = &flag;
}

void unwatchCodecErrors(std::atomic<bool> &flag)
{
    std::lock_guard lock(codecErrorFlagsMutex);
    codecErrorFlags.erase(&flag);
}

unsigned decoderThreadCount()
{
    // av_cpu_count counts the cores this process may run on, not the machine's.
    return std::min(static_cast<unsigned>(std::max(av_cpu_count(), 1)), maximumDecoderThreads);
}

} // namespace Private

namespace {

// The pixel format of hardware frames, chosen by canDecode for the codec's format callback. FFmpeg
// gives the callback no way back to its decoder, so this is one value for the whole process.
std::atomic<int> hwPixelFormat = AV_PIX_FMT_NONE;

// decodePacket's answer when the hardware decoder refused a packet that software may still decode.
constexpr int hardwareDecodingFailed = -999;

// Hardware device types, best first.
constexpr AVHWDeviceType hardwareDeviceTypes[] = { AV_HWDEVICE_TYPE_CUDA, AV_HWDEVICE_TYPE_VAAPI,
                                                   AV_HWDEVICE_TYPE_QSV };

using Private::errorText;

bool checkHardwareSupport(AVHWDeviceType type)
{
    const char *name = av_hwdevice_get_type_name(type);
    for (AVHWDeviceType listed = av_hwdevice_iterate_types(AV_HWDEVICE_TYPE_NONE); listed != AV_HWDEVICE_TYPE_NONE;
         listed = av_hwdevice_iterate_types(listed)) {
        if (listed != type)
            continue;
        AVBufferRef *device = nullptr;
        const FfmpegProbe probe;
        if (av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) == 0) {
            av_buffer_unref(&device);
            spdlog::info("{} Video Decoder available", name);
            return true;
        }
        spdlog::debug("{} listed but failed to initialize", name);
        return false;
    }
    spdlog::debug("{} Video Decoder is not available", name);
    return false;
}

} // namespace

// The codec's get_format callback for hardware decoding: the hardware format canDecode chose.
AVPixelFormat getHwFormat(AVCodecContext *, const AVPixelFormat *formats)
{
    for (const AVPixelFormat *format = formats; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == hwPixelFormat)
            return *format;
    }
    spdlog::warn("Failed to get HW surface format.");
    return AV_PIX_FMT_NONE;
}

VideoDecoder::VideoDecoder()
    : m_logger(VelUtils::Logger::logger("video_decoder", spdlog::level::debug))
{
    // Before the first open: the hardware probe's messages go through it too.
    Private::routeFfmpegLog();
    paused.valueChanged.connect([this](const bool &value) {
        {
            std::lock_guard lock(m_seekMutex);
            m_pausedForWorker = value;
        }
        m_controlChanged.notify_all();
    });
}

VideoDecoder::~VideoDecoder()
{
    stop();
    close();
    Private::unwatchCodecErrors(m_codecLoggedError);
}

bool VideoDecoder::open()
{
    close();
    const std::string &file = path.get();
    m_logger->info("Opening video file: {}", file);
    if (file.empty()) {
        m_logger->error("Media file path is empty or null");
        return false;
    }
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) != 0) {
        m_logger->error("Failed to open video file: {}", file);
        return false;
    }
    m_formatContext.reset(context);
    m_opened = true;
    m_openedPath = file;
    m_damageReported = false;
    hwPixelFormat = AV_PIX_FMT_NONE;
    if (context->nb_streams == 0) {
        m_logger->error("No streams found in file: {}", file);
        close();
        return false;
    }
    if (av_log_get_level() >= AV_LOG_DEBUG) av_dump_format(context, 0, file.c_str(), 0);
    m_logger->info("Successfully opened: format {}, duration {} us, bit_rate {}, streams: {}", context->iformat->name,
                   context->duration, context->bit_rate, context->nb_streams);
    return true;
}

bool VideoDecoder::selectCodecs()
{
    if (!m_formatContext)
        return false;
    for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
        const AVStream *stream = m_formatContext->streams[i];
        AVCodecParameters *parameters = stream->codecpar;
        m_logger->debug("AVStream->time_base before open codec {}/{}", stream->time_base.num, stream->time_base.den);
        m_logger->debug("AVStream->r_frame_rate before open codec {}/{}", stream->r_frame_rate.num,
                       stream->r_frame_rate.den);
        m_logger->debug("AVStream->start_time {}", stream->start_time);
        m_logger->debug("AVStream->duration {}", stream->duration);
        const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec)
            continue;
        m_logger->debug("Codec {} ID {} bit_rate {}", codec->name, static_cast<int>(codec->id), parameters->bit_rate);
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (m_videoStreamIndex < 0) {
                m_videoStreamIndex = static_cast<int>(i);
                m_codec = codec;
                m_codecParameters = parameters;
            }
            m_logger->debug("Video Codec: resolution {} x {}", parameters->width, parameters->height);
        } else if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) {
            m_logger->debug("Audio Codec: {} channels, sample rate {}", parameters->ch_layout.nb_channels,
                           parameters->sample_rate);
        }
    }
    m_duration = m_codec ? streamDuration() : 0.0;
    return m_codec != nullptr;
}

bool VideoDecoder::canDecode()
{
    m_hardwareDecoding = false;
    if (!m_codec)
        return false;
    // A format the conversion cannot read would give no frame at all; refuse it now. The stream
    // may not tell its format before decoding (none), then the first frame decides.
    const int streamFormat = m_codecParameters->format;
    if (streamFormat != AV_PIX_FMT_NONE && !Private::isQueuedAsItComes(streamFormat)
        && !sws_isSupportedInput(static_cast<AVPixelFormat>(streamFormat))) {
        m_logger->error("Unsupported pixel format {}", Private::pixelFormatName(streamFormat));
        return false;
    }

    AVHWDeviceType deviceType = AV_HWDEVICE_TYPE_NONE;
    for (const AVHWDeviceType type : hardwareDeviceTypes) {
        if (checkHardwareSupport(type)) {
            deviceType = type;
            break;
        }
    }
    if (deviceType == AV_HWDEVICE_TYPE_NONE) {
        m_logger->debug("No suitable hardware decoding found");
        m_logger->info("No hardware decoding available - using software decoding");
    } else {
        const char *typeName = av_hwdevice_get_type_name(deviceType);
        bool supported = false;
        for (int i = 0;; ++i) {
            const AVCodecHWConfig *config = avcodec_get_hw_config(m_codec, i);
            if (!config) {
                m_logger->debug("Decoder {} does not support device type {}.", m_codec->name, typeName);
                break;
            }
            if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) && config->device_type == deviceType) {
                hwPixelFormat = config->pix_fmt;
                m_logger->debug("HW Pixel Format {} for device type {}", static_cast<int>(config->pix_fmt), typeName);
                supported = true;
                break;
            }
        }
        m_logger->debug("Decoder HW support: {}", supported);
        if (supported && tryInitializeHardwareDecoding(deviceType)) {
            m_hardwareDecoding = true;
            m_logger->info("Successfully initialized hardware decoding with {}", typeName);
            return true;
        }
        if (supported) {
            m_logger->warn("Hardware decoding initialization failed - falling back to software decoding");
            hwPixelFormat = AV_PIX_FMT_NONE;
        }
    }

    if (!tryInitializeSoftwareDecoding()) {
        m_logger->warn("Software decoding initialization failed");
        return false;
    }
    m_hardwareDecoding = false;
    m_logger->info("Using software decoding");
    return true;
}

bool VideoDecoder::tryInitializeHardwareDecoding(int deviceType)
{
    if (!initializeCommonCodecSetup())
        return false;
    m_codecContext->get_format = getHwFormat;
    AVBufferRef *device = nullptr;
    if (av_hwdevice_ctx_create(&device, static_cast<AVHWDeviceType>(deviceType), nullptr, nullptr, 0) < 0) {
        m_logger->warn("Failed to create specified HW device.");
        return false;
    }
    m_codecContext->hw_device_ctx = av_buffer_ref(device);
    av_buffer_unref(&device);
    if (avcodec_open2(m_codecContext.get(), m_codec, nullptr) < 0) {
        m_logger->warn("failed to open codec through avcodec_open2");
        return false;
    }
    return allocateFrames(true);
}

bool VideoDecoder::tryInitializeSoftwareDecoding()
{
    if (!initializeCommonCodecSetup())
        return false;
    if (avcodec_open2(m_codecContext.get(), m_codec, nullptr) < 0) {
        m_logger->warn("failed to open codec through avcodec_open2");
        return false;
    }
    return allocateFrames(false);
}

bool VideoDecoder::initializeCommonCodecSetup()
{
    m_codecContext.reset(avcodec_alloc_context3(m_codec));
    if (!m_codecContext) {
        m_logger->warn("failed to allocated memory for AVCodecContext");
        return false;
    }
    Private::watchCodecErrors(*m_codecContext, m_codecLoggedError);
    if (avcodec_parameters_to_context(m_codecContext.get(), m_codecParameters) < 0) {
        m_logger->warn("failed to copy codec params to codec context");
        return false;
    }
    const bool frameThreads = m_codec->capabilities & AV_CODEC_CAP_FRAME_THREADS;
    const bool sliceThreads = m_codec->capabilities & AV_CODEC_CAP_SLICE_THREADS;
    m_logger->debug("Codec supports Multithreading Multi Frame MT {} Slice Mt {}", frameThreads, sliceThreads);
    if (frameThreads || sliceThreads) {
        // Frame threads: the usual H.264 stream has one slice per picture, which slice threading
        // would decode on one thread.
        m_codecContext->thread_count = static_cast<int>(Private::decoderThreadCount());
        m_codecContext->thread_type = frameThreads ? FF_THREAD_FRAME : FF_THREAD_SLICE;
    }
    m_logger->debug("Video Frame Width {} Height {} Format {}", m_codecParameters->width, m_codecParameters->height,
                   m_codecParameters->format);
    return true;
}

bool VideoDecoder::allocateFrames(bool withTransferFrame)
{
    m_frame.reset(av_frame_alloc());
    if (!m_frame) {
        m_logger->warn("failed to allocate memory for AVFrame");
        return false;
    }
    if (withTransferFrame) {
        m_transferFrame.reset(av_frame_alloc());
        if (!m_transferFrame) {
            m_logger->warn("failed to allocate memory for transfer AVFrame");
            return false;
        }
    }
    // A packet the hardware failed on is decoded again by the software decoder set up here: the
    // packet outlives the switch.
    if (!m_packet)
        m_packet.reset(av_packet_alloc());
    if (!m_packet) {
        m_logger->warn("failed to allocate memory for AVPacket");
        return false;
    }
    return true;
}

void VideoDecoder::start()
{
    if (m_worker.joinable() || !m_codecContext || !avcodec_is_open(m_codecContext.get()) || !m_frame || !m_packet)
        return;
    m_frameQueue = std::make_unique<FrameQueue>();
    m_running = true;
    {
        // The first frame is decoded even while paused, as the first frame after a seek is.
        std::lock_guard lock(m_seekMutex);
        m_seekPending = true;
        m_atEnd = false;
        m_failure.clear();
    }
    m_worker = std::thread([this] { decodeFrames(); });
}

void VideoDecoder::stop()
{
    m_running = false;
    if (m_frameQueue)
        m_frameQueue->abort();
    {
        // Taken so that a worker between its check of the pause and its wait cannot miss the end.
        std::lock_guard lock(m_seekMutex);
    }
    m_controlChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    m_frameQueue.reset();
}

void VideoDecoder::close()
{
    // The worker reads the format context: it ends first.
    stop();
    if (m_opened)
        m_logger->debug("Close");
    m_codecParameters = nullptr;
    m_codec = nullptr;
    m_videoStreamIndex = -1;
    m_duration = 0.0;
    m_formatContext.reset();
    m_opened = false;
}

bool VideoDecoder::seek(double seconds)
{
    return requestSeek(seconds);
}

bool VideoDecoder::seekRelative(double offset)
{
    double target;
    {
        // A step asked for while a seek is on its way goes on from where that one goes.
        std::lock_guard lock(m_seekMutex);
        target = (m_seekPending ? m_seekTarget : m_currentPts) + offset;
    }
    return requestSeek(target);
}

bool VideoDecoder::requestSeek(double target)
{
    if (!m_opened || m_videoStreamIndex < 0 || !m_frameQueue)
        return false;
    const double length = duration();
    {
        std::lock_guard lock(m_seekMutex);
        // Under the lock the worker decides to end in: a request either reaches it or is refused.
        if (!m_running)
            return false;
        if (!(target > 0.0)) // negative, and not a number
            target = 0.0;
        if (target > length)
            target = length;
        m_seekRequested = true;
        m_seekTarget = target;
        m_seekPending = true;
        m_atEnd = false;
        m_frameQueue->clear();
    }
    m_controlChanged.notify_all();
    return true;
}

bool VideoDecoder::waitForSeek(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_seekMutex);
    return m_controlChanged.wait_for(lock, limit, [this] { return !m_seekPending || !m_running || m_atEnd; });
}

std::string VideoDecoder::failure() const
{
    std::lock_guard lock(m_seekMutex);
    return m_failure;
}

std::optional<std::string> VideoDecoder::fileProblem(const std::filesystem::path &file)
{
    // The check may be the first thing in the process to open a file with FFmpeg: what it says of a
    // broken one goes through the program's log, not FFmpeg's own onto standard error.
    Private::routeFfmpegLog();
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return "The file does not exist or is not a regular file.";
    if (std::filesystem::file_size(file, error) == 0)
        return "The file is empty.";
    AVFormatContext *opened = nullptr;
    if (const int result = avformat_open_input(&opened, file.string().c_str(), nullptr, nullptr); result != 0)
        return "It is not a video file that can be read (" + errorText(result) + ").";
    const std::unique_ptr<AVFormatContext, Private::FormatContextDeleter> context(opened);
    if (const int result = avformat_find_stream_info(context.get(), nullptr); result < 0)
        return "Its streams cannot be read (" + errorText(result) + ").";
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND)
        return "It holds no video stream.";
    if (stream < 0 || !codec)
        return "There is no decoder for its video stream.";
    return std::nullopt;
}

double VideoDecoder::streamDuration() const
{
    if (m_formatContext->duration != AV_NOPTS_VALUE)
        return static_cast<double>(m_formatContext->duration) / AV_TIME_BASE;
    const AVStream *stream = m_formatContext->streams[m_videoStreamIndex];
    if (stream->duration != AV_NOPTS_VALUE)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    return 0.0;
}

double VideoDecoder::currentTimestamp() const
{
    std::lock_guard lock(m_seekMutex);
    return m_currentPts;
}

void VideoDecoder::decodeFrames()
{
    m_logger->info("Decoding thread started");
    AVPacket *packet = m_packet.get();
    while (m_running) {
        {
            std::unique_lock lock(m_seekMutex);
            // Paused, the worker waits before its next read, unless a seek still waits for its
            // first frame: that one is decoded while paused too.
            m_controlChanged.wait(lock, [this] {
                return !m_pausedForWorker || m_seekRequested || m_seekPending || !m_running;
            });
            if (!m_running)
                break;
            if (m_seekRequested)
                seekOnWorker(lock);
        }
        const int result = av_read_frame(m_formatContext.get(), packet);
        if (result == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            continue;
        }
        if (result < 0) {
            if (result != AVERROR_EOF)
                m_logger->error("av_read_frame error {} (0x{:08X}): {} in video file {}", result,
                                static_cast<uint32_t>(result), errorText(result), m_openedPath);
            // The decoder still holds the last pictures (frame threads keep several): drain it.
            decodePacket(nullptr);
            countFramesNotDecoded();
            // A seek past the last frame shows the last one.
            if (m_dropBefore >= 0.0 && m_lastDropped && m_lastDropped->format >= 0) {
                m_dropBefore = -1.0;
                queueFrameAndCopy(*m_lastDropped, m_lastDroppedPts);
            }
            if (result == AVERROR_EOF)
                m_logger->info("Read video file {} to its end", m_openedPath);
            endWorker(result, 0);
            if (!waitAtEnd())
                break;
            continue;
        }
        if (packet->stream_index != m_videoStreamIndex) {
            av_packet_unref(packet);
            continue;
        }
        const bool skipped = skipWhileBehind(*packet);
        noteVideoPacket(*packet, !skipped);
        if (skipped) {
            ++m_lateDroppedFrames;
            av_packet_unref(packet);
            continue;
        }
        int status = decodePacket(packet);
        if (status == hardwareDecodingFailed) {
            m_logger->warn("Retrying packet decode after fallback to software");
            if (!fallbackToSoftwareDecoding()) {
                m_logger->warn("Stopping decoding thread because fallback software decoding failed, ");
                av_packet_unref(packet);
                break;
            }
            status = decodePacket(packet);
        }
        av_packet_unref(packet);
        if (status < 0) {
            endWorker(0, status);
            if (!waitAtEnd())
                break;
        }
    }
    m_logger->debug("Decoding thread finished");
    {
        std::lock_guard lock(m_seekMutex);
        m_running = false;
        m_seekPending = false;
    }
    m_controlChanged.notify_all();
    if (frameWake)
        frameWake();
}

bool VideoDecoder::waitAtEnd()
{
    std::unique_lock lock(m_seekMutex);
    // A seek asked for while the last pictures were drained is performed, not lost.
    if (!m_seekRequested) {
        m_atEnd = true;
        // No frame comes for a seek performed at the end of the file.
        m_seekPending = false;
        m_controlChanged.notify_all();
        if (frameWake) {
            lock.unlock();
            frameWake();
            lock.lock();
        }
        m_controlChanged.wait(lock, [this] { return m_seekRequested || !m_running; });
    }
    if (!m_running)
        return false;
    m_atEnd = false;
    m_failure.clear();
    return true;
}

void VideoDecoder::endWorker(int readResult, int decodeStatus)
{
    // A file cut short reads to its end without an error: its video stream says how long it is.
    const AVStream *stream = m_formatContext->streams[m_videoStreamIndex];
    double length = duration();
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        length = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    // The last frame starts one frame before the end; a few frames more allow for rounding.
    const double shortfallTolerance = 3.0 * frameSeconds() + 0.05;
    std::string failure;
    if (decodeStatus < 0)
        failure = fmt::format("Its picture data cannot be decoded after {:.1f} s ({}).", m_lastQueuedPts,
                              errorText(decodeStatus));
    else if (readResult != AVERROR_EOF)
        failure = fmt::format("Reading it failed after {:.1f} s ({}).", m_lastQueuedPts, errorText(readResult));
    // How far the data goes, not the last frame queued: frames dropped as late near the end, or
    // not decoded at all, would leave that short of a whole file.
    else if (const double dataEnd = std::max(m_lastReadPts, m_lastQueuedPts); dataEnd < length - shortfallTolerance)
        failure = fmt::format("Its data ends after {:.1f} s of its {:.1f} s: the file is cut short or damaged.",
                              dataEnd, length);
    if (failure.empty())
        return;
    m_logger->error("Video file {} stops early: {}", m_openedPath, failure);
    std::lock_guard lock(m_seekMutex);
    m_failure = failure;
}

double VideoDecoder::frameSeconds() const
{
    const AVStream *stream = m_formatContext->streams[m_videoStreamIndex];
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? 1.0 / av_q2d(rate) : 0.0;
}

bool VideoDecoder::dropBeforeSeekTarget(const AVFrame &frame, double pts)
{
    if (m_dropBefore < 0.0)
        return false;
    // The frame shown at the target is the one nearest to it: a frame is dropped when the next one
    // is nearer.
    if (pts + 0.5 * frameSeconds() >= m_dropBefore) {
        m_dropBefore = -1.0;
        if (m_lastDropped)
            av_frame_unref(m_lastDropped.get());
        return false;
    }
    if (!m_lastDropped)
        m_lastDropped.reset(av_frame_alloc());
    if (m_lastDropped) {
        av_frame_unref(m_lastDropped.get());
        if (av_frame_ref(m_lastDropped.get(), &frame) < 0)
            av_frame_unref(m_lastDropped.get());
        m_lastDroppedPts = pts;
    }
    return true;
}

void VideoDecoder::noteVideoPacket(const AVPacket &packet, bool decoded)
{
    const int64_t timestamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (timestamp != AV_NOPTS_VALUE)
        m_lastReadPts = std::max(m_lastReadPts,
                                 static_cast<double>(timestamp) * av_q2d(m_formatContext->streams[m_videoStreamIndex]->time_base));
    if (decoded && packet.size > 0)
        ++m_framesSent;
}

void VideoDecoder::countFramesNotDecoded()
{
    // Behind the playback position the codec skips the pictures no other one refers to; a damaged
    // picture may give none either. Drained, the codec holds nothing more.
    if (m_framesSent > m_framesReceived)
        m_lateDroppedFrames += m_framesSent - m_framesReceived;
    m_framesSent = 0;
    m_framesReceived = 0;
}

void VideoDecoder::setPlaybackPosition(double seconds, bool advancing)
{
    std::lock_guard lock(m_positionMutex);
    m_playbackPosition = seconds;
    m_positionAdvancesFrom.reset();
    if (advancing)
        m_positionAdvancesFrom = std::chrono::steady_clock::now();
}

double VideoDecoder::playbackPosition() const
{
    std::lock_guard lock(m_positionMutex);
    if (m_playbackPosition < 0.0 || !m_positionAdvancesFrom)
        return m_playbackPosition;
    return m_playbackPosition
            + std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_positionAdvancesFrom).count();
}

bool VideoDecoder::dropAsLate(double pts)
{
    const double position = playbackPosition();
    // The first frame after a seek or a start is never late: the playback restarts from it.
    if (position < 0.0 || m_seekPending || pts >= position - lateDropSeconds)
        return false;
    if (m_lastQueuedAfterLate < 0.0 || pts > m_lastQueuedAfterLate + longestLateGapSeconds
        || pts < m_lastQueuedAfterLate) {
        // Late frame after late frame: one is shown now and then, so that the picture moves on.
        m_lastQueuedAfterLate = pts;
        return false;
    }
    ++m_lateDroppedFrames;
    return true;
}

bool VideoDecoder::skipWhileBehind(const AVPacket &packet)
{
    const bool key = packet.flags & AV_PKT_FLAG_KEY;
    if (m_skipToKeyFrame != AV_NOPTS_VALUE) {
        // The key frame's presentation time is at least its index time, whichever of its two
        // times the container's index holds; an earlier key frame's is less.
        const int64_t latest = std::max(packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts, packet.dts);
        if (!key || latest == AV_NOPTS_VALUE || latest < m_skipToKeyFrame)
            return true;
        m_skipToKeyFrame = AV_NOPTS_VALUE;
        m_skipLeadingBefore = packet.pts;
        return false;
    }
    if (m_skipLeadingBefore != AV_NOPTS_VALUE) {
        // Right after a key frame that does not start anew (an open group of pictures), pictures
        // shown before it may refer to the pictures skipped: they are not decoded either.
        if (packet.pts != AV_NOPTS_VALUE && packet.pts < m_skipLeadingBefore)
            return true;
        m_skipLeadingBefore = AV_NOPTS_VALUE;
        return false;
    }
    const int64_t timestamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    // After a seek the frames up to its target are decoded all the same: it shows the one nearest.
    if (m_seekPending || m_dropBefore >= 0.0 || timestamp == AV_NOPTS_VALUE)
        return false;
    const double position = playbackPosition();
    AVStream *stream = m_formatContext->streams[m_videoStreamIndex];
    const double packetPts = static_cast<double>(timestamp) * av_q2d(stream->time_base);
    // A worker only a little behind catches up by dropping a few frames: a skip would drop more.
    if (position < 0.0 || packetPts >= position - longestLateGapSeconds)
        return false;
    const int64_t target = av_rescale_q(static_cast<int64_t>(position * AV_TIME_BASE), AVRational{ 1, AV_TIME_BASE },
                                        stream->time_base);
    // The first key frame at or after the position, as the file's index knows it.
    const int index = av_index_search_timestamp(stream, target, 0);
    const AVIndexEntry *entry = index >= 0 ? avformat_index_get_entry(stream, index) : nullptr;
    if (!entry)
        return false;
    const double keyPts = static_cast<double>(entry->timestamp) * av_q2d(stream->time_base);
    // Further on, the picture would stand still too long while the playback waits for it.
    if (keyPts <= packetPts || keyPts > position + skipAheadSeconds)
        return false;
    m_logger->debug("Behind the playback at {:.3f} s by {:.3f} s: decoding on from the key frame at {:.3f} s", position,
                    position - packetPts, keyPts);
    m_skipToKeyFrame = entry->timestamp;
    // The pictures still in the codec are late too: given up unconverted, as at a seek. They count
    // among the frames sent and never decoded at the end of the file.
    avcodec_flush_buffers(m_codecContext.get());
    return skipWhileBehind(packet);
}

void VideoDecoder::queueFrameAndCopy(const AVFrame &source, double pts)
{
    if (AVFrame *copy = copyForQueue(source))
        queueFrame(copy, pts);
}

void VideoDecoder::seekOnWorker(std::unique_lock<std::mutex> &lock)
{
    const double target = m_seekTarget;
    m_seekPending = true;
    m_seekRequested = false;
    // The file is read without the lock, which the caller's thread takes to ask for seeks: a seek
    // in a large file can take long. A seek asked for meanwhile is performed next.
    lock.unlock();
    const AVStream *stream = m_formatContext->streams[m_videoStreamIndex];
    const int64_t timestamp = av_rescale_q(static_cast<int64_t>(target * AV_TIME_BASE), AVRational{ 1, AV_TIME_BASE },
                                           stream->time_base);
    // The key frame at or before the target; the frames from there to the target are decoded and
    // dropped (dropBeforeSeekTarget).
    int result = av_seek_frame(m_formatContext.get(), m_videoStreamIndex, timestamp, AVSEEK_FLAG_BACKWARD);
    if (result < 0) {
        // No key frame before the target (the file's first frame is later): the first one after it.
        result = av_seek_frame(m_formatContext.get(), m_videoStreamIndex, timestamp, 0);
    }
    m_logger->debug("Seeking to {} s (stream timestamp {}): {}", target, timestamp, result);
    if (result < 0)
        m_logger->error("av_seek_frame error {}: {}", result, errorText(result));
    m_dropBefore = target;
    if (m_lastDropped)
        av_frame_unref(m_lastDropped.get());
    m_lastQueuedAfterLate = -1.0;
    // The frames from before the seek, read or in the codec, are not the ones the playback reaches.
    m_lastReadPts = -1.0;
    m_framesSent = 0;
    m_framesReceived = 0;
    m_skipToKeyFrame = AV_NOPTS_VALUE;
    m_skipLeadingBefore = AV_NOPTS_VALUE;
    avcodec_flush_buffers(m_codecContext.get());
    m_frameQueue->clear();
    lock.lock();
}

int VideoDecoder::decodePacket(AVPacket *packet)
{
    AVCodecContext *context = m_codecContext.get();
    AVFrame *frame = m_frame.get();
    // Behind the playback position, the pictures that no other picture refers to are not even
    // decoded: they would be dropped as late.
    const double position = playbackPosition();
    const bool behind = position >= 0.0 && !m_seekPending && m_lastDecodedPts < position - lateDropSeconds;
    context->skip_frame = behind ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    int result = m_failNextSend.exchange(false) ? AVERROR(EIO) : avcodec_send_packet(context, packet);
    if (result < 0) {
        m_logger->warn("Error while sending a packet to the decoder: {}", errorText(result));
        if (m_hardwareDecoding) {
            m_logger->warn("Hardware decoding failed (error {}), attempting fallback to software decoding", result);
            return hardwareDecodingFailed;
        }
        return result;
    }
    while (true) {
        result = avcodec_receive_frame(context, frame);
        if (result == AVERROR(EAGAIN))
            return 0;
        if (result == AVERROR_EOF)
            return result;
        if (result < 0) {
            m_logger->warn("Error while receiving a frame from the decoder: {}", errorText(result));
            return result;
        }
        const bool damaged =
                frame->decode_error_flags != 0 || (!m_hardwareDecoding && m_codecLoggedError.exchange(false));
        if (damaged && !m_damageReported) {
            // The decoder mends what it can and goes on; without this line a damaged file would
            // only show as garbled pictures, and the decoder's own messages do not name the file.
            m_damageReported = true;
            m_logger->error("Video file {} has damaged picture data; its pictures are shown as the decoder could "
                            "mend them",
                            m_openedPath);
        }
        ++m_framesReceived;
        const AVFrame *source = frame;
        if (m_hardwareDecoding && frame->format == hwPixelFormat) {
            AVFrame *transfer = m_transferFrame.get();
            av_frame_unref(transfer);
            result = av_hwframe_transfer_data(transfer, frame, 0);
            if (result < 0) {
                m_logger->warn("Error transferring from GPU to system memory");
                av_frame_unref(frame);
                return result;
            }
            av_frame_copy_props(transfer, frame);
            transfer->format = reinterpret_cast<const AVHWFramesContext *>(frame->hw_frames_ctx->data)->sw_format;
            transfer->pts = frame->pts;
            source = transfer;
        }
        int64_t timestamp = source->pts != AV_NOPTS_VALUE ? source->pts : source->best_effort_timestamp;
        const double pts = timestamp != AV_NOPTS_VALUE
                ? static_cast<double>(timestamp) * av_q2d(m_formatContext->streams[m_videoStreamIndex]->time_base)
                : m_lastQueuedPts;
        m_lastDecodedPts = pts;
        if (dropBeforeSeekTarget(*source, pts) || dropAsLate(pts)) {
            av_frame_unref(frame);
            continue;
        }
        AVFrame *copy = copyForQueue(*source);
        av_frame_unref(frame);
        if (copy)
            queueFrame(copy, pts);
        else
            ++m_lateDroppedFrames;
        if (!m_running)
            return 0;
    }
}

void VideoDecoder::queueFrame(AVFrame *copy, double pts)
{
    FrameQueue::Entry entry;
    entry.frame = copy;
    entry.pts = pts;
    // Sizes from the copy's own rows: the decoder's frame may pad its rows differently.
    const ptrdiff_t lineSizes[4] = { copy->linesize[0], copy->linesize[1], copy->linesize[2], copy->linesize[3] };
    size_t planeSizes[4] = {};
    av_image_fill_plane_sizes(planeSizes, static_cast<AVPixelFormat>(copy->format), copy->height, lineSizes);
    std::copy(std::begin(planeSizes), std::end(planeSizes), entry.planeSize.begin());
    if (!m_frameQueue->push(entry))
        return;
    m_lastQueuedPts = pts;
    bool seekDone = false;
    {
        std::lock_guard lock(m_seekMutex);
        m_currentPts = pts;
        // The frame was decoded after the performed seek; a seek asked for meanwhile still waits.
        if (m_seekPending && !m_seekRequested) {
            m_seekPending = false;
            seekDone = true;
        }
    }
    if (seekDone)
        m_controlChanged.notify_all();
    // After the push: a caller that found the queue empty under its lock asked before it, and is
    // woken once.
    const bool wanted = m_wakeOnNextFrame.exchange(false);
    if ((wanted || seekDone) && frameWake)
        frameWake();
}

bool VideoDecoder::fallbackToSoftwareDecoding()
{
    m_logger->warn("Hardware decoding failed during runtime - falling back to software decoding");
    m_codecContext.reset();
    m_frame.reset();
    m_transferFrame.reset();
    m_hardwareDecoding = false;
    hwPixelFormat = AV_PIX_FMT_NONE;
    if (!tryInitializeSoftwareDecoding()) {
        m_logger->warn("Fallback to software decoding failed");
        return false;
    }
    m_logger->warn("Successfully switched to software decoding");
    return true;
}

} // namespace tav::brisel
