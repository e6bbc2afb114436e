#pragma once

#include <memory>

class QSettings;

namespace Controllers {

namespace Private {
class SettingsFile;
}

// The controllers' way to change their stored settings. A change reaches the process's settings at
// once (every QSettings object in the process reads it), but the file, which Qt replaces atomically
// and syncs to disk, is written only once the changes have settled for a second (at the latest five
// seconds after the first unwritten one), when the application is about to quit, and when a
// controller holding a writer is destroyed. A stream of changes (the auto-focus reports, a slider's
// steps) so writes the file once instead of at every step on the GUI thread.
//
// All writers of the process share one pending state; every one lives on the GUI thread.
class SettingsWriter
{
public:
    SettingsWriter();
    // Writes what is pending, so nothing set is lost with the controller.
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter &) = delete;
    SettingsWriter &operator=(const SettingsWriter &) = delete;

    // The settings to change with setValue; the file follows later.
    QSettings &change();
    // Writes the pending changes now, if there are any.
    void writeNow();

private:
    std::shared_ptr<Private::SettingsFile> m_file;
};

} // namespace Controllers
