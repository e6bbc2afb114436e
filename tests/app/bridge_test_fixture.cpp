#include "bridge_test_fixture.h"

#include <QtGui/QVulkanInstance>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace OkrelTest {

namespace {

bool failOnMessage(VkDebugReportFlagsEXT, VkDebugReportObjectTypeEXT, uint64_t, size_t, int32_t, const char *layerPrefix,
                   const char *message)
{
    // The device is made with every extension lavapipe offers, some newer than the installed layer,
    // which says so once per extension; that is no finding about the program.
    if (message && std::strstr(message, "is not supported by this layer"))
        return true;
    ADD_FAILURE() << "Vulkan message from " << (layerPrefix ? layerPrefix : "?") << ": " << (message ? message : "");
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
