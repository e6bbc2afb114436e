/*
 * Keeps the playback state and signals when a value differs from the stored one; it plays nothing
 * itself. The early return on an equal value also ends the loop when a handler writes back what it
 * was just given.
 */
#include "video_controller.h"

#include "settings_values_internal.h"

using Controllers::Private::isFiniteSetting;

VideoController::VideoController(QObject *parent)
    : QObject(parent)
{
}

void VideoController::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged(m_paused);
}

void VideoController::setDuration(double duration)
{
    if (!isFiniteSetting(duration, "Video.duration") || duration == m_duration)
        return;
    m_duration = duration;
    Q_EMIT durationChanged(m_duration);
}

void VideoController::setCurrentTimestamp(double currentTimestamp)
{
    // Compared exactly and not limited by the duration: 12.5 is stored even while m_duration is 0.
    if (!isFiniteSetting(currentTimestamp, "Video.currentTimestamp") || currentTimestamp == m_currentTimestamp)
        return;
    m_currentTimestamp = currentTimestamp;
    Q_EMIT currentTimestampChanged(m_currentTimestamp);
}

void VideoController::setIsDecoding(bool isDecoding)
{
    if (isDecoding == m_isDecoding)
        return;
    m_isDecoding = isDecoding;
    Q_EMIT isDecodingChanged(m_isDecoding);
}

#include "moc_video_controller.cpp"
