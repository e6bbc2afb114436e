/*
 * Checks how the resource manager treats records and handles at the edges of their lives: dropped
 * with the graphics API, deleted with cached objects that do not resolve, or looked up when they
 * never existed. The tests work on the manager directly and fetch records by handle, so some of
 * them have to copy out what they need before the record goes.
 */
#include "gpu_core_fixture.h"

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>
#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_instance.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>
#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sync.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <gtest/gtest.h>

namespace {

using namespace VelGpu;

using ResourceManager = VelGpuCoreTest::GpuCoreTest;

TEST_F(ResourceManager, TeardownWithLiveRecordsMakesNoVulkanCall)
{
    VulkanResourceManager *manager = m_api->resourceManager();
    std::vector<QueueRequest> requests;
    // Made through the manager, so no owning device object exists that would delete the record
    // later.
    const Handle<Device_t> handle = manager->createDevice(cpuAdapter()->handle(), DeviceOptions{}, requests);
    VulkanDevice *record = manager->getDevice(handle);
    ASSERT_NE(record, nullptr);
    // Copied out because the record is gone once the graphics API is reset, while the Vulkan
    // objects have to be destroyed by hand afterwards.
    const VkDevice device = record->device;
    const VkPipelineCache pipelineCache = record->pipelineCache;
    Private::MemoryAllocator *allocator = record->allocator;

    // Everything still in the pools goes with the graphics API, the device record included.
    m_surface = {};
    m_instance = {};
    m_api.reset();

    // The device must still be alive: destroying it twice would be a validation error.
    EXPECT_EQ(vkDeviceWaitIdle(device), VK_SUCCESS);
    // The allocator and the pipeline cache belong to the device, so both go before it.
    Private::destroyMemoryAllocator(allocator);
    vkDestroyPipelineCache(device, pipelineCache, nullptr);
    vkDestroyDevice(device, nullptr);
}

TEST_F(ResourceManager, DeletingADeviceSkipsCachedFailuresAndFreesTheHandle)
{
    VulkanResourceManager *manager = m_api->resourceManager();
    Device device = cpuAdapter()->createDevice({});
    VulkanDevice *record = manager->getDevice(device.handle());
    ASSERT_NE(record, nullptr);
    // A render pass or framebuffer that failed to be made is cached as the null handle.
    record->renderPassCache.emplace(RenderPassKey{ { 42 }, 42 }, Handle<RenderPass_t>{});
    // Neither this handle nor the pool's below was given out by the manager; deleting the device
    // has to pass over what does not resolve.
    record->framebufferCache.emplace(FramebufferKey{}, Handle<Framebuffer_t>{ 3, 1 });
    record->bindGroupPools.push_back(Handle<BindGroupPool_t>{ 0, 7 });

    // Kept because the device object loses its handle when it is assigned an empty one, which also
    // deletes the device.
    const Handle<Device_t> handle = device.handle();
    device = Device();
    EXPECT_EQ(manager->getDevice(handle), nullptr);
    manager->deleteDevice(handle); // a second delete does nothing
}

TEST_F(ResourceManager, StaleHandlesResolveToNothingForEveryKind)
{
    VulkanResourceManager *manager = m_api->resourceManager();
    EXPECT_EQ(manager->getBuffer({}), nullptr);
    EXPECT_EQ(manager->getTexture({ 0, 1 }), nullptr);
    EXPECT_EQ(manager->getBindGroup({ 9, 3 }), nullptr);
    EXPECT_EQ(manager->getFence({}), nullptr);
    EXPECT_EQ(manager->getQueue({ 100, 1 }), nullptr);
    // With no record to ask, the format is 0, which is VK_FORMAT_UNDEFINED.
    EXPECT_EQ(manager->formatFromTextureView({ 0, 1 }), 0u);
    // Deleting what does not exist does nothing for every kind.
    manager->deleteBuffer({ 0, 1 });
    manager->deleteTexture({ 0, 1 });
    manager->deleteTextureView({ 0, 1 });
    manager->deleteBindGroup({ 0, 1 });
    manager->deleteBindGroupPool({ 0, 1 });
    manager->deleteGraphicsPipeline({ 0, 1 });
    manager->deleteCommandBuffer({ 0, 1 });
    manager->deleteAccelerationStructure({ 0, 1 });
    manager->deleteYCbCrConversion({ 0, 1 });
    manager->deleteDevice({ 0, 1 });
    manager->deleteSurface({ 5, 1 });
    manager->deleteInstance({ 5, 1 });
}

} // namespace
