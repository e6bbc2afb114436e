// Decoding a 3840 x 1080 side-by-side H.264 video into the frame queue, taking the frames as the
// renderer does, against FFmpeg decoding the same file alone on all threads without a copy.
// Goal: the decoder at least half FFmpeg's rate (a ratio of 2 or less).
//
// The same for a 1920 x 1080 10-bit H.264 video at 60 frames a second, whose frames the decoder
// converts to 8 bits on its worker: the ratio shows what the conversion and the copy add to the
// decoding. Goal: a ratio of 2 or less, so that a machine that decodes it in time also plays it.
#include <renderer/brisel/video_decoder.h>

#include <VelUtils/logger.h>

#include "ffmpeg_alone.h"
#include "test_videos.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int frameCount = 60;

std::filesystem::path videoFile(const char *name)
{
    return std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()) + ".mp4");
}

// A detailed H.264 video of frameCount frames, written once per run and removed at its end.
std::string writeVideo(const char *name, int width, int height, int framesPerSecond, AVPixelFormat format)
{
    // Quiet: the decoder logs its progress as warnings, FFmpeg its stream descriptions.
    spdlog::set_level(spdlog::level::err);
    VelUtils::Logger::logger("video_decoder", spdlog::level::err)->set_level(spdlog::level::err);
    av_log_set_level(AV_LOG_ERROR);
    OkrelTest::TestVideo video;
    video.codec = AV_CODEC_ID_H264;
    video.pixelFormat = format;
    video.width = width;
    video.height = height;
    video.frameCount = frameCount;
    video.framesPerSecond = framesPerSecond;
    video.keyFrameInterval = 30;
    video.detailed = true;
    OkrelTest::writeTestVideo(videoFile(name), video);
    return videoFile(name).string();
}

const std::string &stereoVideo()
{
    static const std::string path = [] {
        std::atexit([] { std::filesystem::remove(videoFile("okrel_stereo_")); });
        return writeVideo("okrel_stereo_", 3840, 1080, 30, AV_PIX_FMT_YUV420P);
    }();
    return path;
}

const std::string &tenBitVideo()
{
    static const std::string path = [] {
        std::atexit([] { std::filesystem::remove(videoFile("okrel_ten_bit_")); });
        return writeVideo("okrel_ten_bit_", 1920, 1080, 60, AV_PIX_FMT_YUV420P10LE);
    }();
    return path;
}

void decodeAsTheRendererTakesIt(benchmark::State &state, const std::string &file)
{
    for (auto _ : state) {
        tav::brisel::VideoDecoder decoder;
        decoder.path.set(file);
        if (!decoder.open() || !decoder.selectCodecs() || !decoder.canDecode()) {
            state.SkipWithError("The decoder refused the video");
            return;
        }
        decoder.start();
        tav::brisel::FrameQueue *queue = decoder.frameQueue();
        int frames = 0;
        while (true) {
            const bool running = decoder.isRunning();
            {
                std::lock_guard lock(queue->mutex());
                tav::brisel::FrameQueue::Entry entry;
                while (queue->peek(entry)) {
                    benchmark::DoNotOptimize(entry.frame->data[0][0]);
                    queue->pop();
                    ++frames;
                }
            }
            if (!running)
                break;
            // The renderer looks once per display frame; a millisecond is far more often.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (frames != frameCount)
            state.SkipWithError("Frames were lost");
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
}

void decodeWithFfmpegAlone(benchmark::State &state, const std::string &file)
{
    for (auto _ : state) {
        const int frames = OkrelBenchmark::decodeWithFfmpegAlone(file);
        if (frames < 0) {
            state.SkipWithError("FFmpeg refused the video");
            return;
        }
        if (frames != frameCount)
            state.SkipWithError("Frames were lost");
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
}

void DecodeStereoVideo(benchmark::State &state)
{
    decodeAsTheRendererTakesIt(state, stereoVideo());
}
BENCHMARK(DecodeStereoVideo)->UseRealTime()->Unit(benchmark::kMillisecond);

void DecodeStereoVideo_Reference(benchmark::State &state)
{
    decodeWithFfmpegAlone(state, stereoVideo());
}
BENCHMARK(DecodeStereoVideo_Reference)->UseRealTime()->Unit(benchmark::kMillisecond);

void DecodeTenBitVideo(benchmark::State &state)
{
    decodeAsTheRendererTakesIt(state, tenBitVideo());
}
BENCHMARK(DecodeTenBitVideo)->UseRealTime()->Unit(benchmark::kMillisecond);

void DecodeTenBitVideo_Reference(benchmark::State &state)
{
    decodeWithFfmpegAlone(state, tenBitVideo());
}
BENCHMARK(DecodeTenBitVideo_Reference)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
