#include "video_pacing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tav::brisel {

VideoPacing::VideoPacing(Clock clock)
    : m_clock(std::move(clock))
{
    restart();
}

void VideoPacing::restart()
{
    m_start = m_clock();
    m_timed = false;
    m_settlingFrames = 0;
    m_lastShownPts = 0.0;
    m_totalPause = 0.0;
    m_pauseStart = 0.0;
    m_frameInterval = 0.0;
}

double VideoPacing::dropThreshold() const
{
    return m_frameInterval > 0.0 ? m_frameInterval : dropMilliseconds;
}

double VideoPacing::elapsed() const
{
    return static_cast<double>((m_clock() - m_start).count());
}

double VideoPacing::playbackClock() const
{
    // Stopped while paused: a pause never makes a frame due, nor a frame late.
    return (m_paused ? m_pauseStart : elapsed()) - m_totalPause;
}

std::optional<double> VideoPacing::setPaused(bool paused)
{
    if (paused == m_paused)
        return std::nullopt;
    m_paused = paused;
    if (paused) {
        m_pauseStart = elapsed();
        return std::nullopt;
    }
    const double pause = elapsed() - m_pauseStart;
    m_totalPause += pause;
    return pause;
}

double VideoPacing::millisecondsUntilDue(double ptsMilliseconds) const
{
    if (!m_timed || m_seekRequested)
        return 0.0;
    const double clock = playbackClock();
    const double early = ptsMilliseconds - m_basePts + m_baseClock - clock;
    // The clock counts whole milliseconds: a frame due at a fraction is shown from the next whole
    // one on. Asked for sooner, it would be held, and that frame drawn again for nothing.
    return std::max(0.0, std::ceil(early - holdMilliseconds));
}

std::optional<double> VideoPacing::playbackMilliseconds() const
{
    if (!m_timed || m_seekRequested)
        return std::nullopt;
    return playbackClock() - m_baseClock + m_basePts;
}

VideoPacing::Decision VideoPacing::next(PacingQueue &queue)
{
    // Paused, the picture stays the frame it paused on; only the first picture and a seek's come.
    if (m_paused && m_timed && !m_seekRequested)
        return {};
    const double clock = playbackClock();
    std::optional<double> pts = queue.peekMilliseconds();
    if (!pts)
        return {};
    const bool first = !m_timed;
    if (first) {
        m_basePts = *pts;
        m_baseClock = clock;
        m_lastShownPts = 0.0;
        m_timed = true;
    }
    if (m_seekRequested) {
        // Whatever its timestamp, the first frame after a seek is shown now and the timing starts
        // again from it, with the pause so far forgotten: the clock and its base restart together.
        m_seekRequested = false;
        const double now = elapsed();
        m_baseClock = now;
        m_basePts = *pts;
        m_lastShownPts = *pts;
        m_totalPause = 0.0;
        if (m_paused)
            m_pauseStart = now;
        m_settlingFrames = settlingFrames;
        return { .show = true, .seekFrame = true };
    }
    while (m_lastShownPts > *pts) {
        queue.drop();
        if (!(pts = queue.peekMilliseconds()))
            return {};
    }
    // The gap to the frame shown last, as a frame interval: a gap across frames the decoder never
    // queued is longer, and the smallest gap wins.
    const auto noteGap = [this](double gap) {
        if (gap > 0.0 && (m_frameInterval == 0.0 || gap < m_frameInterval))
            m_frameInterval = gap;
    };
    if (!first)
        noteGap(*pts - m_lastShownPts);
    const auto lateness = [&] { return clock - (*pts - m_basePts + m_baseClock); };
    const bool settles = m_settlingFrames > 0 && lateness() > 0.0;
    if (settles)
        m_baseClock += lateness();
    double lateBy = lateness();
    while (queue.size() > 1 && lateBy > dropThreshold()) {
        const double dropped = *pts;
        queue.drop();
        if (!(pts = queue.peekMilliseconds()))
            return {};
        noteGap(*pts - dropped);
        lateBy = lateness();
    }
    if (-lateBy > holdMilliseconds)
        return {};
    m_settlingFrames = first ? settlingFrames : settles ? m_settlingFrames - 1 : 0;
    m_lastShownPts = *pts;
    return { .show = true, .lateBy = lateBy };
}

} // namespace tav::brisel
