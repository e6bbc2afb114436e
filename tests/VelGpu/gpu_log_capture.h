#pragma once

#include <log_capture.h>

#include <VelGpu/logger.h>

#include <memory>
#include <vector>

namespace VelGpuCoreTest {

// The shared log capture, watching the GPU layer's own logger as well.
class GpuLogCapture : public OkrelTest::LogCapture
{
public:
    GpuLogCapture()
        : OkrelTest::LogCapture(std::vector<std::shared_ptr<spdlog::logger>>{ VelGpu::Logger::cachedLogger() })
    {
    }
};

} // namespace VelGpuCoreTest
