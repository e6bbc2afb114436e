#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

namespace OkrelTest {

// Routes the process-wide default logger into a string for the lifetime of the capture, with the
// level and message only, and restores the previous default logger afterwards.
class LogCapture
{
public:
    LogCapture()
        : m_previous(spdlog::default_logger())
        , m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream))
        , m_logger(std::make_shared<spdlog::logger>("test_capture", m_sink))
    {
        m_logger->set_pattern("%l: %v");
        m_logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(m_logger);
    }

    ~LogCapture()
    {
        spdlog::set_default_logger(m_previous);
        spdlog::drop("test_capture");
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() const { return m_stream.str(); }
    void clear() { m_stream.str({}); }
    const std::shared_ptr<spdlog::logger> &logger() const { return m_logger; }

    // Number of lines containing the given text.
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
    std::shared_ptr<spdlog::logger> m_previous;
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
};

} // namespace OkrelTest
