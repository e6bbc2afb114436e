#include "settings_writer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QSettings>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>

namespace Controllers::Private {

using namespace std::chrono_literals;

// How long the changes must rest before the file is written, and the longest a change waits for it
// while changes keep coming.
constexpr std::chrono::milliseconds settleTime = 1s;
constexpr std::chrono::milliseconds longestWait = 5s;

// The pending changes of the whole process: one QSettings object, kept only while it holds changes
// not yet in the file, so the next burst opens the settings where they are then.
class SettingsFile : public QObject
{
public:
    SettingsFile()
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &SettingsFile::write);
        if (QCoreApplication *application = QCoreApplication::instance())
            connect(application, &QCoreApplication::aboutToQuit, this, &SettingsFile::write);
    }

    ~SettingsFile() override { write(); }

    QSettings &change()
    {
        if (!m_settings) {
            m_settings = std::make_unique<QSettings>();
            // QSettings writes its file on the event loop's next turn after a change, which for a
            // stream of changes is a write at every step.
            m_settings->installEventFilter(this);
            m_sinceFirstChange.start();
        }
        const auto waited = std::chrono::milliseconds(m_sinceFirstChange.elapsed());
        m_timer.start(std::clamp(longestWait - waited, 0ms, settleTime));
        return *m_settings;
    }

    void write()
    {
        m_timer.stop();
        if (!m_settings)
            return;
        const std::unique_ptr<QSettings> settings = std::move(m_settings);
        settings->sync();
        if (settings->status() != QSettings::NoError)
            qWarning().noquote().nospace() << "Could not write the settings file \"" << settings->fileName()
                                           << "\": the changes stay for this run only";
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return watched == m_settings.get() && event->type() == QEvent::UpdateRequest;
    }

private:
    std::unique_ptr<QSettings> m_settings;
    QTimer m_timer;
    QElapsedTimer m_sinceFirstChange;
};

namespace {

std::shared_ptr<SettingsFile> sharedSettingsFile()
{
    // Only the GUI thread makes and drops writers.
    static std::weak_ptr<SettingsFile> shared;
    std::shared_ptr<SettingsFile> file = shared.lock();
    if (!file) {
        file = std::make_shared<SettingsFile>();
        shared = file;
    }
    return file;
}

} // namespace

} // namespace Controllers::Private

namespace Controllers {

SettingsWriter::SettingsWriter()
    : m_file(Private::sharedSettingsFile())
{
}

SettingsWriter::~SettingsWriter()
{
    m_file->write();
}

QSettings &SettingsWriter::change()
{
    return m_file->change();
}

void SettingsWriter::writeNow()
{
    m_file->write();
}

} // namespace Controllers
