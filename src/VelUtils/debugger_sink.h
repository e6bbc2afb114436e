#pragma once

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace VelUtils::Private {

// Whether a debugger (a tracer) is attached to this process right now.
bool isDebuggerAttached();

// Writes records to standard error, but only while a debugger is attached: the debugger shows the
// process's error stream, and without one the console sink already has every record.
template<typename Mutex>
class DebuggerSink : public spdlog::sinks::base_sink<Mutex>
{
protected:
    void sink_it_(const spdlog::details::log_msg &message) override
    {
        if (!debuggerAttached())
            return;
        spdlog::memory_buf_t formatted;
        this->formatter_->format(message, formatted);
        std::fwrite(formatted.data(), 1, formatted.size(), stderr);
    }

    void flush_() override { std::fflush(stderr); }

private:
    // Reading the tracer state costs a file read; a debugger attaching is seen within a second.
    bool debuggerAttached()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_nextCheck) {
            m_attached = isDebuggerAttached();
            m_nextCheck = now + std::chrono::seconds(1);
        }
        return m_attached;
    }

    std::chrono::steady_clock::time_point m_nextCheck{};
    bool m_attached = false;
};

using DebuggerSinkMt = DebuggerSink<std::mutex>;

} // namespace VelUtils::Private
