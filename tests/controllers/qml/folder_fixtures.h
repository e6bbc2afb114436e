#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <memory>
#include <vector>

class QTemporaryDir;

// Folders on disk for the side menu's QML tests, removed with the engine.
class FolderFixtures : public QObject
{
    Q_OBJECT

public:
    explicit FolderFixtures(QObject *parent);
    ~FolderFixtures() override;

    // A new empty folder holding the entries, given relative to it: a path ending in "/" is a
    // folder, any other an empty file. Returns the folder's URL, without a trailing slash.
    Q_INVOKABLE QUrl make(const QStringList &entries);

private:
    std::vector<std::unique_ptr<QTemporaryDir>> m_folders;
};
