#include "bridge_test_fixture.h"

#include <QtGui/QVulkanInstance>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace OkrelTest {

namespace {

bool failOnMessage(VkDebugReportFlagsEXT flags, VkDebugReportObjectTypeEXT, uint64_t, size_t, int32_t,
                   const char *layerPrefix, const char *message)
{
    const std::string text = message ? message : "";
    // The device is made with every extension lavapipe offers, some newer than the installed layer,
    // which says so once per extension; that is no finding about the program.
    if (text.find("is not supported by this layer") != std::string::npos)
        return true;
    // Performance hints concern the scene's pipelines, which their own tests hold to account.
    if (flags == VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT) {
        std::fprintf(stderr, "Vulkan performance hint: %s\n", text.c_str());
        return true;
    }
    ADD_FAILURE() << "Vulkan message from " << (layerPrefix ? layerPrefix : "?") << ": " << text;
    return true; // reported here, not again on Qt's log
}

} // namespace

std::unique_ptr<BriselWindowQt> makeValidatedBridge()
{
    auto bridge = std::make_unique<BriselWindowQt>(QByteArrayList{ "VK_LAYER_KHRONOS_validation" });
    bridge->vulkanInstance()->installDebugOutputFilter(failOnMessage);
    return bridge;
}

bool waitUntilExposed(QWindow *window)
{
    return QTest::qWaitForWindowExposed(window, 10000);
}

} // namespace OkrelTest
