/*
 * Hands out command recorders and the command buffers they record into, using one command pool per
 * queue family and device. Creating a recorder selects a queue, makes the pool of its family on
 * first use, allocates a command buffer from it and stores both in the recorder's record. The
 * pools belong to the device record, not to the recorder. Deleting a recorder therefore drops only
 * its record, while the command buffer lives on until it is deleted through its own handle.
 */
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_logging.h>

#include <utility>

namespace VelGpu {

Handle<CommandRecorder_t> VulkanResourceManager::createCommandRecorder(const Handle<Device_t> &deviceHandle,
                                                                       const CommandRecorderOptions &options)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};

    // Points into the device's queueDescriptions, which must not change while it is in use. A
    // valid options.queue has to match one of the entries: an unknown queue is an error and does
    // not fall back to the first one, which serves only callers that name no queue.
    const QueueDescription *queue = nullptr;
    if (options.queue.isValid()) {
        for (const QueueDescription &description : device->queueDescriptions) {
            if (description.queue == options.queue) {
                queue = &description;
                break;
            }
        }
        if (!queue) {
            VELGPU_LOG_ERROR("Cannot find requested queue for device");
            return {};
        }
    } else {
        if (device->queueDescriptions.empty()) {
            VELGPU_LOG_ERROR("No more queue descriptors available for device");
            return {};
        }
        queue = &device->queueDescriptions.front();
    }

    const uint32_t family = queue->queueTypeIndex;
    // The vector is indexed by queue family, with null for families not used so far. With an empty
    // vector, family 2 grows it to three entries, and 0 and 1 stay null until a recorder needs
    // them.
    if (family >= device->commandPools.size())
        device->commandPools.resize(family + 1, VK_NULL_HANDLE);
    if (device->commandPools[family] == VK_NULL_HANDLE) {
        VkCommandPoolCreateInfo poolInfo{ VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO };
        // The flags stay zero, so command buffers from this pool cannot be reset one by one.
        poolInfo.queueFamilyIndex = family;
        VkCommandPool pool = VK_NULL_HANDLE;
        const VkResult result = vkCreateCommandPool(device->device, &poolInfo, nullptr, &pool);
        if (result != VK_SUCCESS) {
            VELGPU_LOG_ERROR("Error when creating command pool for queue family {}: {}", family, result);
            return {};
        }
        device->commandPools[family] = pool;
    }

    const VkCommandPool pool = device->commandPools[family];
    const Handle<CommandBuffer_t> commandBufferHandle = createCommandBuffer(deviceHandle, pool, options.level);
    // A failed allocation has already been logged and gives an empty handle, which shows up here
    // as a missing record.
    const VulkanCommandBuffer *commandBuffer = m_commandBuffers.get(commandBufferHandle);
    if (!commandBuffer)
        return {};
    return m_commandRecorders.emplace(
            VulkanCommandRecorder{ pool, commandBuffer->commandBuffer, commandBufferHandle, this, deviceHandle });
}

Handle<CommandBuffer_t> VulkanResourceManager::createCommandBuffer(const Handle<Device_t> &deviceHandle,
                                                                   VkCommandPool pool, CommandBufferLevel level)
{
    VulkanDevice *device = getDevice(deviceHandle);
    if (!device)
        return {};
    VkCommandBufferAllocateInfo allocateInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO };
    allocateInfo.commandPool = pool;
    allocateInfo.level = static_cast<VkCommandBufferLevel>(level);
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    const VkResult result = vkAllocateCommandBuffers(device->device, &allocateInfo, &commandBuffer);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_ERROR("Error when creating allocating command buffers: {}", result);
        return {};
    }
    // The pool is kept in the record because freeing a command buffer has to name the pool it was
    // allocated from.
    return m_commandBuffers.emplace(VulkanCommandBuffer{ commandBuffer, pool, level, this, deviceHandle, {} });
}

void VulkanResourceManager::deleteCommandRecorder(const Handle<CommandRecorder_t> &handle)
{
    m_commandRecorders.remove(handle);
}

void VulkanResourceManager::deleteRenderPassCommandRecorder(const Handle<RenderPassCommandRecorder_t> &handle)
{
    m_renderPassCommandRecorders.remove(handle);
}

void VulkanResourceManager::deleteCommandBuffer(const Handle<CommandBuffer_t> &handle)
{
    // Deleting the buffers grows no pool of command buffers, so the record stays in place.
    deleteRecord(m_commandBuffers, handle, [this](VulkanCommandBuffer &commandBuffer) {
        // The list is moved out before the loop, so the record no longer holds handles to buffers
        // that are being deleted.
        for (const Handle<Buffer_t> &buffer : std::exchange(commandBuffer.buffersToDelete, {}))
            deleteBuffer(buffer);
        // Without a device there is nothing to free by hand: deleteDevice destroys the pools
        // before it removes its record, and destroying a pool frees its command buffers.
        if (const VulkanDevice *device = deviceOf(&commandBuffer))
            vkFreeCommandBuffers(device->device, commandBuffer.commandPool, 1, &commandBuffer.commandBuffer);
    });
}

} // namespace VelGpu
