#include <VelGpu/command_buffer.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

CommandBuffer::~CommandBuffer()
{
    release();
}

CommandBuffer::CommandBuffer(CommandBuffer &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_commandBuffer(std::exchange(other.m_commandBuffer, {}))
{
}

CommandBuffer &CommandBuffer::operator=(CommandBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_commandBuffer = std::exchange(other.m_commandBuffer, {});
    }
    return *this;
}

void CommandBuffer::release()
{
    if (m_commandBuffer.isValid())
        m_api->resourceManager()->deleteCommandBuffer(m_commandBuffer);
    m_commandBuffer = {};
}

} // namespace VelGpu
