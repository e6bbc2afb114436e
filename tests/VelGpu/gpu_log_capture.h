#pragma once

#include <spdlog/common.h>

#include <memory>
#include <string>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace VelGpuCoreTest {

// Collects the lines the GPU layer logs while it lives, by adding a sink to the layer's logger.
class CapturedLog
{
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;

    struct Line {
        spdlog::level::level_enum level;
        std::string text;
        std::string file;
        std::string function;
    };
    std::vector<Line> lines() const;
    int count(spdlog::level::level_enum level, const std::string &text) const;
    bool containsPrefix(spdlog::level::level_enum level, const std::string &prefix) const;
    // Position of the first line reading exactly so, or -1.
    int indexOf(const std::string &text) const;

private:
    std::shared_ptr<spdlog::sinks::sink> m_sink;
};

} // namespace VelGpuCoreTest
