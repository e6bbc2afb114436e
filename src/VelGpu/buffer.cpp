#include <VelGpu/buffer.h>

#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

Buffer::Buffer(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BufferOptions &options,
               const void *initialData)
    : m_api(api)
    , m_device(device)
    , m_buffer(api->resourceManager()->createBuffer(device, options, initialData))
{
}

Buffer::~Buffer()
{
    release();
}

Buffer::Buffer(Buffer &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_buffer(std::exchange(other.m_buffer, {}))
    , m_mapped(std::exchange(other.m_mapped, nullptr))
{
}

Buffer &Buffer::operator=(Buffer &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_buffer = std::exchange(other.m_buffer, {});
        m_mapped = std::exchange(other.m_mapped, nullptr);
    }
    return *this;
}

void Buffer::release()
{
    unmap();
    if (m_buffer.isValid())
        m_api->resourceManager()->deleteBuffer(m_buffer);
    m_buffer = {};
}

void *Buffer::map()
{
    if (m_mapped || !m_buffer.isValid())
        return m_mapped;
    if (VulkanBuffer *buffer = m_api->resourceManager()->getBuffer(m_buffer))
        m_mapped = buffer->map();
    return m_mapped;
}

void Buffer::unmap()
{
    if (!m_mapped)
        return;
    if (VulkanBuffer *buffer = m_api->resourceManager()->getBuffer(m_buffer))
        buffer->unmap();
    m_mapped = nullptr;
}

MemoryHandle Buffer::externalMemoryHandle() const
{
    if (!m_buffer.isValid())
        return {};
    const VulkanBuffer *buffer = m_api->resourceManager()->getBuffer(m_buffer);
    return buffer ? buffer->memoryHandle : MemoryHandle{};
}

uint64_t Buffer::deviceAddress() const
{
    if (!m_buffer.isValid())
        return 0;
    const VulkanBuffer *buffer = m_api->resourceManager()->getBuffer(m_buffer);
    return buffer ? buffer->deviceAddress : 0;
}

} // namespace VelGpu
