#include "vulkan_resource_manager.h"

#include "vulkan_buffer.h"
#include "vulkan_memory_allocator.h"

namespace VelGpu {

void VulkanResourceManager::deleteBuffer(const Handle<Buffer_t> &handle)
{
    VulkanBuffer *buffer = m_buffers.get(handle);
    if (!buffer)
        return;
    Private::destroyBuffer(buffer->allocator, buffer->buffer, buffer->allocation);
    m_buffers.remove(handle);
}

} // namespace VelGpu
