#pragma once

// FFmpeg's headers need the C99 integer macros first.
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include <array>
#include <filesystem>
#include <optional>
#include <string>

struct AVFrame;

namespace OkrelTest {

// Small videos made by the tests with FFmpeg's own encoders, each frame a known pattern: four flat
// quadrants whose colours change from frame to frame.
struct TestVideo {
    std::string container = "mp4"; // FFmpeg muxer name
    AVCodecID codec = AV_CODEC_ID_MPEG4;
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P; // what the encoder is fed
    int width = 96;
    int height = 64;
    int frameCount = 12;
    int framesPerSecond = 25;
    int keyFrameInterval = 5; // frames from one key frame to the next, exactly
    int bFrames = 0; // H.264: pictures between two references, always there and never referred to
    bool withVideo = true;
    bool withAudio = false; // a silent audio stream, ahead of the video stream
    bool indexFirst = false; // mp4: the index before the media data, so a cut file still opens
    bool detailed = false; // luma texture over the pattern
    int encoderThreads = 1; // more make a large video sooner, with another stream of the same pictures
    std::optional<std::array<int, 3>> solidColor; // 8-bit limited-range Y, Cb, Cr of every pixel instead
};

void writeTestVideo(const std::filesystem::path &file, const TestVideo &video);

// The pattern's 8-bit limited-range Y, Cb and Cr of a frame at a luma position.
std::array<int, 3> patternColor(int frameIndex, int x, int y, int width, int height);

// Y, Cb and Cr of an 8-bit 4:2:0 frame (yuv420p, yuvj420p or nv12) at a luma position.
std::array<int, 3> sampleFrame(const AVFrame &frame, int x, int y);

// A file of its own in a folder that lives as long as the object.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    std::filesystem::path file(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace OkrelTest
