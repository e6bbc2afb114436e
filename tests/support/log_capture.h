#pragma once

#include <VelUtils/logger.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace OkrelTest {

// Collects what the process-wide default logger and the named framework loggers write while the
// capture lives; the previous default logger comes back after. Loggers that are not reached by
// name (the GPU layer keeps its own) are handed over as they are.
class LogCapture
{
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
        std::string file;
        std::string function;
    };

    explicit LogCapture(std::initializer_list<const char *> loggerNames = {})
        : LogCapture(loggersNamed(loggerNames))
    {
    }

    explicit LogCapture(std::vector<std::shared_ptr<spdlog::logger>> loggers)
        : m_previousDefault(spdlog::default_logger())
        , m_sink(std::make_shared<Sink>())
        , m_logger(std::make_shared<spdlog::logger>(uniqueName(), m_sink))
        , m_loggers(std::move(loggers))
    {
        m_logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(m_logger);
        for (const auto &logger : m_loggers)
            logger->sinks().push_back(m_sink);
    }

    ~LogCapture()
    {
        for (const auto &logger : m_loggers) {
            auto &sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        }
        spdlog::set_default_logger(m_previousDefault);
        // Setting the default registered the capture's logger under its own name.
        spdlog::drop(m_logger->name());
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::shared_ptr<spdlog::logger> &logger() const { return m_logger; }

    std::vector<Line> lines() const { return m_sink->lines(); }
    void clear() { m_sink->clear(); }

    // Every line as "<level>: <message>", each ended by a newline.
    std::string text() const
    {
        std::string all;
        for (const Line &line : lines()) {
            const auto level = spdlog::level::to_string_view(line.level);
            all.append(level.data(), level.size()).append(": ").append(line.text).append("\n");
        }
        return all;
    }

    // Number of lines whose "<level>: <message>" form contains the text.
    int count(const std::string &needle) const
    {
        const auto all = lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Line &line) {
            const auto level = spdlog::level::to_string_view(line.level);
            return (std::string(level.data(), level.size()) + ": " + line.text).find(needle) != std::string::npos;
        }));
    }

    // Number of lines of the level whose message is exactly the text.
    int count(spdlog::level::level_enum level, const std::string &text) const
    {
        const auto all = lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Line &line) {
            return line.level == level && line.text == text;
        }));
    }

    bool containsPrefix(spdlog::level::level_enum level, const std::string &prefix) const
    {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const Line &line) { return line.level == level && line.text.rfind(prefix, 0) == 0; });
    }

    // Position of the first line whose message is exactly the text, or -1.
    int indexOf(const std::string &text) const
    {
        const auto all = lines();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].text == text)
                return static_cast<int>(i);
        }
        return -1;
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex>
    {
    public:
        std::vector<Line> lines()
        {
            std::lock_guard lock(mutex_);
            return m_lines;
        }
        void clear()
        {
            std::lock_guard lock(mutex_);
            m_lines.clear();
        }

    protected:
        void sink_it_(const spdlog::details::log_msg &message) override
        {
            m_lines.push_back({ message.level, std::string(message.payload.data(), message.payload.size()),
                                message.source.filename ? message.source.filename : "",
                                message.source.funcname ? message.source.funcname : "" });
        }
        void flush_() override { }

    private:
        std::vector<Line> m_lines;
    };

    static std::vector<std::shared_ptr<spdlog::logger>> loggersNamed(std::initializer_list<const char *> names)
    {
        std::vector<std::shared_ptr<spdlog::logger>> loggers;
        // The level a logger was first asked for stays; the framework asks for warnings here.
        for (const char *name : names)
            loggers.push_back(VelUtils::Logger::logger(name, spdlog::level::warn));
        return loggers;
    }

    // Captures may nest; each registers its logger under a name of its own.
    static std::string uniqueName()
    {
        static std::atomic<int> made = 0;
        return "test_capture_" + std::to_string(++made);
    }

    std::shared_ptr<spdlog::logger> m_previousDefault;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_logger;
    std::vector<std::shared_ptr<spdlog::logger>> m_loggers;
};

} // namespace OkrelTest
