#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>
#include <VelGpu/command_buffer.h>
#include <VelGpu/command_recorder_options.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/render_pass_options.h>

namespace VelGpu {

class VulkanGraphicsApi;

// Records copies, blits, barriers and render passes into a freshly allocated command buffer; it is
// recording from construction until finish(). Calls on a recorder whose creation failed (null
// handle) record nothing.
class CommandRecorder
{
public:
    CommandRecorder() = default;
    CommandRecorder(VulkanGraphicsApi *api, const Handle<Device_t> &device, const CommandRecorderOptions &options);

    const Handle<CommandRecorder_t> &handle() const { return m_recorder.handle(); }
    bool isValid() const { return m_recorder.isValid(); }

    RenderPassCommandRecorder beginRenderPass(const RenderPassCommandRecorderOptions &options);
    void blitTexture(const TextureBlitOptions &options);
    void copyBuffer(const BufferCopy &copy);
    void copyBufferToTexture(const BufferToTextureCopy &copy);
    void copyTextureToTexture(const TextureToTextureCopy &copy);
    void memoryBarrier(const MemoryBarrierOptions &options);
    void textureMemoryBarrier(const TextureMemoryBarrierOptions &options);
    CommandBuffer finish();

private:
    OwnedHandle<CommandRecorder_t> m_recorder;
    CommandBufferLevel m_level = CommandBufferLevel::Primary;
};

} // namespace VelGpu
