/*
 * Makes small video files with FFmpeg and tells tests which colours to expect in them.
 * writeTestVideo opens a muxer and an encoder for each wanted stream, writes the header, then
 * sends sound and picture frame by frame and writes the packets as they become ready; at the end
 * it drains the encoders before the trailer. patternColor paints the frames and also gives the
 * expected values for what sampleFrame reads from a decoded frame. A failed FFmpeg call that goes
 * through check ends the work with an exception.
 */
#include "test_videos.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}


#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace OkrelTest {

namespace {

void check(int result, const char *what)
{
    // FFmpeg reports errors as negative numbers; avformat_write_header, for one, may return a
    // positive value on success.
    if (result < 0)
        throw std::runtime_error(std::string("Cannot make the test video: ") + what);
}

// Writes every packet the encoder has ready.
void writePackets(AVFormatContext *format, AVCodecContext *encoder, AVStream *stream, AVPacket *packet)
{
    // The loop ends both when the encoder wants more input and when it is fully drained, so the
    // same function serves during encoding and for the final flush.
    while (avcodec_receive_packet(encoder, packet) == 0) {
        // Without it the last frame's duration is 0 and an mp4 file's edit list leaves it out.
        if (packet->duration == 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1;
        // The muxer may have replaced the stream's time base when the header was written. If 1/25
        // became 1/12800, for example, timestamp 3 turns into 3 * 512 = 1536.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank, so the loop can
        // receive into it again.
        check(av_interleaved_write_frame(format, packet), "write a packet");
    }
}

// Owns the codec context, also when an exception unwinds writeTestVideo; freeing a null context is
// harmless, so an unused stream needs no special case. The stream belongs to the format context.
struct Encoder {
    AVCodecContext *context = nullptr;
    AVStream *stream = nullptr;
    ~Encoder() { avcodec_free_context(&context); }
};

// The caller must have allocated encoder.context and set its format and timing already, since
// opening the encoder fixes them.
void openEncoder(Encoder &encoder, AVFormatContext *format, AVCodecID id, AVDictionary **options)
{
    const AVCodec *codec = avcodec_find_encoder(id);
    if (!codec)
        throw std::runtime_error("Cannot make the test video: no encoder");
    encoder.stream = avformat_new_stream(format, nullptr);
    // Formats such as mp4 keep the codec's headers in the file header instead of the packets. The
    // encoder has to know this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder.context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(encoder.context, codec, options), "open the encoder");
    // Only after opening, because the encoder fills in its extra data there.
    check(avcodec_parameters_from_context(encoder.stream->codecpar, encoder.context), "copy the parameters");
    // A proposal to the muxer, which may choose another one when it writes the header.
    encoder.stream->time_base = encoder.context->time_base;
}

} // namespace

// Luma stays within 60 to 199 and chroma within 108 to 147. In a 96 x 64 video, position (50, 40)
// lies in quadrant 3, so frame 1 has Y = 60 + (23 + 141) % 140 = 84, Cb = 108 + 40 % 40 = 108 and
// Cr = 108 + 64 % 40 = 132.
std::array<int, 3> patternColor(int frameIndex, int x, int y, int width, int height)
{
    const int quadrant = (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
    // Colours inside the RGB gamut, so that RGB video carries them unclipped.
    return { 60 + (frameIndex * 23 + quadrant * 47) % 140, 108 + (frameIndex * 7 + quadrant * 11) % 40,
             108 + (frameIndex * 13 + quadrant * 17) % 40 };
}

std::array<int, 3> sampleFrame(const AVFrame &frame, int x, int y)
{
    // Rows are linesize bytes apart, which may be more than the width.
    const int luma = frame.data[0][y * frame.linesize[0] + x];
    if (frame.format == AV_PIX_FMT_NV12) {
        // One Cb, Cr pair covers 2 x 2 luma positions: (5, 3) uses chroma row 1 and the bytes 4
        // and 5 of it.
        const uint8_t *chroma = frame.data[1] + (y / 2) * frame.linesize[1] + (x / 2) * 2;
        return { luma, chroma[0], chroma[1] };
    }
    return { luma, frame.data[1][(y / 2) * frame.linesize[1] + x / 2],
             frame.data[2][(y / 2) * frame.linesize[2] + x / 2] };
}

void writeTestVideo(const std::filesystem::path &file, const TestVideo &video)
{
    AVFormatContext *format = nullptr;
    // The muxer is named explicitly, so the file's extension does not choose it.
    check(avformat_alloc_output_context2(&format, nullptr, video.container.c_str(), file.c_str()), "choose the muxer");
    Encoder picture;
    Encoder sound;
    AVFrame *source = av_frame_alloc();
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    SwsContext *scaler = nullptr;

    // openEncoder adds the stream, so opening the sound first makes it stream 0.
    if (video.withAudio) {
        sound.context = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE));
        sound.context->sample_fmt = AV_SAMPLE_FMT_S16;
        sound.context->sample_rate = 8000;
        // One tick per sample, so timestamps below count samples.
        sound.context->time_base = { 1, 8000 };
        av_channel_layout_default(&sound.context->ch_layout, 1);
        openEncoder(sound, format, AV_CODEC_ID_PCM_S16LE, nullptr);
    }
    if (video.withVideo) {
        picture.context = avcodec_alloc_context3(avcodec_find_encoder(video.codec));
        picture.context->width = video.width;
        picture.context->height = video.height;
        picture.context->pix_fmt = video.pixelFormat;
        // One tick per picture, so a frame's timestamp is simply its index.
        picture.context->time_base = { 1, video.framesPerSecond };
        picture.context->framerate = { video.framesPerSecond, 1 };
        picture.context->gop_size = video.keyFrameInterval;
        picture.context->max_b_frames = video.bFrames;
        picture.context->thread_count = video.encoderThreads;
        if (video.codec == AV_CODEC_ID_MPEG4 || video.codec == AV_CODEC_ID_MJPEG) {
            // Fine quantisation: flat areas come back within a step or two.
            picture.context->flags |= AV_CODEC_FLAG_QSCALE;
            // The quality is given in lambda units; this stands for quantiser 2.
            picture.context->global_quality = FF_QP2LAMBDA * 2;
        }
        if (video.pixelFormat == AV_PIX_FMT_YUVJ420P)
            picture.context->color_range = AVCOL_RANGE_JPEG;
        AVDictionary *encoderOptions = nullptr;
        if (video.codec == AV_CODEC_ID_H264) {
            av_dict_set(&encoderOptions, "preset", "veryfast", 0);
            // Key frames only at the interval: x264 adds one at every change of scene, which the
            // pattern's colours make at every frame.
            // With B-frames, each place between references holds one (no adaptive placement).
            av_dict_set(&encoderOptions, "x264-params", video.bFrames > 0 ? "scenecut=0:b-adapt=0" : "scenecut=0", 0);
        }
        openEncoder(picture, format, video.codec, &encoderOptions);
        // avcodec_open2 leaves the options it did not use in the dictionary, which still has to be
        // freed.
        av_dict_free(&encoderOptions);

        // Full chroma resolution, so the pattern can be written pixel by pixel; the scaler reduces
        // it to what the encoder wants.
        source->format = AV_PIX_FMT_YUV444P;
        source->width = video.width;
        source->height = video.height;
        check(av_frame_get_buffer(source, 0), "make the pattern frame");
        frame->format = video.pixelFormat;
        frame->width = video.width;
        frame->height = video.height;
        check(av_frame_get_buffer(frame, 0), "make the encoder's frame");
        // Same size on both sides: this only converts the format. SWS_POINT picks samples instead
        // of blending neighbours across the quadrants' edges.
        scaler = sws_getContext(video.width, video.height, AV_PIX_FMT_YUV444P, video.width, video.height,
                                video.pixelFormat, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler)
            throw std::runtime_error("Cannot make the test video: no conversion");
        // A yuvj420p frame gets the limited-range pattern converted to full range.
    }

    // Some muxers do their own output and must not be given a file.
    if (!(format->oformat->flags & AVFMT_NOFILE))
        check(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE), "create the file");
    AVDictionary *muxerOptions = nullptr;
    if (video.indexFirst)
        av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    // Needs all streams to exist, and settles the time bases that writePackets reads.
    check(avformat_write_header(format, &muxerOptions), "write the header");
    av_dict_free(&muxerOptions);

    // Without a picture, 25 rounds of sound are written, which is one second at the default rate.
    const int frameCount = video.withVideo ? video.frameCount : 25;
    for (int index = 0; index < frameCount; ++index) {
        if (video.withAudio) {
            AVFrame *samples = av_frame_alloc();
            samples->format = AV_SAMPLE_FMT_S16;
            samples->sample_rate = 8000;
            av_channel_layout_default(&samples->ch_layout, 1);
            // The sound of one picture: 8000 / 25 = 320 samples, so frame 3 starts at sample 960.
            // The division drops remainders: 30 frames per second give 266.
            samples->nb_samples = 8000 / video.framesPerSecond;
            check(av_frame_get_buffer(samples, 0), "make the samples");
            // Two bytes per sample; zero is silence in signed 16-bit sound.
            std::fill_n(samples->data[0], samples->nb_samples * 2, uint8_t(0));
            samples->pts = int64_t(index) * samples->nb_samples;
            check(avcodec_send_frame(sound.context, samples), "encode samples");
            av_frame_free(&samples);
            writePackets(format, sound.context, sound.stream, packet);
        }
        if (video.withVideo) {
            for (int y = 0; y < video.height; ++y) {
                for (int x = 0; x < video.width; ++x) {
                    auto color = video.solidColor ? *video.solidColor
                                                  : patternColor(index, x, y, video.width, video.height);
                    // Adds 0 to 15, which keeps the pattern's luma at 214 or below. At x = 3, y =
                    // 2 in frame 1 it is (52 ^ 6) & 15 = 2.
                    if (video.detailed) // a moving texture, for a bit rate like a camera's
                        color[0] += ((x * 7 + y * 13 + index * 5) ^ (x * y)) & 15;
                    for (int plane = 0; plane < 3; ++plane)
                        source->data[plane][y * source->linesize[plane] + x] = uint8_t(color[size_t(plane)]);
                }
            }
            // The encoder may still refer to the previous picture, for instance while it delays
            // B-frames. This gives the frame a new buffer in that case, so that the conversion
            // does not overwrite a picture waiting to be encoded.
            check(av_frame_make_writable(frame), "reuse the encoder's frame");
            sws_scale(scaler, source->data, source->linesize, 0, video.height, frame->data, frame->linesize);
            frame->pts = index;
            check(avcodec_send_frame(picture.context, frame), "encode a frame");
            writePackets(format, picture.context, picture.stream, packet);
        }
    }
    for (Encoder *encoder : { &sound, &picture }) {
        if (encoder->context) {
            // A null frame starts draining: pictures held back for B-frames or threads come out
            // now, and they have to be written before the trailer.
            avcodec_send_frame(encoder->context, nullptr);
            writePackets(format, encoder->context, encoder->stream, packet);
        }
    }
    check(av_write_trailer(format), "write the trailer");
    if (!(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&source);
    // Also frees the streams the two Encoder objects point to; their destructors touch only the
    // codec contexts.
    avformat_free_context(format);
}

TemporaryFolder::TemporaryFolder()
{
    static std::atomic<int> made = 0;
    // The process id keeps test processes running in parallel apart, the counter keeps apart the
    // folders of one process: okrel_video_4711_1, okrel_video_4711_2.
    m_path = std::filesystem::temp_directory_path()
            / ("okrel_video_" + std::to_string(getpid()) + "_" + std::to_string(++made));
    std::filesystem::create_directories(m_path);
}

TemporaryFolder::~TemporaryFolder()
{
    // The overload with an error code does not throw on a file it cannot delete, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace OkrelTest
