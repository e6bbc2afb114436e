#pragma once

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>

#include <string>
#include <vector>

namespace OkrelTest {

// An empty per-user settings folder of its own for one test: default QSettings objects, as the
// controllers open them, read and write a file in it instead of the user's real one. The names and
// the INI format are set as the shell sets them.
class SettingsSandbox
{
public:
    SettingsSandbox();
    ~SettingsSandbox();
    SettingsSandbox(const SettingsSandbox &) = delete;
    SettingsSandbox &operator=(const SettingsSandbox &) = delete;

    // The INI file the controllers use.
    QString filePath() const;
    bool fileExists() const;
    // Replaces the file with the text, as a user editing it by hand would.
    void writeFile(const char *text) const;
    QString fileText() const;
    // What the file holds, read by a separate settings object.
    QStringList keys() const;
    QVariant value(const char *key) const;

private:
    QTemporaryDir m_folder;
};

// Collects the Qt messages of warning level and above while it lives.
class QtWarningCapture
{
public:
    QtWarningCapture();
    ~QtWarningCapture();
    QtWarningCapture(const QtWarningCapture &) = delete;
    QtWarningCapture &operator=(const QtWarningCapture &) = delete;

    std::vector<std::string> messages() const;
    // Number of messages that contain the text.
    int count(const std::string &needle) const;
    void clear();
};

} // namespace OkrelTest
