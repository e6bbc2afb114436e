#pragma once

#include <QtCore/QString>
#include <QtCore/qlogging.h>

#include <optional>
#include <string_view>

namespace spdlog::level {
enum level_enum : int;
} // namespace spdlog::level

namespace tav::qt {

// The level OKREL_LOG_LEVEL names, in any letter case: trace, debug, info, warning (warn), error
// (err), critical or off; none for any other text.
std::optional<spdlog::level::level_enum> logLevelNamed(std::string_view name);

// The least severe level the program logs when nobody asks for another: info in a release build,
// debug in a debug build.
spdlog::level::level_enum defaultProgramLogLevel();

// Qt's messages, the QML side menu's included, go through the program's logger "qt" with their
// levels, one record per line of text, a category other than the default one before the text.
void logQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

// While it lives, the program's log is one log: Qt's messages are routed through logQtMessage, and
// the named loggers, the GPU layer's "VelGpu" among them, write the level OKREL_LOG_LEVEL asks for,
// or the default level, and above (none below its own default). A level the variable does not name is warned about. Qt's previous
// handler comes back at the end; the loggers keep their levels.
class ProgramLog
{
public:
    ProgramLog();
    ~ProgramLog();
    ProgramLog(const ProgramLog &) = delete;
    ProgramLog &operator=(const ProgramLog &) = delete;

private:
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace tav::qt
