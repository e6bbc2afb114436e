#pragma once

#include <vulkan/vulkan.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {

struct GpuTestInstanceOptions {
    uint32_t apiVersion = VK_API_VERSION_1_2;
    std::vector<const char *> extensions; // added to VK_EXT_debug_utils
    // Enables the fault layer (vulkan_fault_layer.h) above the validation layer, so that what it
    // rewrites is what the validation layer and the driver see.
    bool faultLayer = false;
    // Turns on the validation layer's synchronization checks (hazards between commands and
    // submissions), which are off by default.
    bool synchronizationValidation = false;
};

// A Vulkan instance as the application would create it, on lavapipe with the validation layer.
// Any validation error reported while it lives fails the running test. The GPU layer adopts the
// instance without owning it, so tests create and destroy it around the layer's objects.
class GpuTestInstance
{
public:
    explicit GpuTestInstance(const GpuTestInstanceOptions &options = {});
    ~GpuTestInstance();
    GpuTestInstance(const GpuTestInstance &) = delete;
    GpuTestInstance &operator=(const GpuTestInstance &) = delete;

    VkInstance instance() const { return m_instance; }
    // The lavapipe (CPU) physical device, or VK_NULL_HANDLE when there is none.
    VkPhysicalDevice lavapipe() const;

    int validationErrorCount() const { return m_validationErrors; }
    // Messages seen, errors and warnings alike, for tests that expect a particular report.
    const std::vector<std::string> &messages() const { return m_messages; }
    // A test that provokes a validation error on purpose turns failing off around it.
    void setFailOnValidationError(bool fail) { m_failOnError = fail; }

private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL onMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT types,
                                                    const VkDebugUtilsMessengerCallbackDataEXT *data,
                                                    void *userData);

    VkInstance m_instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    int m_validationErrors = 0;
    bool m_failOnError = true;
    std::vector<std::string> m_messages;
};

// GoogleTest fixture owning a GpuTestInstance; skips nothing: a missing lavapipe fails the test.
class GpuTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Override to ask for other instance extensions or API version.
    virtual GpuTestInstanceOptions instanceOptions() const { return {}; }

    std::unique_ptr<GpuTestInstance> m_gpu;
};

} // namespace OkrelTest
