/*
 * Forwards recording calls to the Vulkan recorder that the owned handle resolves to in the
 * resource manager. Construction creates that recorder and begins its command buffer, the copy,
 * blit and barrier calls are passed on to it, and finish() ends the buffer and moves it into a
 * CommandBuffer. The handle is resolved again on each call, so no pointer to a record is kept
 * between calls.
 */
#include <VelGpu/command_recorder.h>

#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

namespace {

// A recorder whose creation failed resolves to nothing and records nothing.
VulkanCommandRecorder *recordOf(VulkanGraphicsApi *api, const Handle<CommandRecorder_t> &handle)
{
    // One null result covers both a missing api and a handle that does not resolve, so callers
    // need a single test.
    return api ? api->resourceManager()->getCommandRecorder(handle) : nullptr;
}

} // namespace

// api must not be null, because the initializer list already calls through it.
CommandRecorder::CommandRecorder(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                                 const CommandRecorderOptions &options)
    : m_recorder(api, device, api->resourceManager()->createCommandRecorder(device, options))
    , m_level(options.level)
{
    VulkanResourceManager *manager = m_recorder.api()->resourceManager();
    // The recorder names its command buffer by handle, so two lookups are needed; if either fails
    // there is nothing to begin.
    if (const VulkanCommandRecorder *recorder = manager->getCommandRecorder(m_recorder.handle())) {
        if (VulkanCommandBuffer *commandBuffer = manager->getCommandBuffer(recorder->commandBufferHandle))
            commandBuffer->begin();
    }
}

RenderPassCommandRecorder CommandRecorder::beginRenderPass(const RenderPassCommandRecorderOptions &options)
{
    // The api pointer is used directly below, so validity is tested first; an invalid recorder
    // gives an empty pass recorder.
    if (!m_recorder.isValid())
        return {};
    return RenderPassCommandRecorder(m_recorder.api(), m_recorder.device(),
                                     m_recorder.api()->resourceManager()->beginRenderPass(m_recorder.device(), m_recorder.handle(), options));
}

void CommandRecorder::blitTexture(const TextureBlitOptions &options)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->blitTexture(options);
}

void CommandRecorder::copyBuffer(const BufferCopy &copy)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->copyBuffer(copy);
}

void CommandRecorder::copyBufferToTexture(const BufferToTextureCopy &copy)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->copyBufferToTexture(copy);
}

void CommandRecorder::copyTextureToTexture(const TextureToTextureCopy &copy)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->copyTextureToTexture(copy);
}

void CommandRecorder::memoryBarrier(const MemoryBarrierOptions &options)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->memoryBarrier(options);
}

void CommandRecorder::textureMemoryBarrier(const TextureMemoryBarrierOptions &options)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->textureMemoryBarrier(options);
}

CommandBuffer CommandRecorder::finish()
{
    VulkanCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle());
    if (!recorder)
        return {};
    // Taking the handle out leaves a null one in the recorder, so ownership passes to the returned
    // CommandBuffer. A second finish() gets that null handle, not the same buffer again.
    const Handle<CommandBuffer_t> handle = std::exchange(recorder->commandBufferHandle, {});
    // The buffer is ended before it is handed out, since Vulkan accepts only ended command buffers
    // for submission.
    if (VulkanCommandBuffer *commandBuffer = m_recorder.api()->resourceManager()->getCommandBuffer(handle))
        commandBuffer->finish();
    return CommandBuffer(m_recorder.api(), m_recorder.device(), handle);
}

} // namespace VelGpu
