#include "qt_message_capture.h"

#include <algorithm>
#include <mutex>

namespace OkrelTest {

namespace {

std::mutex g_mutex;
std::vector<QtMessageCapture::Message> g_messages;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    std::lock_guard lock(g_mutex);
    g_messages.push_back({ type, text.toStdString() });
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

} // namespace

QtMessageCapture::QtMessageCapture()
{
    std::lock_guard lock(g_mutex);
    g_messages.clear();
    g_previous = qInstallMessageHandler(capture);
}

QtMessageCapture::~QtMessageCapture()
{
    qInstallMessageHandler(g_previous);
}

std::vector<QtMessageCapture::Message> QtMessageCapture::messages() const
{
    std::lock_guard lock(g_mutex);
    return g_messages;
}

int QtMessageCapture::count(QtMsgType type, const std::string &needle) const
{
    const auto all = messages();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Message &message) {
        return message.type == type && message.text.find(needle) != std::string::npos;
    }));
}

std::string QtMessageCapture::text() const
{
    std::string all;
    for (const Message &message : messages())
        all.append(levelName(message.type)).append(": ").append(message.text).append("\n");
    return all;
}

} // namespace OkrelTest
