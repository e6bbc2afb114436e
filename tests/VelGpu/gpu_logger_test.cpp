/*
 * Checks how the GPU layer chooses and caches its logger, how VkResult values turn into text, and
 * how function signatures are cut down to qualified names. The logger tests depend on the order of
 * calls, since the first use of the cache settles which logger is kept. A logger registered or a
 * factory installed by a test is taken out again at its end.
 */
#include <VelGpu/logger.h>
#include <VelGpu/vulkan/vulkan_logging.h>

#include <log_capture.h>

#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Every test runs in its own process, so each sees the logger cache empty at its start.
namespace {

struct DeviceLossReporter {
    static void report() { VELGPU_LOG_ERROR("Lost: {}", VK_ERROR_DEVICE_LOST); }
};

TEST(GpuLogger, LogsThroughTheRegisteredVelGpuLoggerWithSourceLocation)
{
    // Registered before the first log call, because that call fills the cache.
    auto registered = std::make_shared<spdlog::logger>("VelGpu");
    spdlog::register_logger(registered);
    {
        OkrelTest::LogCapture capture(std::vector<std::shared_ptr<spdlog::logger>>{ registered });
        DeviceLossReporter::report();
        EXPECT_EQ(VelGpu::Logger::cachedLogger(), registered);
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "Lost: DEVICE LOST");
        EXPECT_NE(lines[0].file.find("gpu_logger_test.cpp"), std::string::npos);
        // The signature's return type and parentheses are gone, while the unnamed namespace stays
        // in GCC's spelling.
        EXPECT_EQ(lines[0].function, "{anonymous}::DeviceLossReporter::report");
    }
    spdlog::drop("VelGpu");
}

TEST(GpuLogger, LaterRegistrationsDoNotReplaceTheCachedLogger)
{
    // Nothing is registered under the name yet, so the layer has to supply a logger itself.
    const auto first = VelGpu::Logger::cachedLogger();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "VelGpu");
    EXPECT_EQ(spdlog::get("VelGpu"), nullptr) << "the layer's own logger is not registered";
    EXPECT_EQ(first->level(), spdlog::level::info);

    // register_logger throws on a name already taken, so this step also relies on the layer's own
    // logger staying out of the registry.
    auto registered = std::make_shared<spdlog::logger>("VelGpu");
    spdlog::register_logger(registered);
    EXPECT_EQ(VelGpu::Logger::cachedLogger(), first);
    EXPECT_EQ(VelGpu::Logger::logger(), registered) << "logger() itself does not use the cache";
    spdlog::drop("VelGpu");
}

TEST(GpuLogger, AnInstalledFactoryProvidesTheLogger)
{
    auto made = std::make_shared<spdlog::logger>("made");
    std::string askedName;
    // The lambda holds references to made and askedName, so the empty factory set at the end must
    // replace it before these locals go away.
    VelGpu::Logger::setLoggerFactory([&](const std::string &name) {
        askedName = name;
        return made;
    });
    EXPECT_EQ(VelGpu::Logger::cachedLogger(), made);
    EXPECT_EQ(askedName, "VelGpu");
    VelGpu::Logger::setLoggerFactory({});
}

TEST(GpuResultText, NamesTheCommonResultsAndCallsTheRestUnknown)
{
    // The last four rows are valid Vulkan codes that get the fallback text.
    const std::pair<VkResult, const char *> cases[] = {
        { VK_SUCCESS, "SUCCESS" },
        { VK_ERROR_OUT_OF_HOST_MEMORY, "OUT OF HOST MEMORY" },
        { VK_ERROR_OUT_OF_DEVICE_MEMORY, "OUT OF DEVICE MEMORY" },
        { VK_ERROR_INITIALIZATION_FAILED, "INITIALIZATION FAILED" },
        { VK_ERROR_LAYER_NOT_PRESENT, "LAYER NOT PRESENT" },
        { VK_ERROR_EXTENSION_NOT_PRESENT, "EXTENSION NOT PRESENT" },
        { VK_ERROR_INCOMPATIBLE_DRIVER, "INCOMPATIBLE DRIVER" },
        { VK_ERROR_DEVICE_LOST, "DEVICE LOST" },
        { VK_ERROR_MEMORY_MAP_FAILED, "UNKNOWN RESULT" },
        { VK_ERROR_FEATURE_NOT_PRESENT, "UNKNOWN RESULT" },
        { VK_INCOMPLETE, "UNKNOWN RESULT" },
        { VK_ERROR_OUT_OF_DATE_KHR, "UNKNOWN RESULT" },
    };
    for (const auto &[result, text] : cases)
        EXPECT_EQ(VelGpu::getResultAsString(result), text) << result;
}

TEST(GpuResultText, FormatsLikeAStringWithinLogMessages)
{
    EXPECT_EQ(fmt::format("[{}]", VK_SUCCESS), "[SUCCESS]");
    // DEVICE LOST has 11 characters, so aligning it right in a width of 16 puts 5 spaces in front.
    EXPECT_EQ(fmt::format("[{:>16}]", VK_ERROR_DEVICE_LOST), "[     DEVICE LOST]");
    // The precision first cuts the text to 4 characters, then the fill brings it up to 9 with 5
    // asterisks.
    EXPECT_EQ(fmt::format("[{:*<9.4}]", VK_ERROR_LAYER_NOT_PRESENT), "[LAYE*****]");
}

TEST(GpuLogger, QualifiedFunctionNamesDropReturnTypesAndParameters)
{
    using VelGpu::Private::qualifiedFunctionName;
    EXPECT_EQ(qualifiedFunctionName("VelGpu::Device::Device(VelGpu::Adapter*, const VelGpu::DeviceOptions&)"),
              "VelGpu::Device::Device");
    EXPECT_EQ(qualifiedFunctionName("VelGpu::Handle<VelGpu::Device_t> VelGpu::VulkanResourceManager::createDevice("
                                    "const VelGpu::Handle<VelGpu::Adapter_t>&)"),
              "VelGpu::VulkanResourceManager::createDevice");
    EXPECT_EQ(qualifiedFunctionName("static std::shared_ptr<spdlog::logger> VelGpu::Logger::cachedLogger()"),
              "VelGpu::Logger::cachedLogger");
    // Spaces inside angle brackets do not separate the return type from the name, and the name
    // keeps its own template arguments.
    EXPECT_EQ(qualifiedFunctionName("std::vector<std::pair<int, int> > ns::f<std::pair<a, b> >(int)"),
              "ns::f<std::pair<a, b> >");
}

} // namespace
