/*
 * Turns the library's recording calls into vkCmd calls. Option structures are converted field by
 * field, and texture, buffer, pipeline and layout handles are resolved through the resource
 * manager at the moment of recording. Barriers take one of two routes, depending on whether the
 * device record has the synchronization2 entry point. Inside a render pass, setPipeline comes
 * first: it remembers the pipeline whose layout later bind groups and push constants may borrow,
 * and it records the first viewport and scissor.
 */
#include <VelGpu/vulkan/vulkan_command.h>

#include <VelGpu/vulkan/vulkan_enums.h>
#include <VelGpu/vulkan/vulkan_logging.h>
#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_pipeline.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <utility>

namespace VelGpu {

namespace {

// The toVulkan overloads fill Vulkan's structures by position, so the order of the values has to
// follow the order of the Vulkan members.
VkImageSubresourceLayers toVulkan(const TextureSubresourceLayers &layers)
{
    return { layers.aspectMask, layers.mipLevel, layers.baseArrayLayer, layers.layerCount };
}

VkOffset3D toVulkan(const Offset3D &offset)
{
    return { offset.x, offset.y, offset.z };
}

VkExtent3D toVulkan(const Extent3D &extent)
{
    return { extent.width, extent.height, extent.depth };
}

// Returns the raw image, or VK_NULL_HANDLE when the handle does not resolve; bufferOf follows the
// same rule for buffers.
VkImage imageOf(VulkanResourceManager *manager, const Handle<Texture_t> &handle)
{
    const VulkanTexture *texture = manager->getTexture(handle);
    return texture ? texture->image : VK_NULL_HANDLE;
}

VkBuffer bufferOf(VulkanResourceManager *manager, const Handle<Buffer_t> &handle)
{
    const VulkanBuffer *buffer = manager->getBuffer(handle);
    return buffer ? buffer->buffer : VK_NULL_HANDLE;
}

} // namespace

void VulkanCommandBuffer::begin()
{
    // Vulkan requires this structure for secondary buffers, even with nothing to inherit. It names
    // no render pass, and the flags below do not include the render-pass-continue bit, so a
    // secondary buffer begun here is meant to run outside a render pass.
    VkCommandBufferInheritanceInfo inheritance{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO };
    VkCommandBufferBeginInfo beginInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO };
    // One-time submit means the contents must be recorded afresh before the buffer is submitted
    // again.
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (level == CommandBufferLevel::Secondary)
        beginInfo.pInheritanceInfo = &inheritance;
    const VkResult result = vkBeginCommandBuffer(commandBuffer, &beginInfo);
    if (result != VK_SUCCESS)
        VELGPU_LOG_ERROR("Unable to begin command buffer recording: {}", result);
}

void VulkanCommandBuffer::finish()
{
    // The vkCmd calls return nothing, so this result is where Vulkan reports trouble met while
    // recording, such as running out of memory.
    const VkResult result = vkEndCommandBuffer(commandBuffer);
    if (result != VK_SUCCESS)
        VELGPU_LOG_ERROR("Unable to end command buffer recording: {}", result);
}

void VulkanCommandRecorder::blitTexture(const TextureBlitOptions &options)
{
    std::vector<VkImageBlit> regions;
    regions.reserve(options.regions.size());
    for (const TextureBlitRegion &region : options.regions) {
        VkImageBlit blit{};
        blit.srcSubresource = toVulkan(region.srcSubresource);
        // The offsets are two corners of a box, not a corner and a size. A source from (0,0,0) to
        // (256,256,1) with a destination from (0,0,0) to (128,128,1) halves the image using
        // scalingFilter, and swapping the corners on one side mirrors it.
        blit.srcOffsets[0] = toVulkan(region.srcOffset[0]);
        blit.srcOffsets[1] = toVulkan(region.srcOffset[1]);
        blit.dstSubresource = toVulkan(region.dstSubresource);
        blit.dstOffsets[0] = toVulkan(region.dstOffset[0]);
        blit.dstOffsets[1] = toVulkan(region.dstOffset[1]);
        regions.push_back(blit);
    }
    vkCmdBlitImage(commandBuffer, imageOf(resourceManager, options.srcTexture),
                   static_cast<VkImageLayout>(options.srcLayout), imageOf(resourceManager, options.dstTexture),
                   static_cast<VkImageLayout>(options.dstLayout), static_cast<uint32_t>(regions.size()), regions.data(),
                   static_cast<VkFilter>(options.scalingFilter));
}

void VulkanCommandRecorder::copyBuffer(const BufferCopy &copy)
{
    // Offsets and size are in bytes: srcOffset 0, dstOffset 256 and byteSize 64 copy bytes 0 to 63
    // onto bytes 256 to 319.
    const VkBufferCopy region{ copy.srcOffset, copy.dstOffset, copy.byteSize };
    vkCmdCopyBuffer(commandBuffer, bufferOf(resourceManager, copy.src), bufferOf(resourceManager, copy.dst), 1, &region);
}

void VulkanCommandRecorder::copyBufferToTexture(const BufferToTextureCopy &copy)
{
    std::vector<VkBufferImageCopy> regions;
    regions.reserve(copy.regions.size());
    for (const BufferTextureCopyRegion &region : copy.regions) {
        // Row length and texture height describe the layout in the buffer, in texels and not
        // bytes, and 0 means tightly packed. With a row length of 256 and an extent 200 wide, 200
        // texels of each row are copied and the next row starts 256 texels after the last.
        regions.push_back({ region.bufferOffset, region.bufferRowLength, region.bufferTextureHeight,
                            toVulkan(region.textureSubResource), toVulkan(region.textureOffset),
                            toVulkan(region.textureExtent) });
    }
    vkCmdCopyBufferToImage(commandBuffer, bufferOf(resourceManager, copy.srcBuffer),
                           imageOf(resourceManager, copy.dstTexture), static_cast<VkImageLayout>(copy.dstImageLayout),
                           static_cast<uint32_t>(regions.size()), regions.data());
}

void VulkanCommandRecorder::copyTextureToTexture(const TextureToTextureCopy &copy)
{
    std::vector<VkImageCopy> regions;
    regions.reserve(copy.regions.size());
    for (const TextureCopyRegion &region : copy.regions) {
        // A single extent serves both sides, so this copy cannot scale; resizing needs
        // blitTexture.
        regions.push_back({ toVulkan(region.srcSubresource), toVulkan(region.srcOffset),
                            toVulkan(region.dstSubresource), toVulkan(region.dstOffset), toVulkan(region.extent) });
    }
    vkCmdCopyImage(commandBuffer, imageOf(resourceManager, copy.srcTexture), static_cast<VkImageLayout>(copy.srcLayout),
                   imageOf(resourceManager, copy.dstTexture), static_cast<VkImageLayout>(copy.dstLayout),
                   static_cast<uint32_t>(regions.size()), regions.data());
}

void VulkanCommandRecorder::memoryBarrier(const MemoryBarrierOptions &options)
{
    const VulkanDevice *deviceRecord = resourceManager->getDevice(deviceHandle);
    if (!deviceRecord)
        return;
    // The entry point doubles as the capability test: it is taken when the device record holds it,
    // and otherwise the original barrier call further down is used.
    if (deviceRecord->vkCmdPipelineBarrier2KHR) {
        std::vector<VkMemoryBarrier2> barriers;
        barriers.reserve(options.memoryBarriers.size());
        for (const MemoryBarrier &barrier : options.memoryBarriers) {
            VkMemoryBarrier2 vkBarrier{ VK_STRUCTURE_TYPE_MEMORY_BARRIER_2 };
            // Synchronization2 keeps stages in each barrier, while the options carry one pair for
            // the whole call, so that pair is repeated in every element. Two memory barriers thus
            // share the same source and destination stages.
            vkBarrier.srcStageMask = options.srcStages;
            vkBarrier.srcAccessMask = barrier.srcMask;
            vkBarrier.dstStageMask = options.dstStages;
            vkBarrier.dstAccessMask = barrier.dstMask;
            barriers.push_back(vkBarrier);
        }
        VkDependencyInfo dependency{ VK_STRUCTURE_TYPE_DEPENDENCY_INFO };
        dependency.memoryBarrierCount = static_cast<uint32_t>(barriers.size());
        dependency.pMemoryBarriers = barriers.data();
        deviceRecord->vkCmdPipelineBarrier2KHR(commandBuffer, &dependency);
        return;
    }
    std::vector<VkMemoryBarrier> barriers;
    barriers.reserve(options.memoryBarriers.size());
    for (const MemoryBarrier &barrier : options.memoryBarriers) {
        VkMemoryBarrier vkBarrier{ VK_STRUCTURE_TYPE_MEMORY_BARRIER };
        // The older structure has narrower access masks, so the flags go through a conversion here
        // instead of being assigned directly as above.
        vkBarrier.srcAccessMask = accessFlagsToVkAccessFlagBits(barrier.srcMask);
        vkBarrier.dstAccessMask = accessFlagsToVkAccessFlagBits(barrier.dstMask);
        barriers.push_back(vkBarrier);
    }
    // In the older call the stages are arguments that cover all the barriers at once, which is why
    // the loop above sets only access masks.
    vkCmdPipelineBarrier(commandBuffer, pipelineStageFlagsToVkPipelineStageFlagBits(options.srcStages),
                         pipelineStageFlagsToVkPipelineStageFlagBits(options.dstStages), 0,
                         static_cast<uint32_t>(barriers.size()), barriers.data(), 0, nullptr, 0, nullptr);
}

void VulkanCommandRecorder::textureMemoryBarrier(const TextureMemoryBarrierOptions &options)
{
    const VulkanDevice *deviceRecord = resourceManager->getDevice(deviceHandle);
    if (!deviceRecord)
        return;
    const VkImage image = imageOf(resourceManager, options.texture);
    // Limits the barrier to these mip levels and layers: baseMipLevel 2 with levelCount 3 covers
    // levels 2, 3 and 4, and other levels keep their layout.
    const VkImageSubresourceRange range{ options.range.aspectMask, options.range.baseMipLevel, options.range.levelCount,
                                         options.range.baseArrayLayer, options.range.layerCount };
    if (deviceRecord->vkCmdPipelineBarrier2KHR) {
        VkImageMemoryBarrier2 barrier{ VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2 };
        barrier.srcStageMask = options.srcStages;
        barrier.srcAccessMask = options.srcMask;
        barrier.dstStageMask = options.dstStages;
        barrier.dstAccessMask = options.dstMask;
        // The old layout must match the one the subresources are really in, or be undefined, in
        // which case Vulkan may discard their contents.
        barrier.oldLayout = static_cast<VkImageLayout>(options.oldLayout);
        barrier.newLayout = static_cast<VkImageLayout>(options.newLayout);
        // Equal indices leave ownership alone, so the barrier only orders access and changes the
        // layout. Different ones ask for a queue family ownership transfer, which also needs a
        // matching barrier on the other queue.
        barrier.srcQueueFamilyIndex = options.srcQueueTypeIndex;
        barrier.dstQueueFamilyIndex = options.dstQueueTypeIndex;
        barrier.image = image;
        barrier.subresourceRange = range;
        VkDependencyInfo dependency{ VK_STRUCTURE_TYPE_DEPENDENCY_INFO };
        dependency.imageMemoryBarrierCount = 1;
        dependency.pImageMemoryBarriers = &barrier;
        deviceRecord->vkCmdPipelineBarrier2KHR(commandBuffer, &dependency);
        return;
    }
    // Carries the same transition as the branch above, with converted masks and with the stages
    // moved into the call. A field added to one branch has to be added to the other, or devices
    // will behave differently.
    VkImageMemoryBarrier barrier{ VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER };
    barrier.srcAccessMask = accessFlagsToVkAccessFlagBits(options.srcMask);
    barrier.dstAccessMask = accessFlagsToVkAccessFlagBits(options.dstMask);
    barrier.oldLayout = static_cast<VkImageLayout>(options.oldLayout);
    barrier.newLayout = static_cast<VkImageLayout>(options.newLayout);
    barrier.srcQueueFamilyIndex = options.srcQueueTypeIndex;
    barrier.dstQueueFamilyIndex = options.dstQueueTypeIndex;
    barrier.image = image;
    barrier.subresourceRange = range;
    vkCmdPipelineBarrier(commandBuffer, pipelineStageFlagsToVkPipelineStageFlagBits(options.srcStages),
                         pipelineStageFlagsToVkPipelineStageFlagBits(options.dstStages), 0, 0, nullptr, 0, nullptr, 1,
                         &barrier);
}

VkPipelineLayout VulkanRenderPassCommandRecorder::layoutFor(const Handle<PipelineLayout_t> &layout,
                                                            const char *what) const
{
    // An explicit layout is final: if its handle is valid but no longer resolves, the result is
    // null, with no fallback to the pipeline and no log entry.
    if (layout.isValid()) {
        const VulkanPipelineLayout *record = resourceManager->getPipelineLayout(layout);
        return record ? record->pipelineLayout : VK_NULL_HANDLE;
    }
    // The record is taken as non-const because the reported flag is set on it below. The flag
    // belongs to the pipeline, not to this recorder, so the error stays silent in later passes
    // that use the same pipeline, whichever command met it first.
    VulkanGraphicsPipeline *boundPipeline = resourceManager->getGraphicsPipeline(pipeline);
    if (!boundPipeline)
        return VK_NULL_HANDLE;
    if (const VulkanPipelineLayout *record = resourceManager->getPipelineLayout(boundPipeline->layout))
        return record->pipelineLayout;
    // Once per pipeline: a frame would otherwise repeat it for every draw.
    if (!std::exchange(boundPipeline->missingLayoutReported, true))
        VELGPU_LOG_ERROR("Nothing recorded for {}: the bound pipeline's layout no longer exists", what);
    return VK_NULL_HANDLE;
}

void VulkanRenderPassCommandRecorder::setPipeline(const Handle<GraphicsPipeline_t> &pipelineHandle)
{
    // A handle that does not resolve changes nothing: the earlier pipeline stays bound and stays
    // the source of the fallback layout.
    const VulkanGraphicsPipeline *record = resourceManager->getGraphicsPipeline(pipelineHandle);
    if (!record)
        return;
    pipeline = pipelineHandle;
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, record->pipeline);
    if (!viewportAndScissorSet) {
        // The first bind makes the whole render area drawable. An area at (0,0) of 1280 by 720
        // gives a viewport of 0, 0, 1280, 720 with depth 0 to 1, and a scissor of the same
        // rectangle. Values from setViewport or setScissor recorded after this bind are not
        // replaced by the default on later binds.
        const VkViewport viewport{ static_cast<float>(renderArea.offset.x),
                                   static_cast<float>(renderArea.offset.y),
                                   static_cast<float>(renderArea.extent.width),
                                   static_cast<float>(renderArea.extent.height),
                                   0.0f,
                                   1.0f };
        vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
        vkCmdSetScissor(commandBuffer, 0, 1, &renderArea);
        viewportAndScissorSet = true;
    }
}

void VulkanRenderPassCommandRecorder::setBindGroup(uint32_t group, const Handle<BindGroup_t> &bindGroup,
                                                   const Handle<PipelineLayout_t> &layout,
                                                   const std::vector<uint32_t> &dynamicOffsets)
{
    const VulkanBindGroup *record = resourceManager->getBindGroup(bindGroup);
    // Resolved before the bind group is tested, so a missing pipeline layout is reported even when
    // the bind group is gone too.
    const VkPipelineLayout pipelineLayout = layoutFor(layout, "a bind group");
    // Vulkan has no meaning for a bind without a layout or a set.
    if (!record || record->descriptorSet == VK_NULL_HANDLE || pipelineLayout == VK_NULL_HANDLE)
        return;
    // Binds one set at index group. Vulkan expects one dynamic offset for each dynamic descriptor
    // in the set, in binding order, so the vector's length has to match the set's layout.
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, group, 1,
                            &record->descriptorSet, static_cast<uint32_t>(dynamicOffsets.size()),
                            dynamicOffsets.empty() ? nullptr : dynamicOffsets.data());
}

void VulkanRenderPassCommandRecorder::setVertexBuffer(uint32_t index, const Handle<Buffer_t> &buffer, uint64_t offset)
{
    const VkBuffer vkBuffer = bufferOf(resourceManager, buffer);
    const VkDeviceSize vkOffset = offset;
    // The index is the vertex binding number that the pipeline's vertex input refers to, not an
    // attribute location; other bindings keep their buffers.
    vkCmdBindVertexBuffers(commandBuffer, index, 1, &vkBuffer, &vkOffset);
}

void VulkanRenderPassCommandRecorder::setIndexBuffer(const Handle<Buffer_t> &buffer, uint64_t offset, IndexType indexType)
{
    // The offset is in bytes. IndexType is cast unchanged and so has to share its values with
    // VkIndexType.
    vkCmdBindIndexBuffer(commandBuffer, bufferOf(resourceManager, buffer), offset, static_cast<VkIndexType>(indexType));
}

void VulkanRenderPassCommandRecorder::setViewport(const Viewport &viewport)
{
    const VkViewport vkViewport{ viewport.x, viewport.y, viewport.width, viewport.height, viewport.minDepth,
                                 viewport.maxDepth };
    vkCmdSetViewport(commandBuffer, 0, 1, &vkViewport);
}

void VulkanRenderPassCommandRecorder::setScissor(const Rect2D &scissor)
{
    // The rectangle is an origin and a size in framebuffer pixels: x 10 with width 100 keeps
    // columns 10 to 109.
    const VkRect2D rect{ { scissor.x, scissor.y }, { scissor.width, scissor.height } };
    vkCmdSetScissor(commandBuffer, 0, 1, &rect);
}

void VulkanRenderPassCommandRecorder::pushConstant(const PushConstantRange &range, const void *data,
                                                   const Handle<PipelineLayout_t> &layout)
{
    const VkPipelineLayout pipelineLayout = layoutFor(layout, "push constants");
    if (pipelineLayout == VK_NULL_HANDLE || !data)
        return;
    // Offset and size are in bytes and Vulkan wants both to be multiples of 4. The values are
    // copied into the command buffer during the call, so the caller may reuse data afterwards.
    vkCmdPushConstants(commandBuffer, pipelineLayout, range.shaderStages, range.offset, range.size, data);
}

void VulkanRenderPassCommandRecorder::draw(const DrawCommand &command)
{
    // A vertexCount of 6 with firstVertex 12 draws vertices 12 to 17, once per instance.
    vkCmdDraw(commandBuffer, command.vertexCount, command.instanceCount, command.firstVertex, command.firstInstance);
}

void VulkanRenderPassCommandRecorder::drawIndexed(const DrawIndexedCommand &command)
{
    // The vertex offset is added to each index after it is read: index 5 with vertexOffset 100
    // fetches vertex 105. In contrast, firstIndex moves the starting point within the index
    // buffer, counted in indices.
    vkCmdDrawIndexed(commandBuffer, command.indexCount, command.instanceCount, command.firstIndex, command.vertexOffset,
                     command.firstInstance);
}

void VulkanRenderPassCommandRecorder::end()
{
    // Closes a pass opened with a render pass object, which is the kind this call pairs with.
    // Draws need an open pass, so none may follow on this recorder.
    vkCmdEndRenderPass(commandBuffer);
}

} // namespace VelGpu
