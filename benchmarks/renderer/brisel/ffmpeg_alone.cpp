/*
 * Feeds the demuxed packets one at a time to a single decoder context and empties it after each,
 * reusing one packet and one frame throughout. The frame count drives both the limit and the
 * result.
 */
#include "ffmpeg_alone.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

namespace OkrelBenchmark {

int decodeWithFfmpegAlone(const std::string &file, int frameLimit)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) != 0)
        return -1;
    const AVCodecParameters *parameters = format->streams[0]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext *context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, parameters);
    context->thread_count = 0; // FFmpeg's choice: every core
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    avcodec_open2(context, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int frames = 0;
    const auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            benchmark::DoNotOptimize(frame->data[0][0]);
            av_frame_unref(frame);
            ++frames;
        }
    };
    // The limit is checked only between packets, and receive() takes out every frame that is
    // ready, so the count can end above the limit.
    while ((frameLimit < 0 || frames < frameLimit) && av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        receive();
    }
    // A null packet starts draining: frame threads and reordering hold frames back, which would
    // otherwise go uncounted at the file's end.
    if (frameLimit < 0 || frames < frameLimit) {
        avcodec_send_packet(context, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

} // namespace OkrelBenchmark
