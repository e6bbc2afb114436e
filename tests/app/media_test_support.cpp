/*
 * Dismisses message boxes without a user and keeps test files in a temporary folder. A repeating
 * timer polls the top-level widgets, so it needs a running event loop; a modal box's own exec()
 * loop is enough. The folder methods resolve relative names through path(), and sidecar() parses
 * what read() returns.
 */
#include "media_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

namespace OkrelTest {

MessageBoxCloser::MessageBoxCloser()
{
    m_timer.setInterval(10);
    // Capturing this is sound because the timer is a member and stops with the closer.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { closeOpenBoxes(); });
    m_timer.start();
}

void MessageBoxCloser::closeOpenBoxes()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box || !box->isVisible())
            continue;
        // Recorded before the click, since closing may destroy the box.
        boxes.push_back({ box->windowTitle(), box->text(), box->icon() == QMessageBox::Warning });
        // Null when the box has no OK button, as with Yes/No; reject() then ends it.
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        if (ok)
            ok->click();
        else
            box->reject();
    }
}

void MediaFolder::write(const QString &relative, const QByteArray &content) const
{
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    // A short write fails too; ADD_FAILURE is non-fatal, so the test continues.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path(relative).toStdString();
}

void MediaFolder::makeFolder(const QString &relative) const
{
    QDir().mkpath(path(relative));
}

QByteArray MediaFolder::read(const QString &relative) const
{
    QFile file(path(relative));
    // A missing file reads like an empty one; exists() tells them apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool MediaFolder::exists(const QString &relative) const
{
    return QFileInfo::exists(path(relative));
}

QJsonObject MediaFolder::sidecar(const QString &relative) const
{
    return QJsonDocument::fromJson(read(relative + QStringLiteral(".m3d"))).object();
}

} // namespace OkrelTest
