// A seek in a 1920 x 1080 H.264 video at 30 frames per second with key frames 8 s apart, to 7.9 s:
// the decoder goes back to the key frame at 0 s and decodes, without queueing, the 237 frames up to
// the target, then queues the one at it. The reference is FFmpeg alone decoding those 238 frames on
// every core without a copy. Goal: a seek costs at most twice the decoding it needs (a ratio of 2 or
// less).
#include <renderer/brisel/video_decoder.h>

#include <VelUtils/logger.h>

#include "ffmpeg_alone.h"
#include "test_videos.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr int framesPerSecond = 30;
constexpr double target = 7.9;
// The frames from the key frame at 0 s up to and with the one shown at the target.
const int decodedFrames = int(std::lround(target * framesPerSecond)) + 1;

std::filesystem::path videoFile()
{
    return std::filesystem::temp_directory_path() / ("okrel_seek_" + std::to_string(::getpid()) + ".mp4");
}

const std::string &sparseKeyFrameVideo()
{
    static const std::string path = [] {
        // Quiet: the decoder logs its progress as warnings, FFmpeg its stream descriptions.
        spdlog::set_level(spdlog::level::err);
        VelUtils::Logger::logger("video_decoder", spdlog::level::err)->set_level(spdlog::level::err);
        av_log_set_level(AV_LOG_ERROR);
        OkrelTest::TestVideo video;
        video.codec = AV_CODEC_ID_H264;
        video.width = 1920;
        video.height = 1080;
        video.frameCount = 9 * framesPerSecond;
        video.framesPerSecond = framesPerSecond;
        video.keyFrameInterval = 8 * framesPerSecond;
        video.detailed = true;
        OkrelTest::writeTestVideo(videoFile(), video);
        std::atexit([] { std::filesystem::remove(videoFile()); });
        return videoFile().string();
    }();
    return path;
}

// The key frames of the file's first stream: the seek is only as costly as claimed above when
// there are no more than the two the interval gives.
int keyFrameCount(const std::string &file)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) != 0)
        return -1;
    AVPacket *packet = av_packet_alloc();
    int keys = 0;
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == 0 && (packet->flags & AV_PKT_FLAG_KEY))
            ++keys;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return keys;
}

// Takes the one queued frame as the renderer does.
double takeFrame(tav::brisel::FrameQueue &queue)
{
    std::lock_guard lock(queue.mutex());
    tav::brisel::FrameQueue::Entry entry;
    if (!queue.peek(entry))
        return -1.0;
    benchmark::DoNotOptimize(entry.frame->data[0][0]);
    queue.pop();
    return entry.pts;
}

void SeekBetweenSparseKeyFrames(benchmark::State &state)
{
    const std::string &file = sparseKeyFrameVideo();
    if (keyFrameCount(file) != 2) {
        state.SkipWithError("The video has other key frames than one every 8 s");
        return;
    }
    tav::brisel::VideoDecoder decoder;
    // Paused, as a user steps through a video: only the frame sought is queued.
    decoder.paused.set(true);
    decoder.path.set(file);
    if (!decoder.open() || !decoder.selectCodecs() || !decoder.canDecode()) {
        state.SkipWithError("The decoder refused the video");
        return;
    }
    decoder.start();
    constexpr std::chrono::minutes seekLimit(1);
    if (!decoder.waitForSeek(seekLimit)) {
        state.SkipWithError("The first frame was not decoded within a minute");
        return;
    }
    takeFrame(*decoder.frameQueue());
    for (auto _ : state) {
        decoder.seek(target);
        if (!decoder.waitForSeek(seekLimit)) {
            state.SkipWithError("The seek brought no frame within a minute");
            return;
        }
        const double shown = takeFrame(*decoder.frameQueue());
        if (std::abs(shown - target) > 1.0 / framesPerSecond) {
            state.SkipWithError("The seek did not land at its target");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * decodedFrames);
}
BENCHMARK(SeekBetweenSparseKeyFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

void SeekBetweenSparseKeyFrames_Reference(benchmark::State &state)
{
    const std::string &file = sparseKeyFrameVideo();
    for (auto _ : state) {
        if (OkrelBenchmark::decodeWithFfmpegAlone(file, decodedFrames) < decodedFrames) {
            state.SkipWithError("FFmpeg refused the video");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * decodedFrames);
}
BENCHMARK(SeekBetweenSparseKeyFrames_Reference)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
