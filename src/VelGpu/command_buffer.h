#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A finished command buffer, ready to be submitted. Destroying it frees the command buffer, so it
// must outlive the GPU's use of it.
class CommandBuffer
{
public:
    CommandBuffer() = default;
    CommandBuffer(VulkanGraphicsApi *api, const Handle<Device_t> &device, const Handle<CommandBuffer_t> &commandBuffer)
        : m_commandBuffer(api, device, commandBuffer)
    {
    }

    const Handle<CommandBuffer_t> &handle() const { return m_commandBuffer.handle(); }
    bool isValid() const { return m_commandBuffer.isValid(); }
    operator Handle<CommandBuffer_t>() const { return m_commandBuffer.handle(); }

private:
    OwnedHandle<CommandBuffer_t> m_commandBuffer;
};

} // namespace VelGpu
