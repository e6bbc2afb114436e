/*
 * Creates devices through the instance's default path and through an adapter with explicit
 * options, then checks the outcome from three sides: the returned public objects, the VulkanDevice
 * record behind the handle, and the captured log. The log shows which decisions were taken and in
 * which order, such as version downgrades, refusals and lacking extensions. Refusals take two
 * forms: createDefaultDevice returns an empty result, while Adapter::createDevice throws
 * std::runtime_error. The tests expect a software Vulkan adapter, so those that need a device ask
 * for the CPU type.
 */
#include "gpu_core_fixture.h"

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using namespace VelGpu;
using VelGpuCoreTest::GpuCoreTest;
using spdlog::level::critical;
using spdlog::level::debug;
using spdlog::level::info;
using spdlog::level::warn;

using DefaultDevice = GpuCoreTest;

// The adapter's extensions and the default ones it lacks are listed at debug level, below what the
// GPU logger writes by default: shown while this lives.
class GpuDebugLines
{
public:
    // The logger is shared by the whole process, so its level has to be put back at the end of the
    // scope or later tests would run with debug output on.
    GpuDebugLines() { Logger::cachedLogger()->set_level(debug); }
    ~GpuDebugLines() { Logger::cachedLogger()->set_level(m_previous); }
    // A copy would restore the level a second time, and could end the debug output while the first
    // object still lives.
    GpuDebugLines(const GpuDebugLines &) = delete;
    GpuDebugLines &operator=(const GpuDebugLines &) = delete;

private:
    // The initializer runs before the constructor body, so this holds the level from before it was
    // lowered to debug.
    spdlog::level::level_enum m_previous = Logger::cachedLogger()->level();
};

// No adapter type is named here, and a CPU adapter is not picked on its own: the result stays
// empty and one critical line tells why.
TEST_F(DefaultDevice, FindsNoGpuAdapterOnACpuOnlySystem)
{
    AdapterAndDevice result = m_instance.createDefaultDevice(m_surface);
    EXPECT_EQ(result.adapter, nullptr);
    EXPECT_FALSE(result.device.isValid());
    EXPECT_EQ(m_log->count(critical, "Unable to find a suitable Adapter. Aborting..."), 1);
}

TEST_F(DefaultDevice, IsCreatedOnTheRequestedCpuAdapterWithEverySupportedFeature)
{
    // Has to exist before the device is created, because the extension listings are logged during
    // creation.
    const GpuDebugLines debugLines;
    AdapterAndDevice result = m_instance.createDefaultDevice(m_surface, AdapterDeviceType::Cpu);
    ASSERT_NE(result.adapter, nullptr);
    ASSERT_TRUE(result.device.isValid());
    EXPECT_EQ(result.device.adapter(), result.adapter);

    EXPECT_EQ(m_log->count(info, "Queue family 0 graphics and compute support: true"), 1);
    EXPECT_EQ(m_log->count(info, "Supported swapchain present modes:"), 1);
    EXPECT_EQ(m_log->count(info, "  - Fifo"), 1);
    EXPECT_EQ(m_log->count(info, "Queue family 0 supports presentation: true"), 1);
    EXPECT_EQ(m_log->count(debug, "Supported adapter extensions:"), 1);
    EXPECT_TRUE(m_log->containsPrefix(debug, "  - VK_KHR_swapchain Version "));
    EXPECT_EQ(m_log->count(info, "Supports multiview: true"), 1);
    EXPECT_EQ(m_log->count(info, "Supports host to image copy: false"), 1);
    EXPECT_EQ(m_log->count(info, "Requested Vulkan API Version 1.2.0"), 1);
    // The counts above show that both lines are present, so this compares two real positions:
    // features are reported before the version is settled.
    EXPECT_LT(m_log->indexOf("Supports multiview: true"), m_log->indexOf("Requested Vulkan API Version 1.2.0"));

    // The default extensions are extras: the ones lavapipe lacks are noted at debug level, and
    // another platform's are not asked for.
    EXPECT_FALSE(m_log->containsPrefix(warn, "Unable to find default requested device extension"));
    for (const char *otherPlatforms : { "VK_KHR_external_semaphore_win32", "VK_KHR_external_fence_win32",
                                        "VK_KHR_external_memory_win32" })
        EXPECT_EQ(m_log->count(debug, std::string("Unable to find default requested device extension ") + otherPlatforms), 0)
                << otherPlatforms;
    EXPECT_EQ(m_log->count(debug, "Unable to find default requested device extension VK_KHR_swapchain"), 0);

    // The public device holds a handle; the record it resolves to shows what was really set up.
    const VulkanDevice *record = m_api->resourceManager()->getDevice(result.device.handle());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->apiVersion, VK_MAKE_API_VERSION(0, 1, 2, 0));
    EXPECT_EQ(record->adapter, result.adapter->handle());
    EXPECT_TRUE(record->isOwned);
    EXPECT_TRUE(record->requestedFeatures.multiView);
    EXPECT_NE(record->allocator, nullptr);
    // One command pool is expected for each queue type of the adapter, not for each queue created.
    EXPECT_EQ(record->commandPools.size(), result.adapter->queueTypes().size());
    // Straight after creation the caches are still empty and no timestamp query pool exists.
    EXPECT_TRUE(record->renderPassCache.empty());
    EXPECT_TRUE(record->framebufferCache.empty());
    EXPECT_EQ(record->timestampQueryPool, VK_NULL_HANDLE);

    // Entry points of what the device enabled are there; the Windows ones are not.
    EXPECT_NE(record->vkSetDebugUtilsObjectNameEXT, nullptr);
    EXPECT_NE(record->vkCmdBeginDebugUtilsLabelEXT, nullptr);
    EXPECT_NE(record->vkCmdPipelineBarrier2KHR, nullptr);
    EXPECT_NE(record->createRenderPass2, nullptr);
    EXPECT_NE(record->vkCreateSamplerYcbcrConversionKHR, nullptr);
    EXPECT_NE(record->vkDestroySamplerYcbcrConversionKHR, nullptr);
    EXPECT_NE(record->vkCreateAccelerationStructureKHR, nullptr);
    EXPECT_NE(record->vkDestroyAccelerationStructureKHR, nullptr);
    EXPECT_NE(record->vkCmdDrawMeshTasksEXT, nullptr);
    EXPECT_NE(record->vkCmdPushDescriptorSetKHR, nullptr);
    EXPECT_NE(record->vkGetMemoryFdKHR, nullptr);
    // Fetched through the device, so an extension the device lacks leaves its entry point null.
    const auto extensions = result.adapter->extensions();
    const bool semaphoreFd = std::any_of(extensions.begin(), extensions.end(),
                                         [](const Extension &e) { return e.name == "VK_KHR_external_semaphore_fd"; });
    // Comparing two booleans lets the check hold on drivers with the extension as well as on those
    // without it.
    EXPECT_EQ(record->vkGetSemaphoreFdKHR != nullptr, semaphoreFd);
    EXPECT_EQ(record->vkGetSemaphoreWin32HandleKHR, nullptr);
    EXPECT_EQ(record->vkGetFenceWin32HandleKHR, nullptr);
    EXPECT_EQ(record->vkGetMemoryWin32HandleKHR, nullptr);

    // An assertion and not an expectation, since the lines below index the first queue.
    ASSERT_EQ(result.device.queues().size(), 1u);
    const Queue &queue = result.device.queues()[0];
    EXPECT_EQ(queue.queueTypeIndex(), 0u);
    EXPECT_EQ(queue.device(), result.device.handle());
    EXPECT_EQ(queue.flags(), result.adapter->queueTypes()[0].flags);
    EXPECT_EQ(queue.timestampValidBits(), result.adapter->queueTypes()[0].timestampValidBits);
    ASSERT_NE(m_api->resourceManager()->getQueue(queue.handle()), nullptr);
    EXPECT_NE(m_api->resourceManager()->getQueue(queue.handle())->queue, VK_NULL_HANDLE);
    ASSERT_EQ(record->queueDescriptions.size(), 1u);
    // The internal description and the public Queue must name the same queue, or lookups through
    // the record would reach another one.
    EXPECT_EQ(record->queueDescriptions[0].queue, queue.handle());

    // Nothing has been submitted, so both waits should return without blocking.
    result.device.queues()[0].waitUntilIdle();
    result.device.waitUntilIdle();
}

using Devices = GpuCoreTest;

// Here the adapter is found, unlike in the test without a requested type, but its queue family
// fails the presentation check. The caller still gets a null adapter along with the invalid
// device.
TEST_F(Devices, RefuseAnAdapterThatCannotPresentToTheSurface)
{
    const GpuDebugLines debugLines;
    // Only queue type 0 is looked at; a surface that cannot be presented to makes it refuse.
    Surface missing;
    AdapterAndDevice result = m_instance.createDefaultDevice(missing, AdapterDeviceType::Cpu);
    EXPECT_EQ(result.adapter, nullptr);
    EXPECT_FALSE(result.device.isValid());
    EXPECT_EQ(m_log->count(info, "Queue family 0 supports presentation: false"), 1);
    EXPECT_EQ(m_log->count(critical, "Selected adapter queue family 0 does not meet requirements. Aborting."), 1);
    EXPECT_EQ(m_log->count(debug, "Supported adapter extensions:"), 1) << "the listings come before the refusal";
}

TEST_F(Devices, DowngradeAVersionTheAdapterLacks)
{
    Adapter *adapter = cpuAdapter();
    const uint32_t adapterVersion = adapter->properties().apiVersion;
    DeviceOptions options;
    // Picked to lie above what the adapter supports. The expected message is built from the
    // adapter's own version, so the test does not depend on the driver's exact minor or patch
    // number.
    options.apiVersion = VK_MAKE_API_VERSION(0, 1, 9, 0);
    Device device = adapter->createDevice(options);
    ASSERT_TRUE(device.isValid());
    const std::string expected = fmt::format(
            "Downgrading requested Vulkan API Version 1.9.0 because physical device only supports {}.{}.{}",
            VK_API_VERSION_MAJOR(adapterVersion), VK_API_VERSION_MINOR(adapterVersion), VK_API_VERSION_PATCH(adapterVersion));
    EXPECT_EQ(m_log->count(warn, expected), 1);
    EXPECT_EQ(m_api->resourceManager()->getDevice(device.handle())->apiVersion, adapterVersion);
    // The downgraded version must not be mistaken for a 1.1 device, which would bring in the 1.1
    // fallback extensions.
    EXPECT_EQ(m_log->count(info, "Vulkan 1.2 is unavailable, falling back to Vulkan 1.1..."), 0);
}

TEST_F(Devices, FallBackToVulkan11ExtensionsOnlyForA11Device)
{
    DeviceOptions options;
    // The version is requested outright, so the fallback is entered without any downgrade, and the
    // record must keep exactly 1.1.0.
    options.apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
    Device device = cpuAdapter()->createDevice(options);
    ASSERT_TRUE(device.isValid());
    EXPECT_EQ(m_log->count(info, "Vulkan 1.2 is unavailable, falling back to Vulkan 1.1..."), 1);
    EXPECT_EQ(m_log->count(warn, "Unable to find default requested Vulkan 1.1 extension VK_KHR_create_renderpass2"), 0);
    EXPECT_EQ(m_api->resourceManager()->getDevice(device.handle())->apiVersion, VK_MAKE_API_VERSION(0, 1, 1, 0));
}

TEST_F(Devices, RefuseVulkan10BeforeCreatingAnything)
{
    DeviceOptions options;
    options.apiVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
    // Caught by hand because the message is checked too. FAIL records the failure and returns from
    // the test without throwing, so the handler below cannot swallow it.
    try {
        Device device = cpuAdapter()->createDevice(options);
        FAIL() << "a Vulkan 1.0 device must be refused";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "At least Vulkan 1.1 is required!");
    }
    // The requested version is logged before the check that throws, so the log still tells what
    // was asked for.
    EXPECT_EQ(m_log->count(info, "Requested Vulkan API Version 1.0.0"), 1);
}

TEST_F(Devices, RefuseQueueRequestsWithTooFewPriorities)
{
    DeviceOptions options;
    // The fields are queue type, count and priorities. Vulkan reads one priority for each queue,
    // so one queue with an empty list has to be refused before the driver sees it.
    options.queues = { QueueRequest{ 0, 1, {} } };
    EXPECT_THROW(cpuAdapter()->createDevice(options), std::runtime_error);
    EXPECT_EQ(m_log->count(spdlog::level::err, "Queue request for queue type 0 asks for 1 queues but gives 0 priorities"), 1);

    // The same request with a single priority succeeds, which shows that the missing priority
    // alone caused the refusal.
    options.queues = { QueueRequest{ 0, 1, { 0.5f } } };
    Device device = cpuAdapter()->createDevice(options);
    ASSERT_TRUE(device.isValid());
    ASSERT_EQ(device.queues().size(), 1u);
    EXPECT_EQ(device.queues()[0].queueTypeIndex(), 0u);
}

TEST_F(Devices, WarnAboutRequestedExtensionsTheAdapterLacks)
{
    DeviceOptions options;
    // One made-up name and one the adapter has. A lacking extension does not stop creation, but as
    // the caller asked for it the notice is a warning, whereas lacking default extensions are
    // noted at debug level.
    options.extensions = { "VK_OKREL_not_an_extension", "VK_KHR_swapchain" };
    Device device = cpuAdapter()->createDevice(options);
    ASSERT_TRUE(device.isValid());
    EXPECT_EQ(m_log->count(warn, "Unable to find default requested device extension VK_OKREL_not_an_extension"), 1);
}

TEST_F(Devices, ReportDriverRefusalAsAnException)
{
    DeviceOptions options;
    options.requestedFeatures.textureCompressionETC2 = true; // lavapipe has no ETC2
    // Requesting an unsupported feature is a validation error as well, which would fail the test
    // before the exception could be examined. It must be switched off before createDevice.
    m_gpu->setFailOnValidationError(false);
    try {
        Device device = cpuAdapter()->createDevice(options);
        FAIL() << "the driver must refuse a feature it lacks";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "Failed to create a logical device: UNKNOWN RESULT");
    }
}

TEST_F(Devices, ExternalMemoryAllocatorsAreSharedByCompatibleHandleTypes)
{
    Device device = cpuAdapter()->createDevice({});
    VulkanDevice *record = m_api->resourceManager()->getDevice(device.handle());
    ASSERT_NE(record, nullptr);
    // Each kind of exported memory gets an allocator apart from the device's main one. It is made
    // on first request and returned again for the same type, so the pointer stays the same across
    // calls.
    auto *fd = record->getOrCreateExternalMemoryAllocator(VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT);
    ASSERT_NE(fd, nullptr);
    EXPECT_NE(fd, record->allocator);
    EXPECT_EQ(record->getOrCreateExternalMemoryAllocator(VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT), fd);
    auto *dmaBuf = record->getOrCreateExternalMemoryAllocator(VK_EXTERNAL_MEMORY_HANDLE_TYPE_DMA_BUF_BIT_EXT);
    EXPECT_NE(dmaBuf, fd);
    // Fixes the starting count, so the growth to 3 below can only come from the combined request.
    ASSERT_EQ(record->externalMemoryAllocators.size(), 2u);

    // 6 is the bits 2 and 4 together. Neither existing entry covers them, so a third allocator is
    // made; later requests for 2 or 4 alone are subsets of it and reuse it, leaving the count at
    // 3.
    auto *both = record->getOrCreateExternalMemoryAllocator(6);
    EXPECT_EQ(record->externalMemoryAllocators.size(), 3u);
    EXPECT_EQ(record->getOrCreateExternalMemoryAllocator(2), both) << "an entry for types 6 serves type 2";
    EXPECT_EQ(record->getOrCreateExternalMemoryAllocator(4), both);
    EXPECT_EQ(record->externalMemoryAllocators.size(), 3u);
}

TEST_F(Devices, MeshShaderRequestsNeverAskForFragmentShadingRates)
{
    // Lavapipe has mesh shaders without shading rates: asking for one would fail device creation.
    Adapter *adapter = cpuAdapter();
    // Both assertions guard the premise: on an adapter with shading rates for mesh shaders, or
    // without mesh shaders, the test would prove nothing.
    ASSERT_TRUE(adapter->features().meshShader);
    ASSERT_FALSE(adapter->features().primitiveFragmentShadingRateMeshShader);
    DeviceOptions options;
    options.requestedFeatures = adapter->features();
    // Everything else requested is supported, so a valid device means that this one flag was
    // dropped on the way to the driver.
    options.requestedFeatures.primitiveFragmentShadingRateMeshShader = true;
    Device device = adapter->createDevice(options);
    EXPECT_TRUE(device.isValid());
    // Dropping the shading rate must not drop mesh shading itself, so its entry point still has to
    // be loaded.
    EXPECT_NE(m_api->resourceManager()->getDevice(device.handle())->vkCmdDrawMeshTasksEXT, nullptr);
}

} // namespace
