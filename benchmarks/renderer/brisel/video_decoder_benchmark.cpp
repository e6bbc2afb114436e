// Decoding a 3840 x 1080 side-by-side H.264 video into the frame queue, taking the frames as the
// renderer does, against FFmpeg decoding the same file alone on all threads without a copy.
// Goal: the decoder at least half FFmpeg's rate (a ratio of 2 or less).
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

const std::string &stereoVideo()
{
    static const std::string path = [] {
        // Quiet: the decoder logs its progress as warnings, FFmpeg its stream descriptions.
        spdlog::set_level(spdlog::level::err);
        VelUtils::Logger::logger("video_decoder", spdlog::level::err)->set_level(spdlog::level::err);
        av_log_set_level(AV_LOG_ERROR);
        const auto file = std::filesystem::temp_directory_path()
                / ("okrel_stereo_" + std::to_string(::getpid()) + ".mp4");
        OkrelTest::TestVideo video;
        video.codec = AV_CODEC_ID_H264;
        video.width = 3840;
        video.height = 1080;
        video.frameCount = frameCount;
        video.framesPerSecond = 30;
        video.keyFrameInterval = 30;
        video.detailed = true;
        OkrelTest::writeTestVideo(file, video);
        std::atexit([] {
            std::filesystem::remove(std::filesystem::temp_directory_path()
                                    / ("okrel_stereo_" + std::to_string(::getpid()) + ".mp4"));
        });
        return file.string();
    }();
    return path;
}

void DecodeStereoVideo(benchmark::State &state)
{
    const std::string &file = stereoVideo();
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
BENCHMARK(DecodeStereoVideo)->UseRealTime()->Unit(benchmark::kMillisecond);

void DecodeStereoVideo_Reference(benchmark::State &state)
{
    const std::string &file = stereoVideo();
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
BENCHMARK(DecodeStereoVideo_Reference)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
