// Decoding video files into the frame queue on the decoder's worker: frames, formats, seeking,
// pausing, the end of the file, broken files and the ends of the decoder's life.
#include <renderer/brisel/video_decoder.h>
#include <renderer/brisel/video_decoder_internal.h>

#include "log_capture.h"
#include "test_videos.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/imgutils.h>
}

#include <gtest/gtest.h>

#include <wait_until.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace tav::brisel::Private {

// The hardware decoders this machine lacks: the decoder is told that it decodes on hardware and
// that the next packet it sends fails there.
struct VideoDecoderTestSeam {
    static void failNextSendAsHardware(VideoDecoder &decoder)
    {
        decoder.m_hardwareDecoding = true;
        decoder.m_failNextSend = true;
    }
};

} // namespace tav::brisel::Private

namespace OkrelTest {
namespace {

using tav::brisel::FrameQueue;
using tav::brisel::VideoDecoder;
using namespace std::chrono_literals;

// The decoder's logger writes from debug level up, as the program makes it; a capture that asked
// for it first would leave it at warnings.
const bool decoderLogsFromDebugLevel = [] {
    VelUtils::Logger::logger("video_decoder", spdlog::level::debug);
    return true;
}();

constexpr auto patience = 20s;

// What the tests keep of a queued frame; the frame itself is freed soon after its pop.
struct Received {
    double pts = 0.0;
    int format = -1;
    int width = 0;
    int height = 0;
    std::array<std::array<int, 3>, 4> quadrants{}; // Y, Cb, Cr at the centre of each quadrant
    bool planeSizesMatchFrame = false;
    unsigned checksum = 0;
};

Received receive(const FrameQueue::Entry &entry)
{
    const AVFrame &frame = *entry.frame;
    Received received{ entry.pts, frame.format, frame.width, frame.height };
    const int xs[] = { frame.width / 4, frame.width * 3 / 4 };
    const int ys[] = { frame.height / 4, frame.height * 3 / 4 };
    for (size_t q = 0; q < 4; ++q)
        received.quadrants[q] = sampleFrame(frame, xs[q % 2], ys[q / 2]);
    const ptrdiff_t lineSizes[4] = { frame.linesize[0], frame.linesize[1], frame.linesize[2], frame.linesize[3] };
    size_t planeSizes[4] = {};
    av_image_fill_plane_sizes(planeSizes, static_cast<AVPixelFormat>(frame.format), frame.height, lineSizes);
    received.planeSizesMatchFrame = true;
    for (size_t plane = 0; plane < 4; ++plane) {
        received.planeSizesMatchFrame &= planeSizes[plane] == entry.planeSize[plane];
        // The renderer copies planeSize bytes of each plane: AddressSanitizer fails a read past it.
        for (size_t i = 0; i < entry.planeSize[plane]; ++i)
            received.checksum += frame.data[plane][i];
    }
    return received;
}

bool startDecoding(VideoDecoder &decoder, const std::filesystem::path &file)
{
    decoder.path.set(file.string());
    if (!decoder.open() || !decoder.selectCodecs() || !decoder.canDecode())
        return false;
    decoder.start();
    return true;
}

// Takes frames as the renderer does (peek and pop under the queue's lock) until the worker has
// ended and the queue is empty, or until `limit` frames.
std::vector<Received> takeFrames(VideoDecoder &decoder, size_t limit = SIZE_MAX)
{
    std::vector<Received> frames;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        FrameQueue *queue = decoder.frameQueue();
        if (!queue)
            break;
        // Before the queue is emptied: nothing comes after.
        const bool running = decoder.isRunning() && !decoder.hasReachedEnd();
        {
            std::lock_guard lock(queue->mutex());
            FrameQueue::Entry entry;
            while (frames.size() < limit && queue->peek(entry)) {
                frames.push_back(receive(entry));
                queue->pop();
            }
        }
        if (frames.size() >= limit || !running)
            break;
        std::this_thread::sleep_for(1ms);
    }
    return frames;
}

template<typename Condition>
bool waitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

int toFullRange(int value, bool luma)
{
    return luma ? static_cast<int>(std::lround((value - 16) * 255.0 / 219.0))
                : static_cast<int>(std::lround((value - 128) * 255.0 / 224.0 + 128.0));
}

struct DecodeCase {
    const char *name;
    TestVideo video;
    int expectedFormat;
    int tolerance;
};

TestVideo video(const char *container, AVCodecID codec, AVPixelFormat format, int width = 96, int height = 64)
{
    TestVideo made;
    made.container = container;
    made.codec = codec;
    made.pixelFormat = format;
    made.width = width;
    made.height = height;
    return made;
}

// Every frame arrives once, in order, as the expected picture, as 8-bit 4:2:0 of the first frame's
// size, and with plane sizes that are those of the queued frame's own rows.
TEST(VideoDecoderTest, DecodesEveryFrameOfEachFormatInOrder)
{
    TestVideo withAudio;
    withAudio.container = "matroska";
    withAudio.withAudio = true;
    const DecodeCase cases[] = {
        { "MPEG-4 in mp4", TestVideo{}, AV_PIX_FMT_YUV420P, 4 },
        // Decoded on frame threads into pictures that the queue shares with the decoder.
        { "H.264", video("mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P), AV_PIX_FMT_YUV420P, 4 },
        // The decoder's rows are 256 bytes long, a copy's 224: sizes from the wrong frame read
        // past the copy's last plane.
        { "rows padded differently", video("mp4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 200, 64),
          AV_PIX_FMT_YUV420P, 4 },
        { "motion JPEG, full range", video("avi", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P), AV_PIX_FMT_YUVJ420P, 4 },
        { "NV12", video("nut", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_NV12), AV_PIX_FMT_NV12, 0 },
        { "odd size", video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, 33, 17), AV_PIX_FMT_YUV420P, 0 },
        { "4:2:2", video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV422P), AV_PIX_FMT_YUV420P, 1 },
        { "4:4:4", video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV444P), AV_PIX_FMT_YUV420P, 1 },
        { "10-bit 4:2:0", video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P10LE), AV_PIX_FMT_YUV420P, 1 },
        { "RGB", video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_BGR0), AV_PIX_FMT_YUV420P, 4 },
        { "audio stream first", withAudio, AV_PIX_FMT_YUV420P, 4 },
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto file = folder.file("video");
        writeTestVideo(file, c.video);

        VideoDecoder decoder;
        ASSERT_TRUE(startDecoding(decoder, file));
        EXPECT_FALSE(decoder.hardwareDecoding());
        // The queued frames wait while the decoder goes on: none of them may change meanwhile.
        ASSERT_TRUE(waitUntil([&] { return decoder.frameQueue()->size() == FrameQueue::capacity; }));
        const std::vector<Received> frames = takeFrames(decoder);
        EXPECT_TRUE(decoder.hasReachedEnd());
        ASSERT_EQ(frames.size(), size_t(c.video.frameCount));
        const bool fullRange = c.expectedFormat == AV_PIX_FMT_YUVJ420P;
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Received &frame = frames[i];
            EXPECT_NEAR(frame.pts, double(i) / c.video.framesPerSecond, 1e-6);
            EXPECT_EQ(frame.format, c.expectedFormat);
            EXPECT_EQ(frame.width, c.video.width);
            EXPECT_EQ(frame.height, c.video.height);
            EXPECT_TRUE(frame.planeSizesMatchFrame);
            for (size_t q = 0; q < 4; ++q) {
                const int x = q % 2 ? c.video.width * 3 / 4 : c.video.width / 4;
                const int y = q / 2 ? c.video.height * 3 / 4 : c.video.height / 4;
                const auto expected = patternColor(int(i), x, y, c.video.width, c.video.height);
                for (size_t component = 0; component < 3; ++component) {
                    const int want = fullRange ? toFullRange(expected[component], component == 0) : expected[component];
                    EXPECT_NEAR(frame.quadrants[q][component], want, c.tolerance)
                            << "quadrant " << q << " component " << component;
                }
            }
        }
        EXPECT_DOUBLE_EQ(decoder.currentTimestamp(), frames.back().pts);
    }
}

// Frames that differ from the first in size come out converted to the first one's size: the
// renderer makes its texture once. Two raw MPEG-4 streams one after the other change size midway.
TEST(VideoDecoderTest, FramesOfAnotherSizeAreScaledToTheFirstFramesSize)
{
    TemporaryFolder folder;
    TestVideo first = video("m4v", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 96, 64);
    TestVideo second = video("m4v", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 64, 48);
    first.frameCount = second.frameCount = 5;
    writeTestVideo(folder.file("first.m4v"), first);
    writeTestVideo(folder.file("second.m4v"), second);
    {
        std::ofstream joined(folder.file("joined.m4v"), std::ios::binary);
        for (const char *name : { "first.m4v", "second.m4v" })
            joined << std::ifstream(folder.file(name), std::ios::binary).rdbuf();
    }

    VideoDecoder decoder;
    ASSERT_TRUE(startDecoding(decoder, folder.file("joined.m4v")));
    const std::vector<Received> frames = takeFrames(decoder);
    ASSERT_EQ(frames.size(), 10u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frames[i].width, 96);
        EXPECT_EQ(frames[i].height, 64);
        EXPECT_EQ(frames[i].format, AV_PIX_FMT_YUV420P);
        EXPECT_TRUE(frames[i].planeSizesMatchFrame);
        // Scaled, each quadrant's centre keeps its colour. The second stream's timestamps start
        // again, so the frames do not come in file order: each is matched to a picture.
        int closest = 255;
        for (int index = 0; index < 5; ++index) {
            int error = 0;
            for (size_t q = 0; q < 4; ++q) {
                const auto expected = patternColor(index, q % 2 ? 3 : 1, q / 2 ? 3 : 1, 4, 4);
                error = std::max(error, std::abs(frames[i].quadrants[q][0] - expected[0]));
            }
            closest = std::min(closest, error);
        }
        EXPECT_LE(closest, 4);
    }
}

TEST(VideoDecoderTest, DurationComesFromTheFileOrIsZero)
{
    TemporaryFolder folder;
    TestVideo twoSeconds;
    twoSeconds.frameCount = 50;
    writeTestVideo(folder.file("two.mp4"), twoSeconds);
    // A raw MPEG-4 stream tells no duration.
    writeTestVideo(folder.file("raw.m4v"), video("m4v", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P));

    VideoDecoder decoder;
    EXPECT_EQ(decoder.duration(), 0.0);
    decoder.path.set(folder.file("two.mp4").string());
    ASSERT_TRUE(decoder.open());
    ASSERT_TRUE(decoder.selectCodecs());
    EXPECT_NEAR(decoder.duration(), 2.0, 1e-6);

    // A decoder opens again.
    decoder.path.set(folder.file("raw.m4v").string());
    ASSERT_TRUE(decoder.open());
    ASSERT_TRUE(decoder.selectCodecs());
    EXPECT_EQ(decoder.duration(), 0.0);
}

// The decoder is ready and stays within its bounds before any seek: the queue fills to its
// capacity and the worker waits.
void waitForFullQueue(VideoDecoder &decoder)
{
    ASSERT_TRUE(waitUntil([&] { return decoder.frameQueue()->size() == FrameQueue::capacity; }));
}

struct SeekCase {
    const char *name;
    // Seeks and answers where the first frame after the seek should lie, within a key-frame
    // interval.
    std::function<double(VideoDecoder &)> seek;
};

// Seeks while playing and while paused: waitForSeek returns with a frame from the new position
// first in the queue; paused, the worker then waits again.
TEST(VideoDecoderTest, SeeksLandAtTheTargetPlayingAndPaused)
{
    TemporaryFolder folder;
    TestVideo twoSeconds;
    twoSeconds.frameCount = 50; // 25 frames per second, a key frame every 0.2 s
    const auto file = folder.file("two.mp4");
    writeTestVideo(file, twoSeconds);
    // Seeks land on the frame nearest to the target; a relative seek starts from the most recently
    // queued frame, which may move on by a frame while the test reads it.
    const double tolerance = 0.04 + 0.02 + 1e-6;

    const SeekCase cases[] = {
        { "absolute", [](VideoDecoder &d) { d.seek(1.1); return 1.1; } },
        { "at a key frame", [](VideoDecoder &d) { d.seek(1.0); return 1.0; } },
        { "negative goes to the start", [](VideoDecoder &d) { d.seek(-5.0); return 0.0; } },
        { "past the end goes to the end", [](VideoDecoder &d) { d.seek(100.0); return 2.0; } },
        { "relative forward",
          [](VideoDecoder &d) {
              const double target = d.currentTimestamp() + 0.9;
              d.seekRelative(0.9);
              return target;
          } },
        { "relative backward",
          [](VideoDecoder &d) {
              d.seek(1.5);
              EXPECT_TRUE(d.waitForSeek(patience));
              waitUntil([&] { return d.frameQueue()->size() > 0; });
              const double target = d.currentTimestamp() - 1.0;
              d.seekRelative(-1.0);
              return target;
          } },
    };
    for (const bool paused : { false, true }) {
        for (const SeekCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (paused ? ", paused" : ", playing"));
            VideoDecoder decoder;
            decoder.paused.set(paused);
            ASSERT_TRUE(startDecoding(decoder, file));
            if (paused) {
                // The first picture is decoded while paused, then the worker waits.
                ASSERT_TRUE(decoder.waitForSeek(patience));
                ASSERT_TRUE(waitUntil([&] { return decoder.frameQueue()->size() >= 1; }));
                EXPECT_FALSE(OkrelTest::waitUntil(
                    [&] { return decoder.frameQueue()->size() == FrameQueue::capacity; }, 200ms))
                    << "a paused decoder read on";
            } else {
                waitForFullQueue(decoder);
            }
            const double target = c.seek(decoder);
            ASSERT_TRUE(decoder.waitForSeek(patience));
            const std::vector<Received> first = takeFrames(decoder, 1);
            ASSERT_EQ(first.size(), 1u);
            EXPECT_NEAR(first[0].pts, target, tolerance);
            EXPECT_NEAR(first[0].quadrants[0][0],
                        patternColor(int(std::lround(first[0].pts * 25)), 0, 0, 96, 64)[0], 4);

            if (paused) {
                // Paused again: the worker stops reading soon after the first frame. One that read
                // on would fill the queue in a few milliseconds; a slow machine only gives it longer.
                EXPECT_FALSE(OkrelTest::waitUntil(
                    [&] { return decoder.frameQueue()->size() == FrameQueue::capacity; }, 200ms))
                    << "a paused decoder read on";
                decoder.paused.set(false);
            }
            // Playing on from there, in order, to the end.
            const std::vector<Received> rest = takeFrames(decoder);
            EXPECT_TRUE(decoder.hasReachedEnd());
            double previous = first[0].pts;
            for (const Received &frame : rest) {
                EXPECT_GT(frame.pts, previous);
                previous = frame.pts;
            }
            EXPECT_NEAR(previous, 49 / 25.0, 1e-6);
        }
    }
}

// The wake is the host's cue to draw the picture a start or a seek waits for: it comes once that
// frame is queued, with the seek no longer pending, and not before; the worker's end wakes too.
TEST(VideoDecoderTest, TheWakeComesOnceTheFrameAStartOrASeekWaitsForIsQueued)
{
    TemporaryFolder folder;
    TestVideo sparse;
    sparse.frameCount = 100;
    sparse.keyFrameInterval = 50;
    writeTestVideo(folder.file("sparse.mp4"), sparse);
    VideoDecoder decoder;
    decoder.paused.set(true);
    std::atomic<int> wakes = 0;
    std::atomic<int> wakesTooEarly = 0;
    decoder.frameWake = [&] {
        if (decoder.isSeekPending() || (decoder.isRunning() && decoder.frameQueue()->size() == 0))
            ++wakesTooEarly;
        ++wakes;
    };
    ASSERT_TRUE(startDecoding(decoder, folder.file("sparse.mp4")));
    ASSERT_TRUE(waitUntil([&] { return wakes == 1; })) << "no wake for the first picture";
    ASSERT_EQ(takeFrames(decoder, 1).size(), 1u);
    // Paused, nothing more is queued and nothing wakes the host.
    EXPECT_FALSE(OkrelTest::waitUntil([&] { return wakes > 1; }, 200ms));

    decoder.seek(1.7); // 42 frames from the key frame at 0 s
    ASSERT_TRUE(waitUntil([&] { return wakes == 2; })) << "no wake for the frame sought";
    EXPECT_FALSE(decoder.isSeekPending());
    decoder.stop();
    EXPECT_EQ(wakes, 3) << "the worker's end does not wake";
    EXPECT_EQ(wakesTooEarly, 0);
}

// Key frames two seconds apart: a seek decodes from the key frame before the target and shows the
// frame at the target, not a key frame, whichever way it goes.
TEST(VideoDecoderTest, SeeksLandWithinOneFrameOfTheTargetBetweenSparseKeyFrames)
{
    TemporaryFolder folder;
    TestVideo sparse;
    sparse.frameCount = 100; // four seconds at 25 frames per second
    sparse.keyFrameInterval = 50;
    writeTestVideo(folder.file("sparse.mp4"), sparse);
    VideoDecoder decoder;
    decoder.paused.set(true);
    ASSERT_TRUE(startDecoding(decoder, folder.file("sparse.mp4")));
    ASSERT_TRUE(decoder.waitForSeek(patience));
    const std::vector<Received> start = takeFrames(decoder, 1);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].pts, 0.0) << "a paused video shows its first frame";

    const double oneFrame = 1.0 / 25.0 + 1e-6;
    // Forward within the first group, forward into the next, back across a key frame, back into the
    // first group, and on to the last frame.
    for (const double target : { 0.5, 3.7, 2.1, 1.3, 1.9, 3.96 }) {
        SCOPED_TRACE("to " + std::to_string(target));
        decoder.seek(target);
        ASSERT_TRUE(decoder.waitForSeek(patience));
        const std::vector<Received> first = takeFrames(decoder, 1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_NEAR(first[0].pts, target, oneFrame);
        const int frame = int(std::lround(first[0].pts * 25));
        EXPECT_NEAR(first[0].quadrants[0][0], patternColor(frame, 0, 0, 96, 64)[0], 4) << "not the picture of its time";
    }
}

TEST(VideoDecoderTest, SeeksGoToTheStartInAFileWithoutDuration)
{
    TemporaryFolder folder;
    TestVideo raw = video("m4v", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P);
    raw.frameCount = 30;
    writeTestVideo(folder.file("raw.m4v"), raw);
    VideoDecoder decoder;
    ASSERT_TRUE(startDecoding(decoder, folder.file("raw.m4v")));
    waitForFullQueue(decoder);
    decoder.seek(0.8);
    ASSERT_TRUE(decoder.waitForSeek(patience));
    const std::vector<Received> frames = takeFrames(decoder);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(frames.front().pts, 0.0);
}

// At the end of the file the worker waits for a seek: a seek, also while paused, plays on from its
// target with the same worker, and the end is reached again.
TEST(VideoDecoderTest, SeeksAfterTheEndPlayOnFromTheirTarget)
{
    TemporaryFolder folder;
    writeTestVideo(folder.file("short.mp4"), TestVideo{});
    LogCapture log({ "video_decoder" });
    VideoDecoder decoder;
    ASSERT_TRUE(startDecoding(decoder, folder.file("short.mp4")));
    EXPECT_EQ(takeFrames(decoder).size(), 12u);
    ASSERT_TRUE(decoder.hasReachedEnd());
    EXPECT_TRUE(decoder.isRunning());
    EXPECT_FALSE(decoder.isSeekPending());

    const struct {
        const char *name;
        bool paused;
        std::function<bool(VideoDecoder &)> seek;
        double expectedFirst;
    } cases[] = {
        { "absolute, playing", false, [](VideoDecoder &d) { return d.seek(0.2); }, 0.2 },
        { "relative, playing", false, [](VideoDecoder &d) { return d.seekRelative(-0.2); }, 0.24 },
        { "absolute, paused", true, [](VideoDecoder &d) { return d.seek(0.0); }, 0.0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        decoder.paused.set(c.paused);
        ASSERT_TRUE(c.seek(decoder));
        EXPECT_FALSE(decoder.hasReachedEnd());
        ASSERT_TRUE(decoder.waitForSeek(patience));
        const std::vector<Received> first = takeFrames(decoder, 1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_NEAR(first[0].pts, c.expectedFirst, 1e-6);
        decoder.paused.set(false);
        const std::vector<Received> rest = takeFrames(decoder);
        ASSERT_FALSE(rest.empty());
        EXPECT_NEAR(rest.back().pts, 11 / 25.0, 1e-6);
        EXPECT_TRUE(decoder.hasReachedEnd());
    }
    EXPECT_EQ(log.count(spdlog::level::info, "Decoding thread started"), 1) << "one worker throughout";
    EXPECT_EQ(log.count(spdlog::level::info, "Read video file " + folder.file("short.mp4").string() + " to its end"), 4);

    // A stopped worker takes no seek.
    decoder.stop();
    EXPECT_FALSE(decoder.seek(0.1));
    EXPECT_FALSE(decoder.seekRelative(-0.2));
    EXPECT_TRUE(decoder.waitForSeek(0ms)); // returns at once
}

// The end of the file: the worker waits after the last frame, which the queue still holds.
TEST(VideoDecoderTest, WorkerWaitsAtTheEndOfTheFileWithTheLastFramesQueued)
{
    TemporaryFolder folder;
    writeTestVideo(folder.file("short.mp4"), TestVideo{});
    LogCapture log({ "video_decoder" });
    VideoDecoder decoder;
    ASSERT_TRUE(startDecoding(decoder, folder.file("short.mp4")));
    waitForFullQueue(decoder);
    EXPECT_FALSE(decoder.hasReachedEnd());
    std::vector<Received> frames = takeFrames(decoder, 4);
    ASSERT_TRUE(waitUntil([&] { return decoder.hasReachedEnd(); }));
    EXPECT_TRUE(decoder.isRunning());
    EXPECT_EQ(decoder.frameQueue()->size(), 8u);
    const std::vector<Received> rest = takeFrames(decoder);
    EXPECT_EQ(frames.size() + rest.size(), 12u);
    EXPECT_NEAR(rest.back().pts, 11 / 25.0, 1e-6);
    EXPECT_EQ(log.count(spdlog::level::info, "Read video file " + folder.file("short.mp4").string() + " to its end"), 1);
    // A whole file is not taken for a damaged one.
    EXPECT_EQ(log.count("damaged"), 0) << log.text();
    EXPECT_TRUE(decoder.failure().empty());
    decoder.stop();
    EXPECT_EQ(log.count(spdlog::level::debug, "Decoding thread finished"), 1);
}

// Far behind the playback, the worker drops late frames and, in H.264, does not even decode the
// pictures no other one refers to, up to the last frame: the file still reads as whole, and the
// frames queued and those dropped add up to every frame of it. A frame dropped is never converted:
// of a 10-bit video, whose frames are converted to 8 bits, only those queued are.
TEST(VideoDecoderTest, AWholeFileDecodedBehindThePlaybackIsNeitherCutShortNorShortOfFrames)
{
    TestVideo mpeg4;
    mpeg4.frameCount = 48; // its last frame 1.88 s; every seventh queued, the last at 1.72 s
    TestVideo h264 = video("mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P);
    h264.frameCount = 48;
    h264.keyFrameInterval = 12;
    h264.bFrames = 1;
    TestVideo tenBit = video("mp4", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P10LE);
    tenBit.frameCount = 48;
    tenBit.keyFrameInterval = 12;
    const struct {
        const char *name;
        TestVideo made;
        bool converted; // its frames do not come in the format queued
    } cases[] = { { "MPEG-4, late frames dropped", mpeg4, false },
                  { "H.264, B-frames not decoded", h264, false },
                  { "H.264 10-bit, late frames dropped unconverted", tenBit, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        writeTestVideo(folder.file("video.mp4"), c.made);
        LogCapture log({ "video_decoder" });
        VideoDecoder decoder;
        // The screen is far ahead: every frame after the first one is late.
        decoder.setPlaybackPosition(100.0);
        ASSERT_TRUE(startDecoding(decoder, folder.file("video.mp4")));
        const std::vector<Received> frames = takeFrames(decoder);
        ASSERT_TRUE(decoder.hasReachedEnd());
        EXPECT_LT(frames.size(), 48u) << "nothing was dropped";
        EXPECT_TRUE(decoder.failure().empty()) << decoder.failure();
        EXPECT_EQ(log.count("stops early"), 0) << log.text();
        EXPECT_EQ(frames.size() + decoder.takeLateDroppedFrames(), 48u);
        EXPECT_EQ(decoder.takeConvertedFrames(), c.converted ? frames.size() : 0u);
    }
}

// A position set as advancing moves on with the clock between two settings, as the screen's does:
// frames decoded after it has passed them are late, though no new position was set. One that
// stands still makes none late here.
TEST(VideoDecoderTest, AnAdvancingPlaybackPositionMakesFramesLateWithoutANewSetting)
{
    TemporaryFolder folder;
    TestVideo made;
    made.frameCount = 48; // 1.88 s
    writeTestVideo(folder.file("video.mp4"), made);
    for (const bool advancing : { false, true }) {
        SCOPED_TRACE(advancing ? "advancing" : "standing still");
        VideoDecoder decoder;
        decoder.setPlaybackPosition(0.0, advancing);
        // By the start the advancing position is past the first frames but for the first one, which
        // is never late.
        std::this_thread::sleep_for(1000ms);
        ASSERT_TRUE(startDecoding(decoder, folder.file("video.mp4")));
        const std::vector<Received> frames = takeFrames(decoder);
        ASSERT_TRUE(decoder.hasReachedEnd());
        const uint64_t dropped = decoder.takeLateDroppedFrames();
        EXPECT_EQ(frames.size() + dropped, 48u);
        if (advancing) // of the 23 frames it passed, one in every 250 ms is kept
            EXPECT_GE(dropped, 10u);
        else
            EXPECT_EQ(dropped, 0u);
    }
}

// Far behind the playback position with a key frame shortly after it, the worker decodes on from
// that key frame: the frames before it are neither decoded nor queued, and are counted as dropped;
// the frames from the key frame on are their own pictures, every one of them. Too far ahead, or only a little behind, it decodes on, and the late frames it
// keeps come between.
TEST(VideoDecoderTest, FarBehindThePlaybackTheWorkerGoesOnFromTheNextKeyFrame)
{
    TemporaryFolder folder;
    TestVideo made; // MPEG-4, 25 frames a second, a key frame every fifth
    made.frameCount = 48;
    writeTestVideo(folder.file("video.mp4"), made);
    const struct {
        const char *name;
        double position;
        bool skips; // to the key frame at 1 s
    } cases[] = {
        { "key frame 0.1 s after the position", 0.9, true },
        { "key frame at the position", 1.0, true },
        { "a little behind", 0.2, false },
        // The next key frame would be past the end of the file.
        { "beyond the last key frame", 1.85, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VideoDecoder decoder;
        decoder.setPlaybackPosition(c.position);
        ASSERT_TRUE(startDecoding(decoder, folder.file("video.mp4")));
        const std::vector<Received> frames = takeFrames(decoder);
        ASSERT_TRUE(decoder.hasReachedEnd());
        ASSERT_FALSE(frames.empty());
        EXPECT_NEAR(frames[0].pts, 0.0, 1e-6);
        // From 0.1 s: the frame after the first may be decoded before the first is queued, when the
        // worker is not yet behind.
        const auto between = std::count_if(frames.begin(), frames.end(),
                                           [](const Received &frame) { return frame.pts > 0.1 && frame.pts < 0.999; });
        const auto fromKeyFrame =
                std::count_if(frames.begin(), frames.end(), [](const Received &frame) { return frame.pts > 0.999; });
        if (c.skips) {
            EXPECT_EQ(between, 0);
            EXPECT_EQ(fromKeyFrame, 23);
        } else {
            EXPECT_GT(between, 0);
        }
        EXPECT_EQ(frames.size() + decoder.takeLateDroppedFrames(), 48u);
        EXPECT_TRUE(decoder.failure().empty()) << decoder.failure();
        for (const Received &frame : frames) {
            const int index = int(std::lround(frame.pts * made.framesPerSecond));
            SCOPED_TRACE("frame " + std::to_string(index));
            for (size_t q = 0; q < 4; ++q) {
                const int x = q % 2 ? made.width * 3 / 4 : made.width / 4;
                const int y = q / 2 ? made.height * 3 / 4 : made.height / 4;
                const auto expected = patternColor(index, x, y, made.width, made.height);
                for (size_t component = 0; component < 3; ++component)
                    EXPECT_NEAR(frame.quadrants[q][component], expected[component], 4) << "quadrant " << q;
            }
        }
    }
}

TEST(VideoDecoderTest, SoftwareDecodingAfterProbingEachHardwareTypeInTurn)
{
    TemporaryFolder folder;
    writeTestVideo(folder.file("short.mp4"), TestVideo{});
    VelUtils::Logger::logger("ffmpeg", spdlog::level::trace)->set_level(spdlog::level::trace);
    LogCapture log({ "video_decoder", "ffmpeg" });
    VideoDecoder decoder;
    ASSERT_TRUE(startDecoding(decoder, folder.file("short.mp4")));
    // FFmpeg's own answers to the probe ("Cannot load libcuda.so.1") are no news to the user.
    for (const LogCapture::Line &line : log.lines())
        EXPECT_LT(line.level, spdlog::level::warn) << line.text;
    // This machine has none of the three devices; each is either not in FFmpeg's build or fails.
    int previous = -1;
    for (const char *type : { "cuda", "vaapi", "qsv" }) {
        const int listed = log.indexOf(std::string(type) + " listed but failed to initialize");
        const int missing = log.indexOf(std::string(type) + " Video Decoder is not available");
        const int at = std::max(listed, missing);
        EXPECT_GT(at, previous) << type;
        previous = at;
    }
    EXPECT_EQ(log.count(spdlog::level::debug, "No suitable hardware decoding found"), 1);
    EXPECT_EQ(log.count(spdlog::level::info, "Using software decoding"), 1);
    EXPECT_FALSE(decoder.hardwareDecoding());
    EXPECT_EQ(takeFrames(decoder).size(), 12u);
}

// A hardware decoder that fails while playing hands over to software, which decodes the failed
// packet again: no frame is lost.
TEST(VideoDecoderTest, HardwareFailureWhilePlayingSwitchesToSoftwareWithoutLosingAFrame)
{
    TemporaryFolder folder;
    writeTestVideo(folder.file("short.mp4"), TestVideo{});
    LogCapture log({ "video_decoder" });
    VideoDecoder decoder;
    decoder.path.set(folder.file("short.mp4").string());
    ASSERT_TRUE(decoder.open() && decoder.selectCodecs() && decoder.canDecode());
    tav::brisel::Private::VideoDecoderTestSeam::failNextSendAsHardware(decoder);
    decoder.start();
    const std::vector<Received> frames = takeFrames(decoder);
    ASSERT_EQ(frames.size(), 12u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_NEAR(frames[i].pts, double(i) / 25, 1e-6);
    EXPECT_FALSE(decoder.hardwareDecoding());
    EXPECT_EQ(log.count(spdlog::level::warn, "Retrying packet decode after fallback to software"), 1);
    EXPECT_EQ(log.count(spdlog::level::warn, "Successfully switched to software decoding"), 1);
}

std::set<pid_t> threadsOfThisProcess()
{
    std::set<pid_t> threads;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    return threads;
}

int niceOf(pid_t thread)
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

// Every thread a decoder makes (its worker, FFmpeg's frame threads, the conversion's, those of the
// software decoder that takes over from failed hardware on the worker) runs at the program's
// priority: ten nice steps below it, on two cores, they waited for the drawing threads longer than
// they ran, and a video that the machine decodes in time dropped most of its frames. The thread
// that opened the decoder keeps its own.
TEST(VideoDecoderTest, TheDecodersThreadsRunAtTheProgramsPriority)
{
    TemporaryFolder folder;
    // Converted from 4:4:4: the conversion's threads are made too.
    writeTestVideo(folder.file("short.nut"), video("nut", AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV444P));
    const int callerNice = niceOf(gettid());
    const int decoderNice = niceOf(getpid());
    for (const bool hardwareFails : { false, true }) {
        SCOPED_TRACE(hardwareFails ? "after a hardware failure" : "from the start");
        const std::set<pid_t> before = threadsOfThisProcess();
        VideoDecoder decoder;
        decoder.path.set(folder.file("short.nut").string());
        ASSERT_TRUE(decoder.open() && decoder.selectCodecs() && decoder.canDecode());
        if (hardwareFails)
            tav::brisel::Private::VideoDecoderTestSeam::failNextSendAsHardware(decoder);
        decoder.start();
        ASSERT_EQ(takeFrames(decoder).size(), 12u);
        // The worker waits at the end of the file: it and the codec's threads are all still there.
        std::vector<pid_t> made;
        for (const pid_t thread : threadsOfThisProcess()) {
            if (!before.contains(thread))
                made.push_back(thread);
        }
        const unsigned frameThreads = tav::brisel::Private::decoderThreadCount();
        EXPECT_GE(made.size(), frameThreads > 1 ? 1 + frameThreads : 1);
        for (const pid_t thread : made)
            EXPECT_EQ(niceOf(thread), decoderNice) << "thread " << thread;
        EXPECT_EQ(niceOf(gettid()), callerNice);
    }
}

TEST(VideoDecoderTest, FileWithOnlyAudioHasNoCodecToDecode)
{
    TemporaryFolder folder;
    TestVideo audio;
    audio.container = "matroska";
    audio.withVideo = false;
    audio.withAudio = true;
    writeTestVideo(folder.file("audio.mkv"), audio);
    VideoDecoder decoder;
    decoder.path.set(folder.file("audio.mkv").string());
    ASSERT_TRUE(decoder.open());
    EXPECT_FALSE(decoder.selectCodecs());
    EXPECT_FALSE(decoder.canDecode());
    decoder.start(); // refused: nothing to decode
    EXPECT_EQ(decoder.frameQueue(), nullptr);
    EXPECT_FALSE(decoder.isRunning());
    decoder.seek(1.0);
    EXPECT_TRUE(decoder.waitForSeek(0ms)); // returns at once
}

struct BrokenCase {
    const char *name;
    std::function<std::string(TemporaryFolder &)> make; // the path
    const char *expectedError; // the error open logs; null when it opens and decoding ends early
};

std::string writeBytes(const std::filesystem::path &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

std::string readBytes(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Broken or missing files: refused with a logged error naming the file, or decoded as far as they
// go with a logged error naming the file; never a crash (AddressSanitizer watches the reads), and the
// decoder ends cleanly.
TEST(VideoDecoderTest, BrokenOrMissingFilesAreRefusedOrEndDecodingCleanly)
{
    const BrokenCase cases[] = {
        { "empty path", [](TemporaryFolder &) { return std::string(); }, "Media file path is empty or null" },
        { "missing", [](TemporaryFolder &f) { return f.file("missing.mp4").string(); }, "Failed to open video file: " },
        { "zero bytes", [](TemporaryFolder &f) { return writeBytes(f.file("empty.mp4"), ""); },
          "Failed to open video file: " },
        { "random bytes",
          [](TemporaryFolder &f) {
              std::mt19937 random(45);
              std::string bytes(64 * 1024, '\0');
              for (char &byte : bytes)
                  byte = char(random());
              return writeBytes(f.file("random.mp4"), bytes);
          },
          "Failed to open video file: " },
        { "cut short, index at the end",
          [](TemporaryFolder &f) {
              writeTestVideo(f.file("whole.mp4"), TestVideo{});
              const std::string bytes = readBytes(f.file("whole.mp4"));
              return writeBytes(f.file("cut.mp4"), bytes.substr(0, bytes.size() / 2));
          },
          "Failed to open video file: " },
        { "cut short, index first",
          [](TemporaryFolder &f) {
              TestVideo indexFirst;
              indexFirst.indexFirst = true;
              writeTestVideo(f.file("whole.mp4"), indexFirst);
              const std::string bytes = readBytes(f.file("whole.mp4"));
              return writeBytes(f.file("cut.mp4"), bytes.substr(0, bytes.size() * 2 / 3));
          },
          nullptr },
        { "corrupted",
          [](TemporaryFolder &f) {
              TestVideo indexFirst;
              indexFirst.indexFirst = true;
              writeTestVideo(f.file("whole.mp4"), indexFirst);
              std::string bytes = readBytes(f.file("whole.mp4"));
              std::mt19937 random(7);
              for (size_t i = bytes.size() / 2; i < bytes.size() * 3 / 4; ++i)
                  bytes[i] = char(random());
              return writeBytes(f.file("corrupted.mp4"), bytes);
          },
          nullptr },
    };
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string file = c.make(folder);
        LogCapture log({ "video_decoder" });
        VideoDecoder decoder;
        decoder.path.set(file);
        if (c.expectedError) {
            EXPECT_FALSE(decoder.open());
            EXPECT_TRUE(log.containsPrefix(spdlog::level::err, c.expectedError)) << log.text();
            EXPECT_FALSE(decoder.selectCodecs());
            EXPECT_FALSE(decoder.canDecode());
            continue;
        }
        ASSERT_TRUE(decoder.open() && decoder.selectCodecs() && decoder.canDecode());
        decoder.start();
        const std::vector<Received> frames = takeFrames(decoder);
        EXPECT_TRUE(decoder.hasReachedEnd());
        EXPECT_LT(frames.size(), 12u);
        if (std::string(c.name) == "cut short, index first") {
            EXPECT_NE(decoder.failure().find("the file is cut short or damaged"), std::string::npos)
                    << decoder.failure();
            EXPECT_EQ(log.count(spdlog::level::err, "Video file " + file + " stops early: " + decoder.failure()), 1)
                    << log.text();
        }
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_GT(frames[i].pts, frames[i - 1].pts);
        decoder.stop();
        EXPECT_EQ(log.count(spdlog::level::debug, "Decoding thread finished"), 1);
        // The decoder's own messages do not say which file: one of ours does, once.
        EXPECT_EQ(log.count(spdlog::level::err, "Video file " + file
                                    + " has damaged picture data; its pictures are shown as the decoder could mend them"),
                  1)
                << log.text();
    }
}

// What the user is told before any decoder starts: each file that cannot play names its cause.
TEST(VideoDecoderTest, FileProblemsNameTheCauseBeforeDecoding)
{
    TemporaryFolder folder;
    writeTestVideo(folder.file("good.mp4"), TestVideo{});
    TestVideo indexFirst;
    indexFirst.indexFirst = true;
    writeTestVideo(folder.file("index_first.mp4"), indexFirst);
    TestVideo audioOnly;
    audioOnly.withVideo = false;
    audioOnly.withAudio = true;
    audioOnly.container = "matroska";
    writeTestVideo(folder.file("audio.mkv"), audioOnly);
    const std::string whole = readBytes(folder.file("good.mp4"));
    const std::string cutIndexFirst = readBytes(folder.file("index_first.mp4"));
    struct ProblemCase {
        const char *name;
        std::filesystem::path file;
        const char *cause; // null: it opens
    };
    const ProblemCase cases[] = {
        { "missing", folder.file("missing.mp4"), "The file does not exist or is not a regular file." },
        { "a folder", folder.file(""), "The file does not exist or is not a regular file." },
        { "empty", writeBytes(folder.file("empty.mp4"), ""), "The file is empty." },
        { "text", writeBytes(folder.file("text.mp4"), "This is not a video.\n"), "It is not a video file that can be read (" },
        { "cut short, index at the end", writeBytes(folder.file("cut.mp4"), whole.substr(0, whole.size() / 2)),
          "It is not a video file that can be read (" },
        { "audio only", folder.file("audio.mkv"), "It holds no video stream." },
        // Opens: it fails only part-way (see the broken files above).
        { "cut short, index first",
          writeBytes(folder.file("cut_index_first.mp4"), cutIndexFirst.substr(0, cutIndexFirst.size() * 2 / 3)),
          nullptr },
        { "whole", folder.file("good.mp4"), nullptr },
    };
    for (const ProblemCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> problem = VideoDecoder::fileProblem(c.file);
        if (!c.cause) {
            EXPECT_FALSE(problem.has_value()) << *problem;
            continue;
        }
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->rfind(c.cause, 0), 0u) << *problem;
    }
}

// With frame threads a picture may come out before its error concealment marked it: the decoder
// also hears of errors from FFmpeg's log, through the codec context's opaque value, which the frame
// threads' copies share. Only registered flags are written, and only for errors.
TEST(VideoDecoderTest, ErrorsTheCodecLogsReachOnlyTheFlagWatchingIt)
{
    struct ContextDeleter {
        void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
    };
    const std::unique_ptr<AVCodecContext, ContextDeleter> watched(avcodec_alloc_context3(nullptr));
    const std::unique_ptr<AVCodecContext, ContextDeleter> other(avcodec_alloc_context3(nullptr));
    ASSERT_TRUE(watched && other);
    std::atomic<bool> flag = true;
    std::atomic<bool> unregistered = false;
    tav::brisel::Private::watchCodecErrors(*watched, flag);
    EXPECT_FALSE(flag) << "watching starts afresh";
    other->opaque = &unregistered; // another user's value in the same place

    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET); // the messages below are the test's own
    av_log(watched.get(), AV_LOG_WARNING, "a warning\n");
    av_log(watched.get(), AV_LOG_INFO, "concealing errors\n");
    EXPECT_FALSE(flag);
    av_log(other.get(), AV_LOG_ERROR, "an error of another context\n");
    EXPECT_FALSE(flag);
    EXPECT_FALSE(unregistered);
    AVCodecContext threadCopy = *watched; // a frame thread's copy keeps the opaque value
    av_log(&threadCopy, AV_LOG_ERROR, "error while decoding MB 0 6\n");
    EXPECT_TRUE(flag);

    flag = false;
    tav::brisel::Private::unwatchCodecErrors(flag);
    av_log(watched.get(), AV_LOG_ERROR, "after the decoder went\n");
    EXPECT_FALSE(flag);
    av_log_set_level(level);
}

// The decoder ends cleanly whatever state it is in; stop and close may come in any number.
TEST(VideoDecoderTest, DestructionIsCleanInEveryState)
{
    TemporaryFolder folder;
    TestVideo longer;
    longer.frameCount = 40;
    const auto file = folder.file("video.mp4").string();
    writeTestVideo(file, longer);
    const struct {
        const char *name;
        std::function<void(VideoDecoder &)> bringInto;
    } cases[] = {
        { "never opened", [](VideoDecoder &) {} },
        { "stopped before start", [](VideoDecoder &d) { d.stop(); d.stop(); } },
        { "refused", [&](VideoDecoder &d) { d.path.set(file + ".missing"); EXPECT_FALSE(d.open()); } },
        { "opened, not started", [&](VideoDecoder &d) { d.path.set(file); EXPECT_TRUE(d.open()); } },
        { "paused before its first read",
          [&](VideoDecoder &d) {
              d.paused.set(true);
              ASSERT_TRUE(startDecoding(d, file));
              std::this_thread::sleep_for(10ms);
          } },
        { "paused while playing",
          [&](VideoDecoder &d) {
              ASSERT_TRUE(startDecoding(d, file));
              takeFrames(d, 3);
              d.paused.set(true);
          } },
        { "blocked in push", [&](VideoDecoder &d) { ASSERT_TRUE(startDecoding(d, file)); waitForFullQueue(d); } },
        { "seek pending while paused",
          [&](VideoDecoder &d) {
              d.paused.set(true);
              ASSERT_TRUE(startDecoding(d, file));
              d.seek(1.0);
          } },
        { "ended",
          [&](VideoDecoder &d) {
              ASSERT_TRUE(startDecoding(d, file));
              takeFrames(d);
              EXPECT_TRUE(d.hasReachedEnd());
          } },
        { "ended, then sought while paused",
          [&](VideoDecoder &d) {
              ASSERT_TRUE(startDecoding(d, file));
              takeFrames(d);
              d.paused.set(true);
              d.seek(0.5);
          } },
        { "stopped and closed twice",
          [&](VideoDecoder &d) {
              ASSERT_TRUE(startDecoding(d, file));
              d.stop();
              d.stop();
              EXPECT_EQ(d.frameQueue(), nullptr);
              EXPECT_FALSE(d.isRunning());
              d.close();
              d.close();
          } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        {
            VideoDecoder decoder;
            EXPECT_FALSE(decoder.isRunning());
            c.bringInto(decoder);
        }
        // A worker waiting in push or for the pause is woken, not left to a time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
}

} // namespace
} // namespace OkrelTest
