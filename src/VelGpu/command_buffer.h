#pragma once

#include <VelGpu/handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A finished command buffer, ready to be submitted. Destroying it frees the command buffer, so it
// must outlive the GPU's use of it.
class CommandBuffer
{
public:
    CommandBuffer() = default;
    CommandBuffer(VulkanGraphicsApi *api, const Handle<Device_t> &device, const Handle<CommandBuffer_t> &commandBuffer)
        : m_api(api), m_device(device), m_commandBuffer(commandBuffer)
    {
    }
    ~CommandBuffer();
    CommandBuffer(CommandBuffer &&other) noexcept;
    CommandBuffer &operator=(CommandBuffer &&other) noexcept;
    CommandBuffer(const CommandBuffer &) = delete;
    CommandBuffer &operator=(const CommandBuffer &) = delete;

    const Handle<CommandBuffer_t> &handle() const { return m_commandBuffer; }
    bool isValid() const { return m_commandBuffer.isValid(); }
    operator Handle<CommandBuffer_t>() const { return m_commandBuffer; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<CommandBuffer_t> m_commandBuffer;
};

} // namespace VelGpu
