/*
 * Checks how the API layer wraps an existing Vulkan instance, its surface and its physical
 * devices. Most tests go through the public wrappers, then look the same handle up in the resource
 * manager to see what the record holds and whether it is gone after the wrapper is reset. Two
 * aliases of one fixture give two suite names without a second class. The tests at the end call
 * pure functions and need no device.
 */
#include "gpu_core_fixture.h"

#include <VelGpu/adapter.h>
#include <VelGpu/vulkan/vulkan_adapter.h>
#include <VelGpu/vulkan/vulkan_instance.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using namespace VelGpu;
using VelGpuCoreTest::GpuCoreTest;

using GraphicsApi = GpuCoreTest;

TEST_F(GraphicsApi, AdoptsInstanceAndSurfaceWithoutOwningThem)
{
    // The handles are copied out because the wrappers are reset below, and the lookups after that
    // need them. The manager pointer is not used once m_api is reset.
    VulkanResourceManager *manager = m_api->resourceManager();
    const Handle<Instance_t> instanceHandle = m_instance.handle();
    const Handle<Surface_t> surfaceHandle = m_surface.handle();
    ASSERT_TRUE(instanceHandle.isValid());
    ASSERT_TRUE(surfaceHandle.isValid());
    ASSERT_NE(manager->getInstance(instanceHandle), nullptr);
    EXPECT_EQ(manager->getInstance(instanceHandle)->instance, m_gpu->instance());
    EXPECT_FALSE(manager->getInstance(instanceHandle)->isOwned);
    ASSERT_NE(manager->getSurface(surfaceHandle), nullptr);
    EXPECT_EQ(manager->getSurface(surfaceHandle)->surface, m_vkSurface);
    EXPECT_EQ(manager->getSurface(surfaceHandle)->instance, m_gpu->instance());

    // The surface goes before the instance it belongs to, and both go before m_api, so the manager
    // can still be asked whether the records were removed.
    m_surface = {};
    m_instance = {};
    EXPECT_EQ(manager->getSurface(surfaceHandle), nullptr);
    EXPECT_EQ(manager->getInstance(instanceHandle), nullptr);
    m_api.reset();

    // Both must still work: a destroyed surface or instance would be a validation error here.
    VkBool32 supported = VK_FALSE;
    EXPECT_EQ(vkGetPhysicalDeviceSurfaceSupportKHR(m_gpu->lavapipe(), 0, m_vkSurface, &supported), VK_SUCCESS);
}

// The instance is destroyed at the end of the test with the validation layer on: a surface the
// record left behind would be reported there as not destroyed, a second destruction as invalid.
TEST_F(GraphicsApi, DestroysAnOwnedSurfaceWithItsWrapper)
{
    // An extension function has to be fetched through the instance; the result is null when the
    // instance was made without the extension.
    auto createHeadlessSurface = reinterpret_cast<PFN_vkCreateHeadlessSurfaceEXT>(
            vkGetInstanceProcAddr(m_gpu->instance(), "vkCreateHeadlessSurfaceEXT"));
    ASSERT_NE(createHeadlessSurface, nullptr);
    VkHeadlessSurfaceCreateInfoEXT surfaceInfo{ VK_STRUCTURE_TYPE_HEADLESS_SURFACE_CREATE_INFO_EXT };
    VkSurfaceKHR vkSurface = VK_NULL_HANDLE;
    ASSERT_EQ(createHeadlessSurface(m_gpu->instance(), &surfaceInfo, nullptr, &vkSurface), VK_SUCCESS);

    Surface owned = m_api->createSurfaceFromExistingVkSurface(m_instance.handle(), vkSurface,
                                                              VulkanGraphicsApi::SurfaceOwnership::Owned);
    const Handle<Surface_t> handle = owned.handle();
    const VulkanSurface *record = m_api->resourceManager()->getSurface(handle);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isOwned);
    // The fixture's surface belongs to the same instance but was adopted without ownership, so the
    // flag is kept for each surface and not for the instance.
    EXPECT_FALSE(m_api->resourceManager()->getSurface(m_surface.handle())->isOwned);

    // The move leaves the source empty, so resetting it must not reach the record. The record goes
    // when the wrapper that now holds the handle is reset, and so exactly once.
    Surface moved = std::move(owned);
    owned = {};
    EXPECT_NE(m_api->resourceManager()->getSurface(handle), nullptr) << "an empty wrapper destroyed the surface";
    moved = {};
    EXPECT_EQ(m_api->resourceManager()->getSurface(handle), nullptr);
}

TEST_F(GraphicsApi, InstanceRecordLooksUpTheMemoryExportFunctionsItCan)
{
    const VulkanInstance *record = m_api->resourceManager()->getInstance(m_instance.handle());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->vkGetMemoryWin32HandleKHR, nullptr) << "Win32 exports exist only on Windows";
    // The layer adopted this instance and made no messenger for it.
    EXPECT_EQ(record->debugMessenger, VK_NULL_HANDLE);
    const auto extensions = m_api->resourceManager()->getInstanceExtensions();
    EXPECT_TRUE(std::any_of(extensions.begin(), extensions.end(),
                            [](const Extension &e) { return e.name == "VK_EXT_debug_utils" && e.version > 0; }));
}

using Adapters = GpuCoreTest;

TEST_F(Adapters, EnumerateOnceWithPropertiesFeaturesAndQueueTypes)
{
    const std::vector<Adapter *> adapters = m_instance.adapters();
    ASSERT_EQ(adapters.size(), 1u) << "the tests run on lavapipe alone";
    Adapter *adapter = adapters[0];
    // The vectors hold pointers, so equality means that the very same Adapter objects come back,
    // not new ones with equal contents. Pointers a caller kept from the first call stay usable.
    EXPECT_EQ(m_instance.adapters(), adapters) << "a second enumeration returns the cache";

    const VulkanAdapter *record = m_api->resourceManager()->getAdapter(adapter->handle());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->physicalDevice, m_gpu->lavapipe());
    EXPECT_EQ(record->instance, m_instance.handle());
    EXPECT_TRUE(record->supportsSynchronization2);
    // The instance record maps each physical device to its adapter handle. at() throws when the
    // key is absent, which fails the test.
    EXPECT_EQ(m_api->resourceManager()->getInstance(m_instance.handle())->adapterHandles.at(m_gpu->lavapipe()),
              adapter->handle());

    // The expected values are read straight from Vulkan, so the test holds for whatever limits the
    // driver reports.
    VkPhysicalDeviceProperties expected;
    vkGetPhysicalDeviceProperties(m_gpu->lavapipe(), &expected);
    const AdapterProperties &properties = adapter->properties();
    EXPECT_EQ(properties.deviceType, AdapterDeviceType::Cpu);
    EXPECT_EQ(properties.deviceName, expected.deviceName);
    EXPECT_EQ(properties.apiVersion, expected.apiVersion);
    EXPECT_EQ(properties.limits.maxImageDimension2D, expected.limits.maxImageDimension2D);
    EXPECT_EQ(properties.limits.minUniformBufferOffsetAlignment, expected.limits.minUniformBufferOffsetAlignment);
    EXPECT_EQ(properties.limits.framebufferColorSampleCounts, expected.limits.framebufferColorSampleCounts);
    // The last element of an array limit shows that the copy reaches its end; pointSizeRange is
    // checked the same way.
    EXPECT_EQ(properties.limits.maxComputeWorkGroupCount[2], expected.limits.maxComputeWorkGroupCount[2]);
    EXPECT_EQ(properties.limits.pointSizeRange[1], expected.limits.pointSizeRange[1]);
    EXPECT_GE(properties.multiViewProperties.maxMultiviewViewCount, 2u);
    EXPECT_GT(properties.pushDescriptorProperties.maxPushDescriptors, 0u);
    EXPECT_EQ(properties.hostImageCopyProperties.copySrcLayouts, std::vector<TextureLayout>{ TextureLayout::General });
    EXPECT_EQ(properties.hostImageCopyProperties.copyDstLayouts, std::vector<TextureLayout>{ TextureLayout::General });

    const AdapterFeatures &features = adapter->features();
    EXPECT_TRUE(features.multiView);
    EXPECT_TRUE(features.samplerYCbCrConversion);
    EXPECT_TRUE(features.bufferDeviceAddress);
    EXPECT_TRUE(features.geometryShader);
    EXPECT_FALSE(features.textureCompressionETC2);

    ASSERT_FALSE(adapter->queueTypes().empty());
    const AdapterQueueType &first = adapter->queueTypes()[0];
    // Comparing the masked value with the whole mask demands both bits; a plain test of the masked
    // value would accept either one.
    EXPECT_EQ(first.flags & 0x3u, 0x3u);
    EXPECT_GE(first.availableQueues, 1u);
    // The extra parentheses stop the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    EXPECT_EQ(first.minImageTransferGranularity, (Extent3D{ 1, 1, 1 }));

    ASSERT_EQ(m_instance.adapterGroups().size(), 1u);
    // A group names its members by handle, not by pointer, so the comparison is with the adapter's
    // handle.
    EXPECT_EQ(m_instance.adapterGroups()[0].adapters, std::vector<Handle<Adapter_t>>{ adapter->handle() });
}

TEST_F(Adapters, SelectionByTypeLeavesCpuDevicesToExplicitRequests)
{
    // An adapter exists here, yet the default request finds none, because a CPU device has to be
    // asked for by type. Code that runs on lavapipe must therefore pass Cpu, and must expect null
    // from the other requests.
    EXPECT_EQ(m_instance.selectAdapter(AdapterDeviceType::Default), nullptr);
    EXPECT_EQ(m_instance.selectAdapter(AdapterDeviceType::DiscreteGpu), nullptr);
    ASSERT_NE(m_instance.selectAdapter(AdapterDeviceType::Cpu), nullptr);
    EXPECT_EQ(m_instance.selectAdapter(AdapterDeviceType::Cpu)->properties().deviceType, AdapterDeviceType::Cpu);
}

TEST_F(Adapters, AnswerExtensionFormatBlitAndSurfaceQueries)
{
    Adapter *adapter = cpuAdapter();
    ASSERT_NE(adapter, nullptr);

    const std::vector<Extension> extensions = adapter->extensions();
    EXPECT_TRUE(std::any_of(extensions.begin(), extensions.end(), [](const Extension &e) { return e.name == "VK_KHR_swapchain"; }));

    const FormatProperties rgba = adapter->formatProperties(Format::R8G8B8A8_UNORM);
    EXPECT_TRUE(rgba.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
    EXPECT_TRUE(rgba.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT);
    // The two formats differ in channel order, which a blit may convert, unlike a plain copy.
    EXPECT_TRUE(adapter->supportsBlitting(Format::R8G8B8A8_UNORM, TextureTiling::Optimal, Format::B8G8R8A8_UNORM,
                                          TextureTiling::Optimal));
    // No format blits from or to undefined.
    EXPECT_FALSE(adapter->supportsBlitting(Format::UNDEFINED, TextureTiling::Optimal, Format::R8G8B8A8_UNORM,
                                           TextureTiling::Optimal));
    EXPECT_FALSE(adapter->supportsBlitting(Format::R8G8B8A8_UNORM, TextureTiling::Optimal, Format::UNDEFINED,
                                           TextureTiling::Optimal));

    EXPECT_TRUE(adapter->supportsPresentation(m_surface.handle(), 0));
    const SwapchainProperties swapchain = adapter->swapchainProperties(m_surface.handle());
    EXPECT_FALSE(swapchain.formats.empty());
    // Fifo is the one present mode Vulkan requires for every surface that can be presented to, so
    // it can be expected without knowing the driver.
    EXPECT_NE(std::find(swapchain.presentModes.begin(), swapchain.presentModes.end(), PresentMode::Fifo),
              swapchain.presentModes.end());
    EXPECT_GE(swapchain.capabilities.minImageCount, 1u);
}

TEST_F(Adapters, DestroyingTheInstanceFreesTheAdapterRecords)
{
    // Keeping the handle instead of the Adapter pointer means the lookup after the reset touches
    // nothing that belonged to the instance.
    const Handle<Adapter_t> handle = cpuAdapter()->handle();
    VulkanResourceManager *manager = m_api->resourceManager();
    ASSERT_NE(manager->getAdapter(handle), nullptr);
    m_instance = {};
    EXPECT_EQ(manager->getAdapter(handle), nullptr);
}

// Runs the choice on bare lists of types, so combinations of devices that the test machine lacks
// can be covered.
TEST(AdapterSelection, DefaultPrefersDiscreteThenIntegratedAndNeverOtherTypes)
{
    using T = AdapterDeviceType;
    struct Case {
        const char *name;
        std::vector<T> types;
        T wanted;
        // Index into types, or nullopt for no match. The two must stay distinct: two discrete
        // devices give index 0, a lone CPU device gives nullopt.
        std::optional<size_t> expected;
    };
    // Type outranks enumeration order, and among equals the lower index wins. For { IntegratedGpu,
    // DiscreteGpu } the default request skips index 0 and gives 1. An explicit request matches its
    // own type or nothing: DiscreteGpu against { IntegratedGpu } gives nullopt.
    const Case cases[] = {
        { "discrete wins over an integrated one enumerated first", { T::IntegratedGpu, T::DiscreteGpu }, T::Default, 1 },
        { "integrated when there is no discrete", { T::Cpu, T::IntegratedGpu }, T::Default, 1 },
        { "the first of two discrete", { T::DiscreteGpu, T::DiscreteGpu }, T::Default, 0 },
        { "a software device is no default", { T::Cpu }, T::Default, std::nullopt },
        { "an unknown type is no default", { T::MaxEnum, T::VirtualGpu }, T::Default, std::nullopt },
        { "a software device when asked for", { T::DiscreteGpu, T::Cpu }, T::Cpu, 1 },
        { "an explicit type without fallback", { T::IntegratedGpu }, T::DiscreteGpu, std::nullopt },
        { "no adapters", {}, T::Default, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Private::selectAdapterIndex(c.types, c.wanted), c.expected) << c.name;
}

TEST(AdapterDeviceTypes, MapVulkanTypesAndFlagUnknownOnes)
{
    EXPECT_EQ(vkPhysicalDeviceTypeToAdapterDeviceType(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU), AdapterDeviceType::DiscreteGpu);
    EXPECT_EQ(vkPhysicalDeviceTypeToAdapterDeviceType(VK_PHYSICAL_DEVICE_TYPE_CPU), AdapterDeviceType::Cpu);
    // Vulkan's device types run from 0 to 4, so 9 is a value the mapping has no case for. It
    // becomes MaxEnum, which the table above shows is not picked by default.
    EXPECT_EQ(vkPhysicalDeviceTypeToAdapterDeviceType(static_cast<VkPhysicalDeviceType>(9)), AdapterDeviceType::MaxEnum);
}

} // namespace
