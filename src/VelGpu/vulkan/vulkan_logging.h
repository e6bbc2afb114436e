#pragma once

// Logging of the GPU layer's Vulkan code: every line goes to the "VelGpu" logger with its source
// file, line and qualified function name; a VkResult argument prints as its result text.

#include <VelGpu/logger.h>

#include <vulkan/vulkan.h>

#include <spdlog/spdlog.h>

#include <string>
#include <string_view>

namespace VelGpu {

std::string getResultAsString(VkResult result);

namespace Private {
// "VelGpu::Device::Device" from a compiler's pretty function signature.
std::string qualifiedFunctionName(std::string_view prettyFunction);
} // namespace Private

} // namespace VelGpu

template<>
struct fmt::formatter<VkResult> : fmt::formatter<std::string_view> {
    template<typename FormatContext>
    auto format(VkResult result, FormatContext &context) const
    {
        const std::string text = VelGpu::getResultAsString(result);
        return fmt::formatter<std::string_view>::format(std::string_view(text), context);
    }
};

#if defined(_MSC_VER)
#define VELGPU_FUNCTION_SIGNATURE __FUNCSIG__
#else
#define VELGPU_FUNCTION_SIGNATURE __PRETTY_FUNCTION__
#endif

#define VELGPU_LOG(level, ...)                                                                                         \
    do {                                                                                                               \
        static const std::string velGpuFunctionName =                                                                  \
                ::VelGpu::Private::qualifiedFunctionName(VELGPU_FUNCTION_SIGNATURE);                                   \
        ::VelGpu::Logger::cachedLogger()->log(spdlog::source_loc{ __FILE__, __LINE__, velGpuFunctionName.c_str() },   \
                                              level, __VA_ARGS__);                                                     \
    } while (false)

#define VELGPU_LOG_INFO(...) VELGPU_LOG(spdlog::level::info, __VA_ARGS__)
#define VELGPU_LOG_WARNING(...) VELGPU_LOG(spdlog::level::warn, __VA_ARGS__)
#define VELGPU_LOG_ERROR(...) VELGPU_LOG(spdlog::level::err, __VA_ARGS__)
#define VELGPU_LOG_CRITICAL(...) VELGPU_LOG(spdlog::level::critical, __VA_ARGS__)
