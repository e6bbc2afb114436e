#include "vulkan_resource_manager.h"

#include "vulkan_command.h"
#include "vulkan_device.h"

namespace VelGpu {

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
    VulkanCommandBuffer *commandBuffer = m_commandBuffers.get(handle);
    if (!commandBuffer)
        return;
    // Deleting buffers never grows the command-buffer pool, so the record stays where it is.
    for (const auto &bufferHandle : commandBuffer->buffersToDelete)
        deleteBuffer(bufferHandle);
    if (VulkanDevice *device = m_devices.get(commandBuffer->deviceHandle))
        vkFreeCommandBuffers(device->device, commandBuffer->commandPool, 1, &commandBuffer->commandBuffer);
    m_commandBuffers.remove(handle);
}

} // namespace VelGpu
