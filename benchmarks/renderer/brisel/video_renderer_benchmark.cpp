// The video renderer on lavapipe with a 3840 x 1080 side-by-side H.264 video made at start-up.
//
// PlayStereoVideoUnpaced: every frame decoded, uploaded and drawn as soon as the decoder has it,
// into a small two-layer target, against FFmpeg decoding the same file alone on all threads.
// Goal: at least half FFmpeg's rate (a ratio of 2 or less).
//
// PlayStereoVideoAtDisplayRate/<video>/<view>: an H.264 video (side by side, top-bottom or mono;
// 60 s of 8-bit at 30 frames a second, or 20 s of 10-bit at 60) into a stereo target of the single
// sample the program plays videos with, two layers of the view's size: 1920 x 1080, where the eyes
// of a 3840 wide side-by-side video fall one to one; 1544 x 1080, each layer of the program's
// default window (a render view of 1544 x 1080), where most pictures are filtered; 584 x 540, a
// small window. Each frame is drawn as the program draws it: when the renderer says the next frame
// falls due, or, while the decoder has queued none, once its wake says it has. The reference is the
// same loop drawing no video. Counters: the frames shown, dropped (by the pacing or by the decoder),
// not_shown, late by more than 100 ms, and the largest lateness; converted, the frames the decoder
// converted to 8 bits, and converted_not_shown, those of them dropped after all; the frame time
// split into the wait for the frame slot, the upload and the draw (milliseconds a display frame);
// display_frames, the frames drawn, and repeated_frames, those that showed the picture already on
// screen; cpu_ms_per_shown, the processor time of the whole process (window, decoder and lavapipe
// threads) per frame shown; and, measured in the same run, FFmpeg decoding the first 600 frames of
// the same file alone: ffmpeg_alone_fps and ffmpeg_cpu_ms_per_frame. Goals: at most 2 % of the
// frames dropped on fewer than four cores, none on four or more, and no frame shown late by more
// than 100 ms; the 10-bit 60 fps video, which two cores cannot decode and convert whole in time,
// shows at least half its frames there, none later than the decoder's longest gap between the late
// frames it still shows (ffplay's count on the same cores is the real comparison, measured outside
// this run). A missed goal ends the run with an error that gives the counts.
//
// PlayTenBitVideoAtDisplayRate: a 10 s 1920 x 1080 10-bit 4:2:0 H.264 video at 60 frames a second,
// played as above. Such frames are converted to 8 bits before they are queued, which costs the
// decoder's worker about as much as decoding them: a machine that cannot do both in time must drop
// frames and keep to the video's clock, not play it in slow motion. Counters as above, plus
// played_s, the time from the first frame shown to the last, real_time, that time over the
// video's length, and not_shown, the frames dropped (the decoder drops some without decoding them).
// Goals: at least half the frames shown, real_time at most 1.05 and no shown frame late by more
// than the longest gap the decoder leaves between the late frames it still shows (250 ms).
// Reference: FFmpeg decoding the file alone on all threads, without the conversion (frames a second
// in items_per_second).
#include <renderer/brisel/video_decoder.h>
#include <renderer/brisel/video_renderer.h>
#include <renderer/brisel/video_texture_internal.h>

#include <Brisel/gui/render/offscreen_render_target.h>
#include <VelGpu/device.h>
#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>
#include <VelUtils/logger.h>

#include "benchmark_device.h"
#include "ffmpeg_alone.h"
#include "test_videos.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <unistd.h>

namespace {

using namespace VelGpu;
using namespace std::chrono_literals;

constexpr int framesPerSecond = 30;

// A width x height H.264 video of the given length, format and rate, made once per process.
const std::string &stereoVideo(int frameCount, int width = 3840, AVPixelFormat format = AV_PIX_FMT_YUV420P,
                               int rate = framesPerSecond, int height = 1080)
{
    static std::map<std::tuple<int, int, int, int, int>, std::string> made;
    std::string &path = made[{ frameCount, width, int(format), rate, height }];
    if (path.empty()) {
        // Quiet: the decoder and the renderer log their progress as warnings, FFmpeg its streams.
        spdlog::set_level(spdlog::level::err);
        for (const char *name : { "video_decoder", "video_renderer" })
            VelUtils::Logger::logger(name, spdlog::level::err)->set_level(spdlog::level::err);
        av_log_set_level(AV_LOG_ERROR);
        // Making a 60 s video takes minutes on one core: a folder named by the environment keeps
        // them from one run to the next.
        const char *keptFolder = std::getenv("OKREL_BENCHMARK_VIDEO_FOLDER");
        // Appended piece by piece: chained + on a literal trips a false -Wrestrict of GCC 12 at -O3.
        std::string name = "okrel_stereo_";
        name += std::to_string(frameCount);
        name += "_";
        name += std::to_string(width);
        if (height != 1080) {
            name += "x";
            name += std::to_string(height);
        }
        if (format != AV_PIX_FMT_YUV420P || rate != framesPerSecond) {
            name += "_";
            name += av_get_pix_fmt_name(format);
            name += "_";
            name += std::to_string(rate);
        }
        name += ".mp4";
        if (keptFolder && std::filesystem::is_regular_file(std::filesystem::path(keptFolder) / name))
            return path = (std::filesystem::path(keptFolder) / name).string();
        const auto file = keptFolder ? std::filesystem::path(keptFolder) / name
                                     : std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
        OkrelTest::TestVideo video;
        video.codec = AV_CODEC_ID_H264;
        video.width = width;
        video.height = height;
        video.frameCount = frameCount;
        video.pixelFormat = format;
        video.framesPerSecond = rate;
        video.keyFrameInterval = rate;
        video.detailed = true;
        // A 60 s 3840 x 1080 10-bit video took over an hour to make on one busy core.
        video.encoderThreads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        if (keptFolder) {
            // Written whole before it takes its name: a run cut short leaves no half video to reuse.
            const std::filesystem::path part = file.parent_path() / ("unfinished_" + name);
            OkrelTest::writeTestVideo(part, video);
            std::filesystem::rename(part, file);
            return path = file.string();
        }
        OkrelTest::writeTestVideo(file, video);
        path = file.string();
        static const bool removeAtExit = [] {
            std::atexit([] {
                for (const auto &[size, file] : made)
                    std::filesystem::remove(file);
            });
            return true;
        }();
        (void)removeAtExit;
    }
    return path;
}

OkrelBenchmark::BenchmarkDevice &benchmarkDevice(bool samplerConversion = true)
{
    const auto features = [](bool conversion) {
        AdapterFeatures features;
        features.multiView = true;
        features.samplerYCbCrConversion = conversion;
        return features;
    };
    if (!samplerConversion) {
        static OkrelBenchmark::BenchmarkDevice shaderConversion(features(false));
        return shaderConversion;
    }
    static OkrelBenchmark::BenchmarkDevice device(features(true));
    return device;
}

// Processor time of the whole process, milliseconds.
double processMilliseconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1000.0 + double(time.tv_nsec) / 1e6;
}

unsigned usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return unsigned(CPU_COUNT(&cores));
}

// The program's frame wake: the decoder's thread tells the loop that a frame it waited for came.
class FrameWake
{
public:
    std::function<void()> function()
    {
        return [this] {
            {
                std::lock_guard lock(m_mutex);
                m_woken = true;
            }
            m_changed.notify_all();
        };
    }
    void forget()
    {
        std::lock_guard lock(m_mutex);
        m_woken = false;
    }
    // False when the deadline came first.
    bool waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        const bool woken = m_changed.wait_until(lock, deadline, [this] { return m_woken; });
        m_woken = false;
        return woken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
};

// When the program draws its next frame: when the renderer's next frame falls due, or, while the
// decoder has queued none, once its wake came and one is due. None when the deadline comes first.
std::optional<std::chrono::steady_clock::time_point> nextVideoFrame(tav::brisel::VideoRenderer &renderer, FrameWake &wake,
                                                                    std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        wake.forget();
        if (const std::optional<double> due = renderer.millisecondsUntilDue())
            return std::chrono::steady_clock::now()
                    + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(*due));
        if (!wake.waitUntil(deadline))
            return std::nullopt;
    }
}

// The frame renderer's part: two frames in flight into a two-layer target per slot, each slot's
// next frame waiting for its previous one.
class StereoTargetLoop
{
public:
    StereoTargetLoop(Device &device, uint32_t width, uint32_t height, uint32_t samples)
        : m_device(device)
        , m_width(width)
        , m_height(height)
    {
        for (uint32_t slot = 0; slot < 2; ++slot) {
            Slot &s = m_slots[slot];
            s.target = std::make_unique<Brisel::OffscreenRenderTarget>(&device, nullptr, int(slot));
            s.target->create(width, height, 1.0f, 2, 0);
            TextureOptions depth;
            depth.label = "depth";
            depth.format = s.target->depthFormat();
            depth.extent = { width, height, 1 };
            depth.arrayLayers = 2;
            depth.samples = samples;
            depth.usage = TextureUsageFlagBits::DepthStencilAttachmentBit;
            s.depth = device.createTexture(depth);
            s.depthView = s.depth.createView({ .viewType = ViewType::ViewType2DArray });
            if (samples > 1) {
                TextureOptions color;
                color.label = "multisampled";
                color.extent = { width, height, 1 };
                color.arrayLayers = 2;
                color.samples = samples;
                color.usage = TextureUsageFlagBits::ColorAttachmentBit;
                s.multisampled = device.createTexture(color);
                s.multisampledView = s.multisampled.createView({ .viewType = ViewType::ViewType2DArray });
            }
            s.done = device.createFence({ .label = "frame" });
            s.free = device.createGpuSemaphore({ .label = "image free" });
        }
    }

    ~StereoTargetLoop() { m_device.waitUntilIdle(); }

    const Brisel::RenderTarget &target() const { return *m_slots[0].target; }

    // One display frame; returns the milliseconds spent waiting for the slot's previous frame.
    double frame(tav::brisel::VideoRenderer &renderer)
    {
        const uint32_t index = uint32_t(m_frame++ % 2);
        Slot &slot = m_slots[index];
        const auto start = std::chrono::steady_clock::now();
        if (slot.submitted) {
            slot.done.wait();
            slot.done.reset();
        }
        const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        Queue &queue = m_device.queues().front();
        queue.submit({ .signalSemaphores = { slot.free.handle() } });
        const bool multisampled = slot.multisampledView.isValid();
        const Handle<GpuSemaphore_t> drawn = renderer.render(
                index, { m_width, m_height }, { slot.free.handle() },
                multisampled ? slot.multisampledView.handle() : slot.target->imageView(0),
                multisampled ? slot.target->imageView(0) : Handle<TextureView_t>(), slot.depthView.handle(), false,
                multisampled ? Handle<Texture_t>() : slot.target->image(0).handle());
        queue.submit({ .waitSemaphores = { drawn }, .signalFence = slot.done });
        slot.submitted = true;
        return waited;
    }

private:
    struct Slot {
        std::unique_ptr<Brisel::OffscreenRenderTarget> target;
        Texture depth;
        TextureView depthView;
        Texture multisampled;
        TextureView multisampledView;
        Fence done;
        GpuSemaphore free;
        bool submitted = false;
    };
    Device &m_device;
    uint32_t m_width;
    uint32_t m_height;
    std::array<Slot, 2> m_slots;
    uint64_t m_frame = 0;
};

void PlayStereoVideoUnpaced(benchmark::State &state)
{
    constexpr int frameCount = 60;
    const std::string &file = stereoVideo(frameCount);
    Device &device = benchmarkDevice().device();
    for (auto _ : state) {
        StereoTargetLoop loop(device, 64, 64, 1);
        std::chrono::milliseconds now{ 0 };
        tav::brisel::VideoRenderer renderer([&] { return now; });
        renderer.initialize(&device, loop.target(), 1);
        renderer.path.set(file);
        if (!renderer.isDecoding.get()) {
            state.SkipWithError("The renderer refused the video");
            return;
        }
        // The first frame starts the renderer's timing when it is shown, at 0 ms; every later one
        // is shown once its time has come on that clock and the decoder has it.
        while (!renderer.hasPicture() && renderer.hasRunningDecoder())
            loop.frame(renderer);
        for (int index = 1; index < frameCount; ++index) {
            now = std::chrono::milliseconds(index * 1000 / framesPerSecond);
            const double pts = double(index) / framesPerSecond;
            while (renderer.decodedTimestamp() < pts - 1e-6 && renderer.hasRunningDecoder())
                std::this_thread::yield();
            loop.frame(renderer);
        }
        device.waitUntilIdle();
        if (renderer.statistics().shownFrames != uint64_t(frameCount)) {
            const std::string message = "Frames were not shown: " + std::to_string(renderer.statistics().shownFrames)
                    + " of " + std::to_string(frameCount);
            state.SkipWithError(message.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
}
BENCHMARK(PlayStereoVideoUnpaced)->UseRealTime()->Unit(benchmark::kMillisecond);

void PlayStereoVideoUnpaced_Reference(benchmark::State &state)
{
    constexpr int frameCount = 60;
    const std::string &file = stereoVideo(frameCount);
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
BENCHMARK(PlayStereoVideoUnpaced_Reference)->UseRealTime()->Unit(benchmark::kMillisecond);

// What a play at display rate measured besides the renderer's statistics.
struct PlayMeasures {
    double waited = 0.0; // milliseconds, for the frame slots
    uint64_t displayFrames = 0;
    uint64_t repeatedFrames = 0; // drawn without a new picture
    double processorMilliseconds = 0.0;
};

// The counters of a play at display rate: frames shown, dropped and late, and the frame time's parts.
void setPlaybackCounters(benchmark::State &state, const tav::brisel::VideoRenderer::Statistics &statistics,
                         const PlayMeasures &measures)
{
    const double displayFrames = double(std::max<uint64_t>(measures.displayFrames, 1));
    // Waiting: for the frame slot's previous frame, for the frame queue and after seeks.
    state.counters["wait_ms"] = (measures.waited + statistics.waitMilliseconds) / displayFrames;
    state.counters["upload_ms"] = statistics.uploadMilliseconds / displayFrames;
    state.counters["draw_ms"] = statistics.drawMilliseconds / displayFrames;
    state.counters["shown"] = double(statistics.shownFrames);
    state.counters["dropped"] = double(statistics.droppedFrames);
    state.counters["late"] = double(statistics.lateFrames);
    state.counters["largest_lateness_ms"] = statistics.largestLateness;
    state.counters["display_frames"] = double(measures.displayFrames);
    state.counters["repeated_frames"] = double(measures.repeatedFrames);
    state.counters["cpu_ms_per_shown"] =
            measures.processorMilliseconds / double(std::max<uint64_t>(statistics.shownFrames, 1));
    // Of the frames shown, those copied onto the target and those the processor placed there.
    state.counters["copied"] = double(statistics.copiedPictures);
    state.counters["placed"] = double(statistics.placedPictures);
    // Of the frames the decoder converted (those not decoded in the format it queues), how many
    // were never shown: work the decoder did for nothing.
    state.counters["converted"] = double(statistics.convertedFrames);
    state.counters["converted_not_shown"] =
            double(statistics.convertedFrames) - double(std::min(statistics.convertedFrames, statistics.shownFrames));
}

// FFmpeg decoding the file's first frames alone, on the cores this process may use.
void setFfmpegAloneCounters(benchmark::State &state, const std::string &file)
{
    constexpr int frames = 600;
    const auto start = std::chrono::steady_clock::now();
    const double processorStart = processMilliseconds();
    const int decoded = OkrelBenchmark::decodeWithFfmpegAlone(file, frames);
    const double processor = processMilliseconds() - processorStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["ffmpeg_alone_fps"] = decoded > 0 ? double(decoded) / seconds : 0.0;
    state.counters["ffmpeg_cpu_ms_per_frame"] = decoded > 0 ? processor / double(decoded) : 0.0;
}

// How a case's picture holds its eyes.
enum class Layout { SideBySide, TopBottom, Mono };

// A case of PlayStereoVideoAtDisplayRate: the video, and the size of each layer of the stereo target.
struct DisplayRateCase {
    const char *name;
    int width;
    int height;
    AVPixelFormat format;
    int rate;
    Layout layout;
    uint32_t viewWidth;
    uint32_t viewHeight;
    int seconds = 60;
};

// 1920 x 1080 layers are where the eyes of a 3840 wide side-by-side video fall one to one; 1544 x 1080
// are those of the program's default window, 584 x 540 those of a small one.
constexpr DisplayRateCase displayRateCases[] = {
    { "side_by_side_1920x1080/view_1920x1080", 1920, 1080, AV_PIX_FMT_YUV420P, 30, Layout::SideBySide, 1920, 1080 },
    { "side_by_side_3840x1080/view_1920x1080", 3840, 1080, AV_PIX_FMT_YUV420P, 30, Layout::SideBySide, 1920, 1080 },
    { "side_by_side_1920x1080/view_1544x1080", 1920, 1080, AV_PIX_FMT_YUV420P, 30, Layout::SideBySide, 1544, 1080 },
    { "side_by_side_3088x1080/view_1544x1080", 3088, 1080, AV_PIX_FMT_YUV420P, 30, Layout::SideBySide, 1544, 1080 },
    { "side_by_side_3840x1080/view_1544x1080", 3840, 1080, AV_PIX_FMT_YUV420P, 30, Layout::SideBySide, 1544, 1080 },
    { "side_by_side_3840x1080_10bit_60fps/view_1544x1080", 3840, 1080, AV_PIX_FMT_YUV420P10LE, 60, Layout::SideBySide,
      1544, 1080, 20 },
    { "top_bottom_1280x1440/view_1544x1080", 1280, 1440, AV_PIX_FMT_YUV420P, 30, Layout::TopBottom, 1544, 1080 },
    { "mono_1920x1080/view_1544x1080", 1920, 1080, AV_PIX_FMT_YUV420P, 30, Layout::Mono, 1544, 1080 },
    { "side_by_side_3840x1080_10bit_60fps/view_584x540", 3840, 1080, AV_PIX_FMT_YUV420P10LE, 60, Layout::SideBySide,
      584, 540, 20 },
};

const std::string &displayRateVideo(const DisplayRateCase &displayCase)
{
    return stereoVideo(displayCase.seconds * displayCase.rate, displayCase.width, displayCase.format, displayCase.rate,
                       displayCase.height);
}

// A video whose frames cannot all be decoded and converted in time on two cores: it must keep to its
// clock, dropping frames, as ffplay does.
bool beyondTwoCores(const DisplayRateCase &displayCase)
{
    return displayCase.rate > framesPerSecond && displayCase.format != AV_PIX_FMT_YUV420P;
}

// The goals of PlayStereoVideoAtDisplayRate for a case; empty when they are met.
std::string missedGoal(const DisplayRateCase &displayCase, const tav::brisel::VideoRenderer::Statistics &statistics,
                       int frameCount, bool ended, const benchmark::State &state)
{
    const bool allCores = usableCores() >= 4;
    // Beyond two cores' reach the count to compare with is ffplay's on the same cores, which this
    // run cannot measure: the floor is half the frames, with no frame later than the decoder's
    // longest gap between the late frames it still shows.
    const bool behind = !allCores && beyondTwoCores(displayCase);
    const double allowedShare = allCores ? 0.0 : behind ? 0.5 : 0.02;
    const double allowedDropped = allowedShare * frameCount;
    const double lateLimit = tav::brisel::VideoDecoder::longestLateGapSeconds * 1000.0;
    const bool met = double(statistics.droppedFrames) <= allowedDropped
            && (behind ? statistics.largestLateness <= lateLimit : statistics.lateFrames == 0)
            && (ended || statistics.shownFrames + statistics.droppedFrames >= uint64_t(frameCount));
    if (met)
        return {};
    return "Goal missed: of " + std::to_string(frameCount) + " frames " + std::to_string(statistics.shownFrames)
            + " shown, " + std::to_string(statistics.droppedFrames) + " dropped (at most "
            + std::to_string(int(allowedDropped)) + "), " + std::to_string(statistics.lateFrames)
            + " late by more than 100 ms, the latest by " + std::to_string(int(statistics.largestLateness))
            + " ms" + (behind ? " (at most " + std::to_string(int(lateLimit)) + ")" : " (none allowed)")
            + (ended ? "" : ", not played to the end") + "; a drawn frame waited "
            + std::to_string(state.counters.at("wait_ms").value) + " ms, uploaded "
            + std::to_string(state.counters.at("upload_ms").value) + " ms, drew "
            + std::to_string(state.counters.at("draw_ms").value) + " ms, in "
            + std::to_string(int64_t(state.counters.at("display_frames").value)) + " display frames; "
            + std::to_string(state.counters.at("cpu_ms_per_shown").value) + " ms of processor time per frame shown, "
            + std::to_string(int64_t(state.counters.at("repeated_frames").value)) + " frames without a new picture; "
            + std::to_string(statistics.convertedFrames) + " frames converted by the decoder, "
            + std::to_string(int64_t(state.counters.at("converted_not_shown").value)) + " of them not shown; "
            + "FFmpeg alone decodes " + std::to_string(state.counters.at("ffmpeg_alone_fps").value) + " frames a second, "
            + std::to_string(state.counters.at("ffmpeg_cpu_ms_per_frame").value) + " ms of processor time each";
}

// Plays for the video's length, each frame drawn when the program would draw it, or at the video's
// rate without a video.
void playAtDisplayRate(benchmark::State &state, const DisplayRateCase &displayCase, bool withVideo)
{
    const int frameCount = displayCase.seconds * displayCase.rate;
    const std::string &file = displayRateVideo(displayCase);
    Device &device = benchmarkDevice().device();
    constexpr uint32_t samples = 1;
    std::string missed;
    for (auto _ : state) {
        StereoTargetLoop loop(device, displayCase.viewWidth, displayCase.viewHeight, samples);
        tav::brisel::VideoRenderer renderer;
        FrameWake wake;
        renderer.frameWake = wake.function();
        renderer.initialize(&device, loop.target(), samples);
        renderer.sideBySide.set(displayCase.layout == Layout::SideBySide);
        renderer.topBottom.set(displayCase.layout == Layout::TopBottom);
        const double processorStart = processMilliseconds();
        if (withVideo)
            renderer.path.set(file);
        const auto frameInterval = std::chrono::nanoseconds(1'000'000'000 / displayCase.rate);
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(displayCase.seconds) + 1s;
        PlayMeasures measures;
        const auto &statistics = renderer.statistics();
        for (auto next = start; std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_until(next);
            const uint64_t shownBefore = statistics.shownFrames;
            measures.waited += loop.frame(renderer);
            ++measures.displayFrames;
            if (withVideo && statistics.shownFrames == shownBefore)
                ++measures.repeatedFrames;
            // Every frame shown or dropped; a decoder that is behind drops some without decoding them.
            if (withVideo
                && (renderer.hasEnded() || statistics.shownFrames + statistics.droppedFrames >= uint64_t(frameCount)))
                break;
            if (!withVideo) {
                next = std::max(next + frameInterval, std::chrono::steady_clock::now());
                continue;
            }
            const std::optional<std::chrono::steady_clock::time_point> due = nextVideoFrame(renderer, wake, end);
            if (!due)
                break;
            next = *due;
        }
        device.waitUntilIdle();
        measures.processorMilliseconds = processMilliseconds() - processorStart;
        setPlaybackCounters(state, statistics, measures);
        if (withVideo) {
            const bool ended = renderer.hasEnded();
            renderer.stopDecoding();
            state.counters["not_shown"] = double(frameCount) - double(statistics.shownFrames);
            setFfmpegAloneCounters(state, file);
            missed = missedGoal(displayCase, statistics, frameCount, ended, state);
        }
    }
    if (!missed.empty())
        state.SkipWithError(missed.c_str());
}

// PlayStereoVideoAtDisplayRate/<video>/<view> and its reference, the same loop drawing no video.
[[maybe_unused]] const bool displayRateRegistered = [] {
    for (const DisplayRateCase &displayCase : displayRateCases) {
        for (const bool withVideo : { true, false }) {
            const std::string name = std::string(withVideo ? "PlayStereoVideoAtDisplayRate/"
                                                           : "PlayStereoVideoAtDisplayRate_Reference/")
                    + displayCase.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&displayCase, withVideo](benchmark::State &state) {
                                             playAtDisplayRate(state, displayCase, withVideo);
                                         })
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
        }
    }
    return true;
}();

// DrawVideoPicture/<target width>/<planes>: the draw alone, frame after frame, of a paused
// 3840 x 1080 side-by-side picture into a two-layer target 1080 high, each slot waiting for its
// previous frame, so that a frame takes as long as lavapipe draws it. At 1920 wide each eye's half
// maps one to one onto its layer; at 1918, and at 1544 (a layer of the program's default window),
// it does not and is filtered. Planes: 0 converted on the processor into one RGBA texel a pixel
// (the program's way on a device that shades on the processor), copied onto the target where it
// maps one to one, else placed in the layers by the processor, filtered, and copied; 1 through the
// sampler's YCbCr conversion (the draw it replaces), 2 textures of their own converted by the
// shader. cpu_ms_per_draw is the processor time of the whole process per frame; the ratio of
// /1920/0 to /1920/1 is what the copy saves, that of /1544/0 to /1544/1 what the placement on the
// processor saves a draw. A frame's conversion is part of its upload, not of these redraws.
void DrawVideoPicture(benchmark::State &state)
{
    const auto width = uint32_t(state.range(0));
    const int64_t planes = state.range(1);
    Device &device = benchmarkDevice(planes == 1).device();
    const std::string &file = stereoVideo(60);
    StereoTargetLoop loop(device, width, 1080, 1);
    tav::brisel::VideoRenderer renderer;
    renderer.initialize(&device, loop.target(), 1);
    renderer.packPlanes = planes == 0;
    renderer.sideBySide.set(true);
    renderer.paused.set(true);
    renderer.path.set(file);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!renderer.hasPicture() && std::chrono::steady_clock::now() < deadline)
        loop.frame(renderer);
    if (!renderer.hasPicture()) {
        state.SkipWithError("No picture");
        return;
    }
    device.waitUntilIdle();
    const double processorStart = processMilliseconds();
    for (auto _ : state)
        loop.frame(renderer);
    device.waitUntilIdle();
    state.counters["cpu_ms_per_draw"] = (processMilliseconds() - processorStart) / double(state.iterations());
}
BENCHMARK(DrawVideoPicture)
        ->ArgsProduct({ { 1920, 1918, 1544 }, { 0, 1, 2 } })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3.0);

// A 3840 x 1080 planar 4:2:0 frame of varied values.
std::unique_ptr<AVFrame, void (*)(AVFrame *)> patternFrame()
{
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    frame->width = 3840;
    frame->height = 1080;
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return { nullptr, [](AVFrame *) {} };
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? 540 : 1080;
        for (int row = 0; row < rows; ++row) {
            uint8_t *line = frame->data[plane] + ptrdiff_t(row) * frame->linesize[plane];
            for (int x = 0; x < frame->linesize[plane]; ++x)
                line[x] = uint8_t(16 + (x * 7 + row * 3 + plane * 50) % 220);
        }
    }
    return frame;
}

// ConvertVideoPicture: a 3840 x 1080 frame converted on the processor into the RGBA picture a
// device that shades on the processor is given (with gain and contrast), on the window's thread,
// once per frame shown. Reference: the same frame's planes copied as they are, which is what the
// upload costs where the device converts.
void ConvertVideoPicture(benchmark::State &state)
{
    const auto frame = patternFrame();
    std::vector<uint8_t> texels(size_t(frame->width) * size_t(frame->height) * 4);
    const tav::brisel::Private::PictureConversion conversion{ .exposureScale = 1.3f, .exposureOffset = -0.1f };
    for (auto _ : state) {
        tav::brisel::Private::packPicture(texels.data(), *frame, conversion);
        benchmark::DoNotOptimize(texels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConvertVideoPicture)->Unit(benchmark::kMillisecond);

void ConvertVideoPicture_Reference(benchmark::State &state)
{
    const auto frame = patternFrame();
    std::vector<uint8_t> staging(size_t(frame->linesize[0]) * 1080 + size_t(frame->linesize[1]) * 540 * 2);
    for (auto _ : state) {
        uint8_t *to = staging.data();
        for (int plane = 0; plane < 3; ++plane) {
            const size_t size = size_t(frame->linesize[plane]) * (plane ? 540 : 1080);
            std::memcpy(to, frame->data[plane], size);
            to += size;
        }
        benchmark::DoNotOptimize(staging.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConvertVideoPicture_Reference)->Unit(benchmark::kMillisecond);

constexpr int tenBitSeconds = 10;
constexpr int tenBitRate = 60;

const std::string &tenBitVideo()
{
    return stereoVideo(tenBitSeconds * tenBitRate, 1920, AV_PIX_FMT_YUV420P10LE, tenBitRate);
}

void PlayTenBitVideoAtDisplayRate(benchmark::State &state)
{
    constexpr int frameCount = tenBitSeconds * tenBitRate;
    const std::string &file = tenBitVideo();
    Device &device = benchmarkDevice().device();
    constexpr uint32_t samples = 1;
    std::string missed;
    for (auto _ : state) {
        StereoTargetLoop loop(device, 1920, 1080, samples);
        tav::brisel::VideoRenderer renderer;
        FrameWake wake;
        renderer.frameWake = wake.function();
        renderer.initialize(&device, loop.target(), samples);
        const double processorStart = processMilliseconds();
        renderer.path.set(file);
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + 3 * std::chrono::seconds(tenBitSeconds);
        std::optional<std::chrono::steady_clock::time_point> firstShown;
        auto lastFrame = start;
        PlayMeasures measures;
        const auto &statistics = renderer.statistics();
        for (auto next = start; std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_until(next);
            const uint64_t shownBefore = statistics.shownFrames;
            measures.waited += loop.frame(renderer);
            ++measures.displayFrames;
            const auto now = std::chrono::steady_clock::now();
            if (!firstShown && statistics.shownFrames > 0)
                firstShown = now;
            if (statistics.shownFrames > shownBefore)
                lastFrame = now;
            else
                ++measures.repeatedFrames;
            // Every frame shown or dropped; the decoder drops some without decoding them.
            if (renderer.hasEnded())
                break;
            const std::optional<std::chrono::steady_clock::time_point> due = nextVideoFrame(renderer, wake, end);
            if (!due)
                break;
            next = *due;
        }
        device.waitUntilIdle();
        measures.processorMilliseconds = processMilliseconds() - processorStart;
        const double played = firstShown ? std::chrono::duration<double>(lastFrame - *firstShown).count() : 0.0;
        // The first frame is shown at its start: the last is due one frame interval before the end.
        const double length = tenBitSeconds - 1.0 / tenBitRate;
        setPlaybackCounters(state, statistics, measures);
        state.counters["played_s"] = played;
        state.counters["real_time"] = played / length;
        const bool complete = renderer.hasEnded();
        state.counters["not_shown"] = double(frameCount) - double(statistics.shownFrames);
        // A decoder that is behind still shows a frame now and then, late by up to that gap.
        const double lateLimit = tav::brisel::VideoDecoder::longestLateGapSeconds * 1000.0;
        if (!complete || played > 1.05 * length || statistics.largestLateness > lateLimit
            || 2 * statistics.shownFrames < uint64_t(frameCount))
            missed = "Goal missed: " + std::to_string(statistics.shownFrames) + " shown of "
                    + std::to_string(frameCount) + " (at least half)" + (complete ? "" : ", not to the end,")
                    + " frames in " + std::to_string(played) + " s for a video of " + std::to_string(length)
                    + " s (at most 5 % more), the latest shown late by " + std::to_string(int(statistics.largestLateness))
                    + " ms (at most " + std::to_string(int(lateLimit)) + "); " + std::to_string(measures.displayFrames)
                    + " display frames, each waiting " + std::to_string(state.counters.at("wait_ms").value)
                    + " ms, uploading " + std::to_string(state.counters.at("upload_ms").value) + " ms, drawing "
                    + std::to_string(state.counters.at("draw_ms").value) + " ms";
    }
    if (!missed.empty())
        state.SkipWithError(missed.c_str());
}
BENCHMARK(PlayTenBitVideoAtDisplayRate)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void PlayTenBitVideoAtDisplayRate_Reference(benchmark::State &state)
{
    constexpr int frameCount = tenBitSeconds * tenBitRate;
    const std::string &file = tenBitVideo();
    for (auto _ : state) {
        if (OkrelBenchmark::decodeWithFfmpegAlone(file) != frameCount)
            state.SkipWithError("FFmpeg did not decode every frame");
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
}
BENCHMARK(PlayTenBitVideoAtDisplayRate_Reference)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
