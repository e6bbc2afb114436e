#pragma once

#include <QtCore/QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// The playback state of the current video as the side menu shows it, and the menu's seek commands.
// Nothing is persisted. Times are in seconds.
class VideoController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Video)
    QML_SINGLETON

    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double currentTimestamp READ currentTimestamp NOTIFY currentTimestampChanged)
    Q_PROPERTY(bool isDecoding READ isDecoding NOTIFY isDecodingChanged)

public:
    explicit VideoController(QObject *parent = nullptr);

    bool paused() const { return m_paused; }
    double duration() const { return m_duration; }
    double currentTimestamp() const { return m_currentTimestamp; }
    bool isDecoding() const { return m_isDecoding; }

    void setPaused(bool paused);
    // For the shell; the two times refuse NaN and the infinities.
    void setDuration(double duration);
    void setCurrentTimestamp(double currentTimestamp);
    void setIsDecoding(bool isDecoding);

Q_SIGNALS:
    void pausedChanged(bool paused);
    void durationChanged(double duration);
    void currentTimestampChanged(double currentTimestamp);
    void seekForward();
    void seekBackward();
    // Passed on as given, without comparing it with the duration.
    void seekAt(double position);
    void isDecodingChanged(bool isDecoding);

private:
    bool m_paused = false;
    bool m_isDecoding = false;
    double m_duration = 0.0;
    double m_currentTimestamp = 0.0;
};
