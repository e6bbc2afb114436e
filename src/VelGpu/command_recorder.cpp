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
    return api ? api->resourceManager()->getCommandRecorder(handle) : nullptr;
}

} // namespace

CommandRecorder::CommandRecorder(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                                 const CommandRecorderOptions &options)
    : m_api(api)
    , m_device(device)
    , m_recorder(api->resourceManager()->createCommandRecorder(device, options))
    , m_level(options.level)
{
    VulkanResourceManager *manager = m_api->resourceManager();
    if (const VulkanCommandRecorder *recorder = manager->getCommandRecorder(m_recorder)) {
        if (VulkanCommandBuffer *commandBuffer = manager->getCommandBuffer(recorder->commandBufferHandle))
            commandBuffer->begin();
    }
}

CommandRecorder::~CommandRecorder()
{
    release();
}

CommandRecorder::CommandRecorder(CommandRecorder &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_recorder(std::exchange(other.m_recorder, {}))
    , m_level(other.m_level)
{
}

CommandRecorder &CommandRecorder::operator=(CommandRecorder &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_recorder = std::exchange(other.m_recorder, {});
        m_level = other.m_level;
    }
    return *this;
}

void CommandRecorder::release()
{
    if (m_recorder.isValid()) {
        VulkanResourceManager *manager = m_api->resourceManager();
        // A command buffer never handed out by finish() has no other owner to free it.
        if (const VulkanCommandRecorder *recorder = manager->getCommandRecorder(m_recorder))
            manager->deleteCommandBuffer(recorder->commandBufferHandle);
        manager->deleteCommandRecorder(m_recorder);
    }
    m_recorder = {};
}

RenderPassCommandRecorder CommandRecorder::beginRenderPass(const RenderPassCommandRecorderOptions &options)
{
    if (!m_recorder.isValid())
        return {};
    return RenderPassCommandRecorder(m_api, m_device,
                                     m_api->resourceManager()->beginRenderPass(m_device, m_recorder, options));
}

void CommandRecorder::blitTexture(const TextureBlitOptions &options)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_api, m_recorder))
        recorder->blitTexture(options);
}

void CommandRecorder::copyBuffer(const BufferCopy &copy)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_api, m_recorder))
        recorder->copyBuffer(copy);
}

void CommandRecorder::copyBufferToTexture(const BufferToTextureCopy &copy)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_api, m_recorder))
        recorder->copyBufferToTexture(copy);
}

void CommandRecorder::copyTextureToTexture(const TextureToTextureCopy &copy)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_api, m_recorder))
        recorder->copyTextureToTexture(copy);
}

void CommandRecorder::memoryBarrier(const MemoryBarrierOptions &options)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_api, m_recorder))
        recorder->memoryBarrier(options);
}

void CommandRecorder::textureMemoryBarrier(const TextureMemoryBarrierOptions &options)
{
    if (VulkanCommandRecorder *recorder = recordOf(m_api, m_recorder))
        recorder->textureMemoryBarrier(options);
}

CommandBuffer CommandRecorder::finish()
{
    VulkanCommandRecorder *recorder = recordOf(m_api, m_recorder);
    if (!recorder)
        return {};
    const Handle<CommandBuffer_t> handle = std::exchange(recorder->commandBufferHandle, {});
    if (VulkanCommandBuffer *commandBuffer = m_api->resourceManager()->getCommandBuffer(handle))
        commandBuffer->finish();
    return CommandBuffer(m_api, m_device, handle);
}

} // namespace VelGpu
