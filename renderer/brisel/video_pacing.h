#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace tav::brisel {

// The decoded frames waiting to be shown, earliest first, as the pacing sees them.
class PacingQueue
{
public:
    virtual ~PacingQueue() = default;
    // Presentation time of the earliest frame in milliseconds; none when the queue is empty.
    virtual std::optional<double> peekMilliseconds() = 0;
    // Removes the earliest frame.
    virtual void drop() = 0;
    virtual std::size_t size() = 0;
};

// Decides, once per rendered frame, whether the earliest decoded frame is due, against a playback
// clock that stands still while paused. Paused, no frame is due but the first one and a seek's: the
// picture stays the frame it paused on, however long the pause and whatever is redrawn meanwhile. Frames older than the one on
// screen are dropped; a frame late by more than one frame interval is dropped while a later one
// waits, since that one is due too; a frame more than holdMilliseconds early waits for a later call.
// The frame interval is the smallest gap between consecutive frames seen since the restart;
// dropMilliseconds stands for it until two frames with different times were seen. The first frame
// after a start or a seek is shown at once and restarts the timing from itself. The frame after it,
// when late, restarts the timing again from itself, and so does each of the next ones while the one
// before it was late, up to settlingFrames: what held them back was the first frames' draws, with
// the texture, pipelines and memory a new video or position makes, not the playback.
class VideoPacing
{
public:
    // Readings of a steady clock.
    using Clock = std::function<std::chrono::milliseconds()>;

    static constexpr double holdMilliseconds = 16.0;
    static constexpr double dropMilliseconds = 60.0;
    static constexpr double warnMilliseconds = 100.0;
    // How many frames after the first (or a seek's) may restart the timing: a decoder that stays
    // behind still drops frames to keep time.
    static constexpr int settlingFrames = 3;

    explicit VideoPacing(Clock clock);

    // Starts the playback clock again for a new decoding, with nothing shown and no pause taken.
    void restart();
    // The length of the pause in milliseconds when playback resumes; none otherwise.
    std::optional<double> setPaused(bool paused);
    // The next frame shown is the first one queued after a seek.
    void requestSeek() { m_seekRequested = true; }
    // The seek brings no frame (it went past the last one): the timing goes on as before it.
    void cancelSeek() { m_seekRequested = false; }
    bool seekRequested() const { return m_seekRequested; }

    struct Decision {
        bool show = false; // show the earliest queued frame now, then drop it
        bool seekFrame = false; // it is the first frame after a seek
        double lateBy = 0.0; // milliseconds the shown frame is behind the clock; negative when early
    };
    // Drops what is stale and tells whether the earliest remaining frame is due.
    Decision next(PacingQueue &queue);

    // How long until a frame of this presentation time is shown by next; 0 when it would be now.
    double millisecondsUntilDue(double ptsMilliseconds) const;

    // Presentation time of the frame on screen in milliseconds; none before the first one.
    std::optional<double> shownMilliseconds() const
    {
        return m_timed ? std::optional<double>(m_lastShownPts) : std::nullopt;
    }

    // The presentation time in milliseconds that is due now; none before the first frame and while
    // a seek waits for its frame.
    std::optional<double> playbackMilliseconds() const;

    // Whole milliseconds since the last restart.
    double elapsed() const;
    // Milliseconds of playback since the last restart: elapsed() without the pauses.
    double playbackClock() const;

    // How late a frame may be shown while a later one waits: one frame interval.
    double dropThreshold() const;

private:
    Clock m_clock;
    std::chrono::milliseconds m_start{};
    bool m_paused = false;
    bool m_seekRequested = false;
    bool m_timed = false; // base pts and base clock are set
    // Frames still to come that, late, restart the timing instead of being late.
    int m_settlingFrames = 0;
    double m_basePts = 0.0;
    double m_baseClock = 0.0;
    double m_lastShownPts = 0.0;
    double m_pauseStart = 0.0;
    double m_totalPause = 0.0;
    double m_frameInterval = 0.0; // none seen yet
};

} // namespace tav::brisel
