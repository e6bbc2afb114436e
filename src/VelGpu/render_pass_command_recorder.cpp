#include <VelGpu/render_pass_command_recorder.h>

#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

RenderPassCommandRecorder::~RenderPassCommandRecorder()
{
    release();
}

RenderPassCommandRecorder::RenderPassCommandRecorder(RenderPassCommandRecorder &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_recorder(std::exchange(other.m_recorder, {}))
{
}

RenderPassCommandRecorder &RenderPassCommandRecorder::operator=(RenderPassCommandRecorder &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_recorder = std::exchange(other.m_recorder, {});
    }
    return *this;
}

void RenderPassCommandRecorder::release()
{
    if (m_recorder.isValid())
        m_api->resourceManager()->deleteRenderPassCommandRecorder(m_recorder);
    m_recorder = {};
}

void RenderPassCommandRecorder::setPipeline(const Handle<GraphicsPipeline_t> &pipeline)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->setPipeline(pipeline);
}

void RenderPassCommandRecorder::setBindGroup(uint32_t group, const Handle<BindGroup_t> &bindGroup, const Handle<PipelineLayout_t> &layout,
                                             const std::vector<uint32_t> &dynamicOffsets)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->setBindGroup(group, bindGroup, layout, dynamicOffsets);
}

void RenderPassCommandRecorder::setVertexBuffer(uint32_t index, const Handle<Buffer_t> &buffer, uint64_t offset)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->setVertexBuffer(index, buffer, offset);
}

void RenderPassCommandRecorder::setIndexBuffer(const Handle<Buffer_t> &buffer, uint64_t offset, IndexType indexType)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->setIndexBuffer(buffer, offset, indexType);
}

void RenderPassCommandRecorder::setViewport(const Viewport &viewport)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->setViewport(viewport);
}

void RenderPassCommandRecorder::setScissor(const Rect2D &scissor)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->setScissor(scissor);
}

void RenderPassCommandRecorder::pushConstant(const PushConstantRange &range, const void *data, const Handle<PipelineLayout_t> &layout)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->pushConstant(range, data, layout);
}

void RenderPassCommandRecorder::draw(const DrawCommand &command)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->draw(command);
}

void RenderPassCommandRecorder::drawIndexed(const DrawIndexedCommand &command)
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->drawIndexed(command);
}

void RenderPassCommandRecorder::end()
{
    if (VulkanRenderPassCommandRecorder *recorder = m_api ? m_api->resourceManager()->getRenderPassCommandRecorder(m_recorder) : nullptr)
        recorder->end();
}

} // namespace VelGpu
