#pragma once

#include <renderer/brisel/frame_queue.h>

#include <VelBindings/property.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace spdlog {
class logger;
}

namespace tav::brisel {

namespace Private {

struct FormatContextDeleter {
    void operator()(AVFormatContext *context) const noexcept;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext *context) const noexcept;
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const noexcept;
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const noexcept;
};
struct ScalerDeleter {
    void operator()(SwsContext *scaler) const noexcept;
};

// Lets the tests drive what this machine's hardware cannot (see video_decoder.cpp).
struct VideoDecoderTestSeam;

// Sends FFmpeg's log, for the whole process, through the program's (logFfmpegMessage in
// ffmpeg_log.h), watching it for the codec errors below on the way. The first call does it.
void routeFfmpegLog();
// Sets flag whenever FFmpeg logs an error for the codec context or a frame thread's copy of it.
void watchCodecErrors(AVCodecContext &context, std::atomic<bool> &flag);
// Forgets the flag; call once no codec context names it any more.
void unwatchCodecErrors(std::atomic<bool> &flag);

} // namespace Private

// Decodes one video file on a worker thread of its own into a FrameQueue of frames in system
// memory, earliest first. Hardware decoding (CUDA, VAAPI, QSV) is tried first, software decoding
// is the fallback, also when the hardware fails while playing.
//
// Frames are queued as 8-bit 4:2:0, planar or NV12 (yuv420p, yuvj420p and nv12 as they come, other
// formats converted), all of the size and format of the first frame.
//
// Every public operation runs on one thread (the renderer's): open, selectCodecs, canDecode, then
// start; stop (or destruction) ends the worker. While `paused` the worker waits before its next
// read; the start and a seek let it read on until their first frame is queued, so that a paused
// video shows its first picture and the one sought. A seek lands on the frame shown at the asked
// time: the worker seeks to the key frame before it and decodes, without queueing, up to it, while
// the caller goes on (isSeekPending tells when the frame is queued).
//
// At the end of the file, or when its data stops part-way, the worker waits for a seek instead of
// ending: playing the video again needs no new decoder, and nothing is opened again on the caller's
// thread.
class VideoDecoder
{
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Opens `path`; false, with an error logged, when it cannot be read as a media file.
    bool open();
    // Chooses the first video stream that can be decoded; false when there is none.
    bool selectCodecs();
    // Sets up hardware or else software decoding of the chosen stream.
    bool canDecode();
    // Makes the frame queue and starts the worker. Once per decoder.
    void start();
    // Ends and joins the worker and destroys the queue. Safe at any time, and more than once.
    void stop();

    // Seconds from the start of the file; clamped to the file's length. Also after the end of the
    // file; false, and nothing sought, when the worker has stopped.
    bool seek(double seconds);
    // Seconds from the target of the seek still pending, else from the most recently queued frame;
    // forward when positive. False as seek.
    bool seekRelative(double offset);
    // The first frame after the latest seek is neither queued yet nor given up on (at the end of
    // the file a seek may queue none).
    bool isSeekPending() const { return m_seekPending; }
    // Returns true once the first frame after the latest seek is queued, or the worker has ended
    // or reached the end of the file; false when the limit passed first.
    bool waitForSeek(std::chrono::milliseconds limit);

    // The playback position in seconds that the caller shows now; negative while it shows none in
    // time (paused, seeking). Advancing, it moves on with the steady clock until the next call: the
    // worker decodes several frames between two calls while it is behind, each later than the one
    // before, and a position read once would take them for less late than they are. A frame
    // decoded more than lateDropSeconds before it is dropped without being converted or queued, so
    // that a video the worker cannot keep up with plays in real time with fewer frames rather than
    // in slow motion; at least one frame in every longestLateGapSeconds of the video is queued all
    // the same. While the worker is behind it does not decode the pictures that no other picture
    // refers to. Behind by more than longestLateGapSeconds, with a key frame at most
    // skipAheadSeconds after the position, it goes on from that key frame without reading the
    // pictures before it: they would all be late, and decoding them would keep it behind.
    void setPlaybackPosition(double seconds, bool advancing = false);
    static constexpr double lateDropSeconds = 0.06;
    static constexpr double longestLateGapSeconds = 0.25;
    static constexpr double skipAheadSeconds = 1.0;
    // Frames of the file reached but never queued since the last call: dropped as late, not
    // decoded while behind (counted once the file is read to its end), or not convertible. With
    // the frames queued they make every frame from the start or the latest seek to the end.
    uint64_t takeLateDroppedFrames() { return m_lateDroppedFrames.exchange(0); }
    // Frames converted to the queued format since the last call (those that do not come in it):
    // a frame dropped as late is never among them.
    uint64_t takeConvertedFrames() { return m_convertedFrames.exchange(0); }

    // Why a file cannot be played, read without decoding it: not readable as a media file, no video
    // stream, no decoder for it. None when it opens.
    static std::optional<std::string> fileProblem(const std::filesystem::path &file);
    // Why the worker ended before the end of the video: the file's data stopped or could not be
    // read or decoded. Empty while it runs and after a whole video.
    std::string failure() const;

    // Seconds; 0 when the file does not tell. Known from selectCodecs on.
    double duration() const { return m_duration; }
    // The video stream's frame duration, seconds; 0 when it does not tell. After selectCodecs.
    double frameSeconds() const;
    // Timestamp of the most recently queued frame, seconds: decoding runs ahead of the screen.
    double currentTimestamp() const;
    // The worker runs: from start until stop, also while it waits at the end of the file.
    bool isRunning() const { return m_running; }
    // The worker has read the whole file, or its data stopped (failure says why), and waits for a
    // seek; the frames it queued may still wait to be shown.
    bool hasReachedEnd() const { return m_atEnd; }
    bool hardwareDecoding() const { return m_hardwareDecoding; }
    // Null before start and after stop.
    FrameQueue *frameQueue() const { return m_frameQueue.get(); }
    void close();

    VelBindings::Property<std::string> path;
    VelBindings::Property<bool> paused{ false };
    // Called on the worker's thread once the frame that the start or a seek waits for is queued,
    // or given up on (the end of the file, the worker's end): isSeekPending is false by then; and
    // once a frame asked for by wakeOnNextFrame is queued. Set before start.
    std::function<void()> frameWake;
    // Calls frameWake once the next frame is queued: the caller found the queue empty (under the
    // queue's lock, so that a frame queued meanwhile is seen there or wakes it) and waits for the
    // decoder instead of asking again and again.
    void wakeOnNextFrame() { m_wakeOnNextFrame = true; }

private:
    friend struct Private::VideoDecoderTestSeam;

    bool initializeCommonCodecSetup();
    bool allocateFrames(bool withTransferFrame);
    bool tryInitializeHardwareDecoding(int deviceType);
    bool tryInitializeSoftwareDecoding();
    bool fallbackToSoftwareDecoding();
    void decodeFrames();
    int decodePacket(AVPacket *packet);
    void seekOnWorker(std::unique_lock<std::mutex> &lock);
    // At the end of the file: waits for a seek (true) or the stop (false).
    bool waitAtEnd();
    // The playback position now, seconds; negative while there is none.
    double playbackPosition() const;
    // A frame so late against the playback position that it is dropped unconverted.
    bool dropAsLate(double pts);
    // Far behind the playback position: the packets up to the key frame after it, which are not
    // decoded (true for each).
    bool skipWhileBehind(const AVPacket &packet);
    // Notes a video packet read: how far the file's data goes, and, decoded, one frame more to
    // account for.
    void noteVideoPacket(const AVPacket &packet, bool decoded);
    // At the end of the file: the frames sent that the codec never gave back were not decoded.
    void countFramesNotDecoded();
    double streamDuration() const;
    AVFrame *copyForQueue(const AVFrame &source);
    bool requestSeek(double target);
    void queueFrame(AVFrame *copy, double pts);
    // Keeps the frame that a seek drops, for the end of the file; true when it was dropped.
    bool dropBeforeSeekTarget(const AVFrame &frame, double pts);
    void queueFrameAndCopy(const AVFrame &source, double pts);
    void endWorker(int readResult, int decodeStatus);

    std::unique_ptr<AVFormatContext, Private::FormatContextDeleter> m_formatContext;
    bool m_opened = false;
    const AVCodec *m_codec = nullptr;
    AVCodecParameters *m_codecParameters = nullptr; // belongs to the format context
    int m_videoStreamIndex = -1;
    std::unique_ptr<AVCodecContext, Private::CodecContextDeleter> m_codecContext;
    std::unique_ptr<AVFrame, Private::FrameDeleter> m_frame;
    std::unique_ptr<AVFrame, Private::FrameDeleter> m_transferFrame;
    std::unique_ptr<AVPacket, Private::PacketDeleter> m_packet;
    std::atomic<bool> m_hardwareDecoding = false;
    std::thread m_worker;
    std::atomic<bool> m_running = false;
    std::unique_ptr<FrameQueue> m_frameQueue;
    std::shared_ptr<spdlog::logger> m_logger;

    // What every queued frame is made to be, fixed by the first decoded frame; the worker's only.
    int m_queuedFormat = -1;
    int m_queuedWidth = 0;
    int m_queuedHeight = 0;
    std::unique_ptr<SwsContext, Private::ScalerDeleter> m_scaler;
    // What m_scaler converts from.
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    int m_scaledFormat = -1;
    bool m_conversionFailed = false;
    // The file the worker's messages name: `path` may change while it runs.
    std::string m_openedPath;
    // Damaged picture data is reported once per file.
    bool m_damageReported = false;
    // Set from FFmpeg's log when this decoder's codec logs an error: with frame threads a picture can
    // be handed out before its error concealment has marked it, so the frame's flags alone miss it.
    std::atomic<bool> m_codecLoggedError = false;
    double m_lastQueuedPts = 0.0;
    // Frames before it are decoded and dropped after a seek (negative: none); the last one dropped
    // is kept in case the file ends before the target. The worker's only.
    double m_dropBefore = -1.0;
    std::unique_ptr<AVFrame, Private::FrameDeleter> m_lastDropped;
    double m_lastDroppedPts = 0.0;
    // Fails the next packet sent as hardware decoding would (test seam).
    std::atomic<bool> m_failNextSend = false;

    // Guards the seek request, the pause state the worker sees and currentPts; the worker waits on
    // m_controlChanged while paused, waitForSeek while a seek is pending.
    mutable std::mutex m_seekMutex;
    std::condition_variable m_controlChanged;
    double m_currentPts = 0.0;
    bool m_pausedForWorker = false;
    bool m_seekRequested = false;
    double m_seekTarget = 0.0;
    // Set by a seek request and again when the worker performs it; cleared once a frame decoded
    // after the performed seek is queued, or when the worker ends or reaches the end of the file.
    // Written under m_seekMutex.
    std::atomic<bool> m_seekPending = false;
    // Written under m_seekMutex.
    std::atomic<bool> m_atEnd = false;
    std::string m_failure;
    double m_duration = 0.0;
    // The position the caller set, and the time from which it advances (none: it stands still).
    mutable std::mutex m_positionMutex;
    double m_playbackPosition = -1.0;
    std::optional<std::chrono::steady_clock::time_point> m_positionAdvancesFrom;
    std::atomic<uint64_t> m_lateDroppedFrames = 0;
    std::atomic<uint64_t> m_convertedFrames = 0;
    std::atomic<bool> m_wakeOnNextFrame = false;
    // Presentation time of the last frame queued after late frames were dropped, and of the last
    // frame decoded; the worker's only.
    double m_lastQueuedAfterLate = -1.0;
    double m_lastDecodedPts = 0.0;
    // Since the start or the latest seek: the latest presentation time of the video packets read,
    // which tells how far the data goes whatever was dropped, and the frames sent to the codec and
    // received from it. The worker's only.
    double m_lastReadPts = -1.0;
    uint64_t m_framesSent = 0;
    // While far behind: the index time of the key frame the packets are skipped up to, then the
    // presentation time of that key frame, before which the next packets are skipped too (none:
    // AV_NOPTS_VALUE). The worker's only.
    int64_t m_skipToKeyFrame = INT64_MIN;
    int64_t m_skipLeadingBefore = INT64_MIN;
    uint64_t m_framesReceived = 0;
};

} // namespace tav::brisel
