/*
 * Builds, for each test, a chain of objects in which each link needs the one before it: API
 * object, adopted instance, CPU adapter, logical device, command pool. Teardown releases them in
 * the reverse order. The accessors look the device record up by handle on every call instead of
 * caching it, so they work only between a successful createDevice and the reset of m_device.
 */
#include "gpu_resource_fixture.h"

#include <VelGpu/adapter.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>


namespace VelGpuTest {

OkrelTest::GpuTestInstanceOptions GpuResourceTest::instanceOptions() const
{
    OkrelTest::GpuTestInstanceOptions options;
    options.extensions = { VK_KHR_SURFACE_EXTENSION_NAME };
    return options;
}

void GpuResourceTest::SetUp()
{
    OkrelTest::GpuTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before m_gpu is used.
    if (HasFatalFailure())
        return;
    m_api = std::make_unique<VelGpu::VulkanGraphicsApi>();
    m_instance = m_api->createInstanceFromExistingVkInstance(m_gpu->instance());
    m_adapter = m_instance.selectAdapter(VelGpu::AdapterDeviceType::Cpu);
    ASSERT_NE(m_adapter, nullptr);

    VelGpu::DeviceOptions options;
    options.requestedFeatures = m_adapter->features();
    // The hook edits the set before createDevice reads it; a change made later would not reach the
    // device.
    adjustFeatures(options.requestedFeatures);
    m_device = m_adapter->createDevice(options);
    ASSERT_TRUE(m_device.isValid());

    VkCommandPoolCreateInfo poolInfo{ VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO };
    // Must be the family of the queue runCommands fetches, since a command buffer may be submitted
    // only to queues of its pool's family.
    poolInfo.queueFamilyIndex = 0;
    ASSERT_EQ(vkCreateCommandPool(vkDevice(), &poolInfo, nullptr, &m_commandPool), VK_SUCCESS);
}

void GpuResourceTest::TearDown()
{
    // The pool goes first because vkDevice() resolves through m_device. It is still null when
    // SetUp stopped early.
    if (m_commandPool != VK_NULL_HANDLE)
        vkDestroyCommandPool(vkDevice(), m_commandPool, nullptr);
    m_device = {};
    m_instance = {};
    m_api.reset();
    OkrelTest::GpuTest::TearDown();
}

VelGpu::VulkanResourceManager *GpuResourceTest::resourceManager() const
{
    return m_api->resourceManager();
}

VelGpu::VulkanDevice *GpuResourceTest::deviceRecord() const
{
    return m_api->resourceManager()->getDevice(m_device.handle());
}

VkDevice GpuResourceTest::vkDevice() const
{
    return deviceRecord()->device;
}

void GpuResourceTest::runCommands(const std::function<void(VkCommandBuffer)> &record)
{
    VkCommandBufferAllocateInfo allocateInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO };
    allocateInfo.commandPool = m_commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(vkDevice(), &allocateInfo, &commandBuffer), VK_SUCCESS);

    VkCommandBufferBeginInfo beginInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO };
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commandBuffer, &beginInfo);
    record(commandBuffer);
    vkEndCommandBuffer(commandBuffer);

    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(vkDevice(), 0, 0, &queue);
    VkSubmitInfo submitInfo{ VK_STRUCTURE_TYPE_SUBMIT_INFO };
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    ASSERT_EQ(vkQueueSubmit(queue, 1, &submitInfo, VK_NULL_HANDLE), VK_SUCCESS);
    // No fence is used, so this wait is what allows the command buffer to be freed: one that is
    // still pending must not be.
    ASSERT_EQ(vkQueueWaitIdle(queue), VK_SUCCESS);
    vkFreeCommandBuffers(vkDevice(), m_commandPool, 1, &commandBuffer);
}

} // namespace VelGpuTest
