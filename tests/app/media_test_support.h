#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <vector>

namespace OkrelTest {

// Closes every message box that opens while it lives, as a user pressing OK would, and keeps what
// each one said.
class MessageBoxCloser
{
public:
    struct Box
    {
        QString title;
        QString text;
        bool warning;
    };

    MessageBoxCloser();
    std::vector<Box> boxes;

private:
    void closeOpenBoxes();
    QTimer m_timer;
};

// A folder of media files of the test's own; files hold a few bytes, as the recording renderer
// reads none of them.
class MediaFolder
{
public:
    QString path(const QString &relative) const { return m_folder.filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }
    QString sidecarPath(const QString &relative) const { return path(relative) + QStringLiteral(".m3d"); }
    // Creates the file (and its folders) with the content.
    void write(const QString &relative, const QByteArray &content = "media") const;
    void makeFolder(const QString &relative) const;
    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const;
    // The sidecar of the media file as a JSON object; empty when it is missing or no object.
    QJsonObject sidecar(const QString &relative) const;

private:
    QTemporaryDir m_folder;
};

} // namespace OkrelTest
