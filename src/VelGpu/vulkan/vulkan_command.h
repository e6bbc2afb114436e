/*
 * Holds the state for recording GPU work into Vulkan command buffers. A command buffer brackets
 * the recording with begin and finish; between them one recorder takes copies, blits and barriers,
 * and another takes the commands of a render pass up to its end. Resources arrive as library
 * handles and are looked up through resourceManager when a command is recorded, so that pointer
 * has to be set before use.
 */
#pragma once

#include <VelGpu/command_recorder_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/pipeline_layout_options.h>
#include <VelGpu/render_pass_commands.h>

#include <vulkan/vulkan.h>

#include <vector>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanCommandBuffer {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    // Read by begin, which must hand Vulkan inheritance info for a secondary buffer.
    CommandBufferLevel level = CommandBufferLevel::Primary;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
    std::vector<Handle<Buffer_t>> buffersToDelete; // deleted together with the command buffer

    void begin();
    void finish();
};

struct VulkanCommandRecorder {
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    Handle<CommandBuffer_t> commandBufferHandle;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;

    void blitTexture(const TextureBlitOptions &options);
    void copyBuffer(const BufferCopy &copy);
    void copyBufferToTexture(const BufferToTextureCopy &copy);
    void copyTextureToTexture(const TextureToTextureCopy &copy);
    void memoryBarrier(const MemoryBarrierOptions &options);
    void textureMemoryBarrier(const TextureMemoryBarrierOptions &options);
};

struct VulkanRenderPassCommandRecorder {
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkRect2D renderArea{};
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
    // Commands given no layout of their own fall back on this pipeline's layout, so they need a
    // successful setPipeline first.
    Handle<GraphicsPipeline_t> pipeline; // the last bound one
    // Becomes true when setPipeline has recorded the default viewport and scissor from renderArea,
    // and keeps later binds from recording them again.
    bool viewportAndScissorSet = false;

    void setPipeline(const Handle<GraphicsPipeline_t> &pipeline);
    void setBindGroup(uint32_t group, const Handle<BindGroup_t> &bindGroup, const Handle<PipelineLayout_t> &layout,
                      const std::vector<uint32_t> &dynamicOffsets);
    void setVertexBuffer(uint32_t index, const Handle<Buffer_t> &buffer, uint64_t offset);
    void setIndexBuffer(const Handle<Buffer_t> &buffer, uint64_t offset, IndexType indexType);
    void setViewport(const Viewport &viewport);
    void setScissor(const Rect2D &scissor);
    // Data must point to at least range.size bytes; a null pointer records nothing.
    void pushConstant(const PushConstantRange &range, const void *data, const Handle<PipelineLayout_t> &layout);
    void draw(const DrawCommand &command);
    void drawIndexed(const DrawIndexedCommand &command);
    void end();

private:
    // The given layout, else the bound pipeline's; null when that does not resolve. `what` names
    // the command for the one error logged per pipeline whose own layout is gone.
    VkPipelineLayout layoutFor(const Handle<PipelineLayout_t> &layout, const char *what) const;
};

} // namespace VelGpu
