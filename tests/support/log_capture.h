#pragma once

#include <VelUtils/logger.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace OkrelTest {

// Collects, as "<level>: <message>" lines, what the process-wide default logger and the named
// framework loggers write while the capture lives; the previous default logger comes back after.
class LogCapture
{
public:
    explicit LogCapture(std::initializer_list<const char *> loggerNames = {})
        : m_previousDefault(spdlog::default_logger())
        , m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream))
        , m_logger(std::make_shared<spdlog::logger>("test_capture", m_sink))
    {
        m_sink->set_pattern("%l: %v");
        m_logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(m_logger);
        for (const char *name : loggerNames) {
            // The level a logger was first asked for stays; the framework asks for warnings here.
            auto logger = VelUtils::Logger::logger(name, spdlog::level::warn);
            logger->sinks().push_back(m_sink);
            m_loggers.push_back(logger);
        }
    }

    ~LogCapture()
    {
        for (const auto &logger : m_loggers) {
            auto &sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        }
        spdlog::set_default_logger(m_previousDefault);
        spdlog::drop("test_capture");
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::shared_ptr<spdlog::logger> &logger() const { return m_logger; }
    std::string text() const { return m_stream.str(); }
    void clear() { m_stream.str({}); }

    // Number of lines that contain the text.
    int count(const std::string &needle) const
    {
        int found = 0;
        std::istringstream lines(m_stream.str());
        for (std::string line; std::getline(lines, line);)
            if (line.find(needle) != std::string::npos)
                ++found;
        return found;
    }

private:
    std::shared_ptr<spdlog::logger> m_previousDefault;
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
    std::vector<std::shared_ptr<spdlog::logger>> m_loggers;
};

} // namespace OkrelTest
