/*
 * Creates temporary folders filled from a list of relative paths and returns their URLs. The
 * folders are kept in m_folders, and any failure to create something ends the process.
 */
#include "folder_fixtures.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

FolderFixtures::FolderFixtures(QObject *parent)
    : QObject(parent)
{
}

FolderFixtures::~FolderFixtures() = default;

// An entry ending in a slash becomes a folder, any other an empty file: "a/b.png" makes the folder
// a and the file in it.
QUrl FolderFixtures::make(const QStringList &entries)
{
    auto &folder = m_folders.emplace_back(std::make_unique<QTemporaryDir>());
    if (!folder->isValid())
        qFatal("No temporary folder: %s", qPrintable(folder->errorString()));
    const QDir root(folder->path());
    for (const QString &entry : entries) {
        const QString path = root.filePath(entry);
        const bool isFolder = entry.endsWith(QLatin1Char('/'));
        if (!root.mkpath(isFolder ? path : QFileInfo(path).path()))
            qFatal("Cannot make the folder for %s", qPrintable(path));
        if (!isFolder) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("Cannot make the file %s", qPrintable(path));
        }
    }
    return QUrl::fromLocalFile(folder->path());
}
