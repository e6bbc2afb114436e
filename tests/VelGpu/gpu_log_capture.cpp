/*
 * Records what the GPU layer's cached logger emits by adding a sink to it for the lifetime of a
 * CapturedLog. The destructor takes out that same sink and leaves the others in place. Each query
 * works on a fresh copy of the recorded lines, which are kept in the order they were logged.
 */
#include "gpu_log_capture.h"

#include <VelGpu/logger.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

namespace VelGpuCoreTest {

namespace {

class CollectingSink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<CapturedLog::Line> lines;

protected:
    // base_sink calls this with its mutex held. The payload is only a view into the logger's
    // buffer, so it is copied, and the source pointers are null for a message logged without a
    // location.
    void sink_it_(const spdlog::details::log_msg &message) override
    {
        lines.push_back({ message.level, std::string(message.payload.data(), message.payload.size()),
                          message.source.filename ? message.source.filename : "",
                          message.source.funcname ? message.source.funcname : "" });
    }
    void flush_() override { }
};

} // namespace

CapturedLog::CapturedLog()
    : m_sink(std::make_shared<CollectingSink>())
{
    VelGpu::Logger::cachedLogger()->sinks().push_back(m_sink);
}

CapturedLog::~CapturedLog()
{
    auto &sinks = VelGpu::Logger::cachedLogger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
}

std::vector<CapturedLog::Line> CapturedLog::lines() const
{
    return static_cast<CollectingSink &>(*m_sink).lines;
}

int CapturedLog::count(spdlog::level::level_enum level, const std::string &text) const
{
    const auto all = lines();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Line &line) {
        return line.level == level && line.text == text;
    }));
}

bool CapturedLog::containsPrefix(spdlog::level::level_enum level, const std::string &prefix) const
{
    const auto all = lines();
    // Searching backwards from position 0 can match only at the start of the text, and an empty
    // prefix matches any line of the level.
    return std::any_of(all.begin(), all.end(),
                       [&](const Line &line) { return line.level == level && line.text.rfind(prefix, 0) == 0; });
}

int CapturedLog::indexOf(const std::string &text) const
{
    const auto all = lines();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].text == text)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace VelGpuCoreTest
