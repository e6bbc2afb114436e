// What lavapipe never does, scripted through the test-only fault layer: adapters of other types
// and older Vulkan versions, two queues in one family, a refused submission and a lost device.
#include "gpu_core_fixture.h"

#include <vulkan_fault_layer.h>

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/fence.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace VelGpu;
using OkrelTest::ScriptedFault;
using spdlog::level::critical;
using spdlog::level::info;
using spdlog::level::warn;

// Each ScriptedFault names one driver answer to replace and the value to give instead, and works
// for as long as the object lives. Tests therefore use its scope to choose which calls are
// affected.
class DriverFault : public VelGpuCoreTest::GpuCoreTest
{
protected:
    // Starts from the base fixture's options and only adds the layer, so these tests otherwise run
    // under the same settings as the others.
    OkrelTest::GpuTestInstanceOptions instanceOptions() const override
    {
        OkrelTest::GpuTestInstanceOptions options = GpuCoreTest::instanceOptions();
        options.faultLayer = true;
        return options;
    }

    // Vulkan requires a device to be destroyed before its instance. Left to the member's
    // destructor, the device would go only after the base TearDown had run.
    void TearDown() override
    {
        m_device = {};
        GpuCoreTest::TearDown();
    }

    // Kept as a member so that fences and command buffers local to a test are destroyed first,
    // before TearDown releases the device.
    Device m_device;
};

// Adapter snapshots are taken at enumeration, so each scripted type is seen by a fresh instance.
TEST_F(DriverFault, DefaultSelectionTakesADiscreteOrIntegratedAdapterAndCreatesItsDevice)
{
    for (const VkPhysicalDeviceType type : { VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU }) {
        SCOPED_TRACE(type);
        // Has to be in place before the instance below enumerates its adapters; it ends with the
        // iteration, so the next type starts clean.
        ScriptedFault gpu("OKREL_FAULT_DEVICE_TYPE", std::to_string(type));
        m_instance = m_api->createInstanceFromExistingVkInstance(m_gpu->instance());
        AdapterAndDevice result = m_instance.createDefaultDevice(m_surface);
        ASSERT_NE(result.adapter, nullptr);
        EXPECT_EQ(result.adapter->properties().deviceType, static_cast<AdapterDeviceType>(type));
        EXPECT_TRUE(result.device.isValid());
        EXPECT_EQ(m_log->count(critical, "Unable to find a suitable Adapter. Aborting..."), 0);
        // The device goes before the instance it came from, and both go before the next round
        // makes a new instance.
        result.device = {};
        m_instance = {};
    }
    // An adapter of a type that is neither discrete nor integrated is passed over by default
    // selection. The loop saw no such critical line, so the count of 1 belongs to this attempt.
    ScriptedFault other("OKREL_FAULT_DEVICE_TYPE", std::to_string(VK_PHYSICAL_DEVICE_TYPE_OTHER));
    m_instance = m_api->createInstanceFromExistingVkInstance(m_gpu->instance());
    EXPECT_EQ(m_instance.createDefaultDevice(m_surface).adapter, nullptr);
    EXPECT_EQ(m_log->count(critical, "Unable to find a suitable Adapter. Aborting..."), 1);
}

TEST_F(DriverFault, AVulkan10AdapterIsRefusedBeforeAnyDeviceIsMade)
{
    ScriptedFault version("OKREL_FAULT_API_VERSION", "1.0");
    try {
        // Default options ask for 1.2. The request is first lowered to the adapter's 1.0 and only
        // then refused, which is why the downgrade warning is expected as well as the exception.
        cpuAdapter()->createDevice({});
        FAIL() << "a device on a Vulkan 1.0 adapter";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "At least Vulkan 1.1 is required!");
    }
    EXPECT_EQ(m_log->count(info, "Physical Device supports Vulkan API Version 1.0.0"), 1);
    EXPECT_EQ(m_log->count(warn, "Downgrading requested Vulkan API Version 1.2.0 because physical device only supports 1.0.0"), 1);
}

TEST_F(DriverFault, AVulkan11AdapterGetsTheVulkan11ExtensionsInstead)
{
    ScriptedFault version("OKREL_FAULT_API_VERSION", "1.1");
    // The same default request of 1.2 is lowered to 1.1 here, which is still accepted but takes
    // the path that loads extensions for what 1.2 would have in its core.
    m_device = cpuAdapter()->createDevice({});
    ASSERT_TRUE(m_device.isValid());
    EXPECT_EQ(m_log->count(warn, "Downgrading requested Vulkan API Version 1.2.0 because physical device only supports 1.1.0"), 1);
    EXPECT_EQ(m_log->count(info, "Vulkan 1.2 is unavailable, falling back to Vulkan 1.1..."), 1);
    EXPECT_FALSE(m_log->containsPrefix(warn, "Unable to find default requested Vulkan 1.1 extension"))
            << "lavapipe offers every one of them";
    EXPECT_EQ(m_api->resourceManager()->getDevice(m_device.handle())->apiVersion, VK_MAKE_API_VERSION(0, 1, 1, 0));
}

TEST_F(DriverFault, TwoQueuesOfOneFamilyAreBothMadeAndBothRunWork)
{
    ScriptedFault queues("OKREL_FAULT_QUEUE_COUNT", "2");
    Adapter *adapter = cpuAdapter();
    // Confirms that the script took effect before two queues are requested from the family.
    ASSERT_GE(adapter->queueTypes()[0].availableQueues, 2u);
    DeviceOptions options;
    // Two queues need two priorities, one each.
    options.queues = { { .queueTypeIndex = 0, .count = 2, .priorities = { 1.0f, 0.5f } } };
    m_device = adapter->createDevice(options);
    ASSERT_EQ(m_device.queues().size(), 2u);
    EXPECT_NE(m_device.queues()[0].handle(), m_device.queues()[1].handle());
    // Each queue gets its own fence and an empty command buffer, so a signalled fence proves that
    // this very queue ran its submission. The locals live until after the wait, so nothing is
    // freed while in use.
    for (Queue &queue : m_device.queues()) {
        EXPECT_EQ(queue.queueTypeIndex(), 0u);
        Fence fence = m_device.createFence({ .label = "queue" });
        CommandRecorder recorder = m_device.createCommandRecorder({});
        CommandBuffer commands = recorder.finish();
        queue.submit({ .commandBuffers = { commands.handle() }, .signalFence = fence });
        EXPECT_EQ(fence.wait(), FenceWaitResult::Signalled);
    }
}

TEST_F(DriverFault, ARefusedSubmissionIsLoggedCriticalAndThrown)
{
    m_device = cpuAdapter()->createDevice({});
    Fence fence = m_device.createFence({ .label = "never signalled" });
    CommandRecorder recorder = m_device.createCommandRecorder({});
    CommandBuffer commands = recorder.finish();
    {
        // Limited to the one submit call, so everything after the block meets the real driver
        // again.
        ScriptedFault refused("OKREL_FAULT_QUEUE_SUBMIT", std::to_string(VK_ERROR_OUT_OF_HOST_MEMORY));
        try {
            m_device.queues()[0].submit({ .commandBuffers = { commands.handle() }, .signalFence = fence });
            FAIL() << "a refused submission passed as done";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "Queue submission failed: OUT OF HOST MEMORY");
        }
    }
    EXPECT_EQ(m_log->count(critical, "Queue submission failed: OUT OF HOST MEMORY"), 1);
    // The refused submission will never signal the fence, so waiting on that would block; the
    // device wait still has to return.
    m_device.waitUntilIdle();
}

TEST_F(DriverFault, ALostDeviceIsReportedByEveryFenceWaitAndLoggedOnce)
{
    m_device = cpuAdapter()->createDevice({});
    // Both fences start signalled, so an unscripted wait would succeed at once and a DeviceLost
    // result can only come from the script.
    Fence first = m_device.createFence({ .label = "first", .createSignalled = true });
    Fence second = m_device.createFence({ .label = "second", .createSignalled = true });
    {
        ScriptedFault lost("OKREL_FAULT_WAIT_FOR_FENCES", std::to_string(VK_ERROR_DEVICE_LOST));
        EXPECT_EQ(first.wait(), FenceWaitResult::DeviceLost);
        EXPECT_EQ(first.wait(), FenceWaitResult::DeviceLost);
        EXPECT_EQ(second.wait(), FenceWaitResult::DeviceLost);
    }
    // Three waits on two fences give one line, so the loss is remembered for the device and not
    // for each fence.
    EXPECT_EQ(m_log->count(critical, "The device was lost while waiting for a fence"), 1);

    ScriptedFault failed("OKREL_FAULT_WAIT_FOR_FENCES", std::to_string(VK_ERROR_OUT_OF_DEVICE_MEMORY));
    // The wait returns its own error even after an earlier loss: out of memory gives Failed and is
    // logged as an error, not as a lost device.
    EXPECT_EQ(first.wait(), FenceWaitResult::Failed);
    EXPECT_EQ(m_log->count(spdlog::level::err, "Waiting for a fence failed: OUT OF DEVICE MEMORY"), 1);
}

// A loss found by any wait is reported by every wait after it, and logged once per device.
TEST_F(DriverFault, ALostDeviceIsReportedByQueueDeviceAndFenceWaitsAndLoggedOnce)
{
    m_device = cpuAdapter()->createDevice({});
    Queue &queue = m_device.queues()[0];
    Fence fence = m_device.createFence({ .label = "signalled", .createSignalled = true });
    // Shows that both waits work before any fault is scripted.
    EXPECT_EQ(queue.waitUntilIdle(), IdleWaitResult::Idle);
    EXPECT_EQ(m_device.waitUntilIdle(), IdleWaitResult::Idle);
    {
        // Queue, device and fence waits go through three different Vulkan calls, so each needs its
        // own script.
        ScriptedFault queueLost("OKREL_FAULT_QUEUE_WAIT_IDLE", std::to_string(VK_ERROR_DEVICE_LOST));
        ScriptedFault deviceLost("OKREL_FAULT_DEVICE_WAIT_IDLE", std::to_string(VK_ERROR_DEVICE_LOST));
        ScriptedFault fenceLost("OKREL_FAULT_WAIT_FOR_FENCES", std::to_string(VK_ERROR_DEVICE_LOST));
        EXPECT_EQ(queue.waitUntilIdle(), IdleWaitResult::DeviceLost);
        EXPECT_EQ(m_device.waitUntilIdle(), IdleWaitResult::DeviceLost);
        EXPECT_EQ(fence.wait(), FenceWaitResult::DeviceLost);
        EXPECT_EQ(queue.waitUntilIdle(), IdleWaitResult::DeviceLost);
    }
    // The queue wait came first and so owns the only critical line; the device and fence waits
    // after it return DeviceLost without logging it again.
    EXPECT_EQ(m_log->count(critical, "The device was lost while waiting for a queue to become idle"), 1);
    EXPECT_FALSE(m_log->containsPrefix(critical, "The device was lost while waiting for the device"));
    EXPECT_FALSE(m_log->containsPrefix(critical, "The device was lost while waiting for a fence"));

    // Any other failure is logged with its result each time and is no loss.
    ScriptedFault failed("OKREL_FAULT_DEVICE_WAIT_IDLE", std::to_string(VK_ERROR_OUT_OF_HOST_MEMORY));
    EXPECT_EQ(m_device.waitUntilIdle(), IdleWaitResult::Failed);
    EXPECT_EQ(m_log->count(spdlog::level::err, "Failed while waiting for the device to become idle: OUT OF HOST MEMORY"), 1);
}

TEST_F(DriverFault, AFenceThatCannotBeResetIsReportedAndLogged)
{
    m_device = cpuAdapter()->createDevice({});
    Fence fence = m_device.createFence({ .label = "signalled", .createSignalled = true });
    {
        ScriptedFault refused("OKREL_FAULT_RESET_FENCES", std::to_string(VK_ERROR_OUT_OF_DEVICE_MEMORY));
        // A failed reset comes back as false and not as an exception, unlike a refused submission.
        EXPECT_FALSE(fence.reset());
    }
    EXPECT_EQ(m_log->count(spdlog::level::err, "Resetting a fence failed: OUT OF DEVICE MEMORY"), 1);
    EXPECT_EQ(fence.wait(), FenceWaitResult::Signalled) << "the refused reset left the fence signalled";
    EXPECT_TRUE(fence.reset());
    EXPECT_FALSE(Fence().reset()) << "an empty fence has nothing to reset";
}

TEST_F(DriverFault, UnscriptedTheLayerChangesNothing)
{
    // The control for the tests above: with the layer loaded but no script active, waits and
    // adapter properties must be those of the real driver.
    m_device = cpuAdapter()->createDevice({});
    Fence fence = m_device.createFence({ .label = "signalled", .createSignalled = true });
    EXPECT_EQ(fence.wait(), FenceWaitResult::Signalled);
    EXPECT_EQ(cpuAdapter()->properties().deviceType, AdapterDeviceType::Cpu);
}

} // namespace
