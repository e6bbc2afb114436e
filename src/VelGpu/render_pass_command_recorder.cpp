/*
 * Forwards render-pass commands to the Vulkan recorder record behind the wrapper's handle. Every
 * method takes the same path: recordOf looks the record up through the resource manager, and the
 * call goes on only if one is found. No record pointer is kept between calls, and nothing is
 * returned, so a dropped command is not reported to the caller.
 */
#include <VelGpu/render_pass_command_recorder.h>

#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

namespace {

// A recorder whose render pass could not begin resolves to nothing and records nothing.
VulkanRenderPassCommandRecorder *recordOf(VulkanGraphicsApi *api, const Handle<RenderPassCommandRecorder_t> &handle)
{
    // The null API test covers a default-constructed recorder, which has no resource manager to
    // ask.
    return api ? api->resourceManager()->getRenderPassCommandRecorder(handle) : nullptr;
}

} // namespace

// Vulkan needs a graphics pipeline bound before a draw, so this comes ahead of draw and
// drawIndexed.
void RenderPassCommandRecorder::setPipeline(const Handle<GraphicsPipeline_t> &pipeline)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->setPipeline(pipeline);
}

// An omitted layout arrives here as a null handle and is passed on as such, as is an empty list of
// offsets.
void RenderPassCommandRecorder::setBindGroup(uint32_t group, const Handle<BindGroup_t> &bindGroup, const Handle<PipelineLayout_t> &layout,
                                             const std::vector<uint32_t> &dynamicOffsets)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->setBindGroup(group, bindGroup, layout, dynamicOffsets);
}

void RenderPassCommandRecorder::setVertexBuffer(uint32_t index, const Handle<Buffer_t> &buffer, uint64_t offset)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->setVertexBuffer(index, buffer, offset);
}

// Needed before drawIndexed, which takes its indices from this buffer; draw does not use it.
void RenderPassCommandRecorder::setIndexBuffer(const Handle<Buffer_t> &buffer, uint64_t offset, IndexType indexType)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->setIndexBuffer(buffer, offset, indexType);
}

void RenderPassCommandRecorder::setViewport(const Viewport &viewport)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->setViewport(viewport);
}

void RenderPassCommandRecorder::setScissor(const Rect2D &scissor)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->setScissor(scissor);
}

// The data pointer carries no length, so the memory behind it must hold as many bytes as the range
// describes.
void RenderPassCommandRecorder::pushConstant(const PushConstantRange &range, const void *data, const Handle<PipelineLayout_t> &layout)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->pushConstant(range, data, layout);
}

void RenderPassCommandRecorder::draw(const DrawCommand &command)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->draw(command);
}

void RenderPassCommandRecorder::drawIndexed(const DrawIndexedCommand &command)
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->drawIndexed(command);
}

// Vulkan takes no further draws for a render pass once it has ended, so this is the last call of
// the pass.
void RenderPassCommandRecorder::end()
{
    if (VulkanRenderPassCommandRecorder *recorder = recordOf(m_recorder.api(), m_recorder.handle()))
        recorder->end();
}

} // namespace VelGpu
