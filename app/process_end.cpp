/*
 * Writes pending settings and flushes the logs, then leaves through _Exit, which runs no
 * destructors or atexit handlers, so each flush has to come before it.
 */
#include <app/process_end.h>

#include <controllers/settings_writer.h>

#include <QtCore/QDebug>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tav::qt {

void endProcessWhileDrawing(int exitCode)
{
    Controllers::SettingsWriter().writeNow();
    qInfo("The GPU still draws a frame: the program ends without waiting for it");
    // Follows the message above so that it is flushed too.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger> &logger) { logger->flush(); });
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace tav::qt
