/*
 * Declares the wrapper through which callers record one render pass. It holds the recorder's
 * handle in an OwnedHandle together with the API and device, and its commands resolve that handle
 * when called. The usual order is state first (pipeline, bind groups, buffers, viewport, scissor),
 * then draws, then end.
 */
#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>
#include <VelGpu/pipeline_layout_options.h>
#include <VelGpu/render_pass_commands.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

class VulkanGraphicsApi;

// Records the commands of one render pass. Calls on a recorder whose render pass could not begin
// (null handle) record nothing.
class RenderPassCommandRecorder
{
public:
    // Leaves the API pointer null, so commands on such a recorder find no record and do nothing.
    RenderPassCommandRecorder() = default;
    RenderPassCommandRecorder(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                              const Handle<RenderPassCommandRecorder_t> &recorder)
        : m_recorder(api, device, recorder)
    {
    }

    // The reference points into this wrapper and must not be used after the wrapper is gone.
    const Handle<RenderPassCommandRecorder_t> &handle() const { return m_recorder.handle(); }
    bool isValid() const { return m_recorder.isValid(); }

    void setPipeline(const Handle<GraphicsPipeline_t> &pipeline);
    void setBindGroup(uint32_t group, const Handle<BindGroup_t> &bindGroup, const Handle<PipelineLayout_t> &layout = {},
                      const std::vector<uint32_t> &dynamicOffsets = {});
    void setVertexBuffer(uint32_t index, const Handle<Buffer_t> &buffer, uint64_t offset = 0);
    // The default is 32-bit indices; a buffer of 16-bit indices has to pass Uint16, or two indices
    // are read as one.
    void setIndexBuffer(const Handle<Buffer_t> &buffer, uint64_t offset = 0, IndexType indexType = IndexType::Uint32);
    void setViewport(const Viewport &viewport);
    void setScissor(const Rect2D &scissor);
    void pushConstant(const PushConstantRange &range, const void *data, const Handle<PipelineLayout_t> &layout = {});
    void draw(const DrawCommand &command);
    void drawIndexed(const DrawIndexedCommand &command);
    void end();

private:
    OwnedHandle<RenderPassCommandRecorder_t> m_recorder;
};

} // namespace VelGpu
