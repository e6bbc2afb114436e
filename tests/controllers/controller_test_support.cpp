/*
 * Shields a test from the machine it runs on: settings go to a temporary folder and Qt's warnings
 * into a list the test can inspect. Both work through process-wide state, the QSettings search
 * paths and the installed message handler, so the objects must exist before the code under test
 * runs. The newest sandbox decides where settings opened after it go, and there is one list of
 * warnings, so only one capture may live at a time.
 */
#include "controller_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace OkrelTest {
namespace {

// Guards the list, because Qt calls the handler on whichever thread logs.
std::mutex warningsMutex;
std::vector<std::string> *capturedWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        const std::lock_guard lock(warningsMutex);
        // The types are excluded by name because QtInfoMsg has the highest number in Qt's
        // enumeration, so "warning or above" can't be tested by size.
        if (capturedWarnings && type != QtDebugMsg && type != QtInfoMsg) {
            capturedWarnings->push_back(message.toStdString());
            return;
        }
    }
    // Called after the lock is released: a handler that logs in turn would otherwise deadlock on
    // the mutex.
    previousHandler(type, context, message);
}

} // namespace

SettingsSandbox::SettingsSandbox()
{
    // Not an ASSERT, which returns and so can't be used in a constructor.
    EXPECT_TRUE(m_folder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path() + QStringLiteral("/user"));
    // The system-wide fallbacks are read too; they must not come from the machine either.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_folder.path() + QStringLiteral("/system"));
}

SettingsSandbox::~SettingsSandbox() = default;

QString SettingsSandbox::filePath() const
{
    // QSettings appends the organisation and application names to the path, so this must match the
    // names that main sets.
    return m_folder.path() + QStringLiteral("/user/Mervane/Okrel_Skelvor.ini");
}

bool SettingsSandbox::fileExists() const
{
    return QFile::exists(filePath());
}

void SettingsSandbox::writeFile(const char *text) const
{
    QFile file(filePath());
    ASSERT_TRUE(QDir().mkpath(m_folder.path() + QStringLiteral("/user/Mervane")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QString SettingsSandbox::fileText() const
{
    QFile file(filePath());
    // A missing file reads as empty text; fileExists tells the two apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList SettingsSandbox::keys() const
{
    QStringList keys = QSettings(filePath(), QSettings::IniFormat).allKeys();
    keys.sort();
    return keys;
}

QVariant SettingsSandbox::value(const char *key) const
{
    return QSettings(filePath(), QSettings::IniFormat).value(QLatin1String(key));
}

QtWarningCapture::QtWarningCapture()
{
    const std::lock_guard lock(warningsMutex);
    capturedWarnings = new std::vector<std::string>;
    previousHandler = qInstallMessageHandler(captureMessage);
}

QtWarningCapture::~QtWarningCapture()
{
    // The handler goes first, then the list. A message already on its way finds the null pointer
    // and is forwarded.
    qInstallMessageHandler(previousHandler);
    const std::lock_guard lock(warningsMutex);
    delete capturedWarnings;
    capturedWarnings = nullptr;
}

std::vector<std::string> QtWarningCapture::messages() const
{
    const std::lock_guard lock(warningsMutex);
    return *capturedWarnings;
}

int QtWarningCapture::count(const std::string &needle) const
{
    const std::lock_guard lock(warningsMutex);
    // Matches substrings, so "Camera.fov" also counts messages about "Camera.fovByPhysicalDim".
    return int(std::count_if(capturedWarnings->begin(), capturedWarnings->end(),
                             [&](const std::string &message) { return message.find(needle) != std::string::npos; }));
}

void QtWarningCapture::clear()
{
    const std::lock_guard lock(warningsMutex);
    capturedWarnings->clear();
}

} // namespace OkrelTest
