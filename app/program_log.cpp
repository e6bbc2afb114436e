/*
 * Carries Qt's messages into an spdlog logger and sets how much the logs hold. Constructing
 * ProgramLog takes the level from the environment or the build's default, sets it as the floor,
 * gives the GPU layer a logger factory and installs the Qt message handler. From then on each
 * message is mapped to an spdlog level, split into lines and logged. The destructor takes the
 * factory and the handler out again.
 */
#include <app/program_log.h>

#include <VelGpu/logger.h>
#include <VelUtils/logger.h>
#include <VelUtils/logger_floor.h>

#include <QtCore/QByteArray>
#include <QtCore/QDebug>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <utility>

namespace tav::qt {

namespace {

spdlog::level::level_enum levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return spdlog::level::debug;
    case QtInfoMsg:
        return spdlog::level::info;
    case QtWarningMsg:
        return spdlog::level::warn;
    // Both share the level at which logQtMessage flushes.
    case QtCriticalMsg:
    case QtFatalMsg:
        return spdlog::level::critical;
    }
    // Reached only by a value outside the listed types; as a warning it still passes either
    // default level.
    return spdlog::level::warn;
}

std::string asciiLowerCase(std::string_view text)
{
    std::string lowered(text);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 can become.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

} // namespace

// Case does not matter, so "Warn" and "WARNING" both give warn. The whole name has to match: "info
// " with a trailing space, or an empty name, gives nothing.
std::optional<spdlog::level::level_enum> logLevelNamed(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 9> names = { {
            { "trace", spdlog::level::trace },
            { "debug", spdlog::level::debug },
            { "info", spdlog::level::info },
            { "warning", spdlog::level::warn },
            { "warn", spdlog::level::warn },
            { "error", spdlog::level::err },
            { "err", spdlog::level::err },
            { "critical", spdlog::level::critical },
            { "off", spdlog::level::off },
    } };
    const std::string lowered = asciiLowerCase(name);
    for (const auto &[levelName, level] : names) {
        if (lowered == levelName)
            return level;
    }
    return std::nullopt;
}

spdlog::level::level_enum defaultProgramLogLevel()
{
#ifdef NDEBUG
    return spdlog::level::info;
#else
    return spdlog::level::debug;
#endif
}

void logQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Made once: Qt may speak from any thread, Qt Quick's render thread among them.
    static const std::shared_ptr<spdlog::logger> logger = VelUtils::Logger::logger("qt", spdlog::level::trace);
    const spdlog::level::level_enum level = levelOf(type);
    // Checked before the prefix and the lines are built, so a message below the level costs no
    // string work.
    if (!logger->should_log(level))
        return;
    // Qt names the category of plain qDebug() and its like "default", which gets no prefix; a
    // message in category "qt.qpa" starts with "qt.qpa: ".
    std::string prefix;
    if (context.category && std::string_view(context.category) != "default")
        prefix = std::string(context.category) + ": ";
    // A release build of Qt leaves the source out.
    const spdlog::source_loc source = context.file ? spdlog::source_loc{ context.file, context.line, context.function }
                                                   : spdlog::source_loc{};
    // Each line gets its level: a line of its own in the log that had none would read as another
    // program's.
    for (const QStringView line : QStringView(message).split(u'\n', Qt::SkipEmptyParts))
        logger->log(source, level, "{}{}", prefix, line.toString().toStdString());
    // Qt aborts the process once the handler returns from a fatal message, so lines still buffered
    // then would be lost.
    if (level >= spdlog::level::critical)
        logger->flush();
}

ProgramLog::ProgramLog()
{
    const QByteArray asked = qgetenv("OKREL_LOG_LEVEL");
    // An unset variable and an empty one both read as empty here and take the default silently; an
    // unknown name takes it too, but with the warning below.
    const std::optional<spdlog::level::level_enum> level =
            asked.isEmpty() ? std::nullopt : logLevelNamed(asked.toStdString());
    VelUtils::Logger::setLevelFloor(level.value_or(defaultProgramLogLevel()));
    // The GPU layer's logger, made apart from the others, joins them: it follows the level too.
    VelGpu::Logger::setLoggerFactory(
            [](const std::string &name) { return VelUtils::Logger::logger(name, spdlog::level::info); });
    // Installed before the warning below, so that the warning itself goes through logQtMessage.
    // The handler it replaces is kept for the destructor.
    m_previousHandler = qInstallMessageHandler(logQtMessage);
    if (!asked.isEmpty() && !level)
        qWarning().noquote().nospace() << "OKREL_LOG_LEVEL \"" << asked
                                       << "\" names no level (trace, debug, info, warning, error, critical or off); "
                                          "the log holds what it holds without it";
}

ProgramLog::~ProgramLog()
{
    VelGpu::Logger::setLoggerFactory({});
    // Messages from here on go to the handler that was in place before the constructor ran.
    qInstallMessageHandler(m_previousHandler);
}

} // namespace tav::qt
