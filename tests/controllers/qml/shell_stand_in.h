#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QQmlEngine;

// Stands in for the shell in the side menu's QML tests: it reports the live state that QML may only
// read (what the open file is, the video's playback) through the controllers' C++ setters, as the
// shell does, and reads the settings file back through a settings object of its own.
class ShellStandIn : public QObject
{
    Q_OBJECT

public:
    explicit ShellStandIn(QQmlEngine *engine);

    Q_INVOKABLE void setRootFolder(const QUrl &rootFolder) const;
    Q_INVOKABLE void setIsModel(bool isModel) const;
    Q_INVOKABLE void setIsVideo(bool isVideo) const;
    Q_INVOKABLE void setVideoDuration(double duration) const;
    Q_INVOKABLE void setVideoTimestamp(double timestamp) const;
    Q_INVOKABLE void setVideoDecoding(bool isDecoding) const;
    Q_INVOKABLE void setSpaceMouseConnected(bool connected) const;
    // The shell's key for the cursors shown.
    Q_INVOKABLE void cycleCursorDisplayMode() const;
    // The text stored under "group/key" in the per-user settings file, empty while there is none.
    Q_INVOKABLE QString settingsValue(const QString &key) const;

private:
    template <typename Controller>
    Controller *controller(const char *name) const;

    QQmlEngine *m_engine;
};
