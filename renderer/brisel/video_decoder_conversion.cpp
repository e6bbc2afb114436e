// Frames on their way to the frame queue: shared as they come when they are in the queued format,
// else converted to it.
#include "video_decoder.h"

#include "video_decoder_internal.h"

// FFmpeg's headers need the C99 integer macros first.
#include <cstdint>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tav::brisel {

namespace Private {

std::string errorText(int error)
{
    char text[64] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

bool isQueuedAsItComes(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_NV12;
}

const char *pixelFormatName(int format)
{
    const char *name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "unknown";
}

} // namespace Private

namespace {

// The conversion of frames to the queued format runs on the worker for every frame of a 10-bit or
// 4:2:2 video. Accurate rounding more than doubles its time (a 1080p 10-bit frame takes about 8 ms
// with it, 3.5 ms without, one core) for at most one code value of difference: at 60 frames a
// second it took half the worker's time.
constexpr int conversionFlags = SWS_BILINEAR;

// A scaler from the source's size and format to the queued ones, converting in slices on several
// threads: on one, a 1080p 10-bit frame took 3.5 ms, as much as its decoding.
SwsContext *makeScaler(const AVFrame &source, int width, int height, int format)
{
    SwsContext *scaler = sws_alloc_context();
    if (!scaler)
        return nullptr;
    av_opt_set_int(scaler, "srcw", source.width, 0);
    av_opt_set_int(scaler, "srch", source.height, 0);
    av_opt_set_int(scaler, "src_format", source.format, 0);
    av_opt_set_int(scaler, "dstw", width, 0);
    av_opt_set_int(scaler, "dsth", height, 0);
    av_opt_set_int(scaler, "dst_format", format, 0);
    av_opt_set_int(scaler, "sws_flags", conversionFlags, 0);
    av_opt_set_int(scaler, "threads", Private::decoderThreadCount(), 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

} // namespace

AVFrame *VideoDecoder::copyForQueue(const AVFrame &source)
{
    if (m_queuedFormat == AV_PIX_FMT_NONE) {
        // The renderer makes its texture once, for the first frame; every later one is made to fit.
        m_queuedFormat = Private::isQueuedAsItComes(source.format) ? source.format : AV_PIX_FMT_YUV420P;
        m_queuedWidth = source.width;
        m_queuedHeight = source.height;
    }
    if (source.format == m_queuedFormat && source.width == m_queuedWidth && source.height == m_queuedHeight) {
        // The queue shares the decoder's picture, which the decoder never writes again once handed
        // out: a copy was a second pass over each frame, 6 MB at 3840 x 1080, and a fresh allocation.
        AVFrame *shared = av_frame_alloc();
        if (!shared || av_frame_ref(shared, &source) < 0) {
            m_logger->warn("Failed to share a decoded frame with the frame queue");
            av_frame_free(&shared);
        }
        return shared;
    }
    if (!m_scaler || source.width != m_scaledWidth || source.height != m_scaledHeight
        || source.format != m_scaledFormat) {
        m_scaler.reset(makeScaler(source, m_queuedWidth, m_queuedHeight, m_queuedFormat));
        m_scaledWidth = source.width;
        m_scaledHeight = source.height;
        m_scaledFormat = source.format;
    }
    if (!m_scaler) {
        if (!m_conversionFailed)
            m_logger->error("Unsupported pixel format {}", Private::pixelFormatName(source.format));
        m_conversionFailed = true;
        return nullptr;
    }

    AVFrame *copy = av_frame_alloc();
    if (!copy) {
        m_logger->warn("failed to allocate memory for AVFrame");
        return nullptr;
    }
    copy->format = m_queuedFormat;
    copy->width = m_queuedWidth;
    copy->height = m_queuedHeight;
    copy->nb_samples = source.nb_samples;
    copy->pts = source.pts;
    const char *failure = nullptr;
    if (av_channel_layout_copy(&copy->ch_layout, &source.ch_layout) < 0)
        failure = "Failed to copy channel layout";
    else if (av_frame_get_buffer(copy, 0) < 0)
        failure = "Failed to allocate the planes of a frame copy";
    else if (av_frame_copy_props(copy, &source) < 0)
        failure = "Failed to copy frame props";
    if (failure) {
        m_logger->warn(failure);
        av_frame_free(&copy);
        return nullptr;
    }
    ++m_convertedFrames;
    if (const int result = sws_scale_frame(m_scaler.get(), copy, &source); result < 0) {
        m_logger->warn("Failed to convert a frame from pixel format {}: {}", Private::pixelFormatName(source.format),
                       Private::errorText(result));
        av_frame_free(&copy);
        return nullptr;
    }
    // The conversion changes range where the formats say so (yuvj* are full range) and gives
    // RGB sources its default BT.601 matrix in limited range.
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.format));
    const bool sourceFullRangeFormat = source.format == AV_PIX_FMT_YUVJ420P || source.format == AV_PIX_FMT_YUVJ422P
            || source.format == AV_PIX_FMT_YUVJ444P || source.format == AV_PIX_FMT_YUVJ440P
            || source.format == AV_PIX_FMT_YUVJ411P;
    if (m_queuedFormat == AV_PIX_FMT_YUVJ420P)
        copy->color_range = AVCOL_RANGE_JPEG;
    else if (sourceFullRangeFormat || (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB)))
        copy->color_range = AVCOL_RANGE_MPEG;
    if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB))
        copy->colorspace = AVCOL_SPC_BT470BG;
    return copy;
}

} // namespace tav::brisel
