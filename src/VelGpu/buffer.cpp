/*
 * Gives access to a buffer's mapping, memory properties, external handle and device address. The
 * constructor creates the record, with optional initial data, and each later call looks it up
 * through the owned handle. When the handle is invalid or no record is found, the calls return
 * null, false, zero or an empty handle.
 */
#include <VelGpu/buffer.h>

#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_memory_allocator.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

Buffer::Buffer(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BufferOptions &options,
               const void *initialData)
    : m_buffer(api, device, api->resourceManager()->createBuffer(device, options, initialData))
{
}

void *Buffer::map()
{
    // The record keeps the one mapping, so a moved wrapper carries it along.
    VulkanBuffer *buffer = m_buffer.isValid() ? m_buffer.api()->resourceManager()->getBuffer(m_buffer.handle()) : nullptr;
    if (!buffer)
        return nullptr;
    // Mappings are not counted: a second map() returns the existing pointer, and one unmap() is
    // forwarded however many map() calls came before.
    return buffer->mapped ? buffer->mapped : buffer->map();
}

void Buffer::unmap()
{
    VulkanBuffer *buffer = m_buffer.isValid() ? m_buffer.api()->resourceManager()->getBuffer(m_buffer.handle()) : nullptr;
    if (buffer && buffer->mapped)
        buffer->unmap();
}

bool Buffer::isHostCoherent() const
{
    if (!m_buffer.isValid())
        return false;
    const VulkanBuffer *buffer = m_buffer.api()->resourceManager()->getBuffer(m_buffer.handle());
    constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Both bits are required. Host-visible memory alone gives 2 & 6 = 2, which is not 6, so the
    // result is false and mapped writes need flushing.
    return buffer && (Private::memoryPropertyFlags(buffer->allocator, buffer->allocation) & coherent) == coherent;
}

MemoryHandle Buffer::externalMemoryHandle() const
{
    if (!m_buffer.isValid())
        return {};
    const VulkanBuffer *buffer = m_buffer.api()->resourceManager()->getBuffer(m_buffer.handle());
    return buffer ? buffer->memoryHandle : MemoryHandle{};
}

uint64_t Buffer::deviceAddress() const
{
    if (!m_buffer.isValid())
        return 0;
    const VulkanBuffer *buffer = m_buffer.api()->resourceManager()->getBuffer(m_buffer.handle());
    return buffer ? buffer->deviceAddress : 0;
}

} // namespace VelGpu
