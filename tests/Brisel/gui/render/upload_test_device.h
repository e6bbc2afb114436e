/*
 * Lets upload tests compare what the GPU wrote with the bytes they sent. Buffers are read through
 * a host mapping, while a texture subresource is first copied into a linear, host-readable image.
 * The helpers that record commands submit them and wait, so they can be called one after another.
 * A texture must be in transfer-source layout before it is read back, and changeLayout can bring
 * it there.
 */
#pragma once

#include <gpu_recording_fixture.h>

#include <VelGpu/adapter.h>
#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/texture_options.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace OkrelTest {

// A lavapipe device for upload tests, with block-compressed textures when the device has them,
// and read-backs of buffers and texture subresources.
class UploadTest : public GpuRecordingTest
{
protected:
    VelGpu::AdapterFeatures deviceFeatures(const VelGpu::AdapterFeatures &available) const override
    {
        // The base fixture's choice is kept and one feature added. The flag is copied from what is
        // available, not set to true, because creating a device with a feature it lacks fails.
        VelGpu::AdapterFeatures features = GpuRecordingTest::deviceFeatures(available);
        features.textureCompressionBC = available.textureCompressionBC;
        return features;
    }

    bool hasBlockCompression() const { return m_adapter->features().textureCompressionBC; }

    bool isAlive(const VelGpu::Handle<VelGpu::Buffer_t> &buffer)
    {
        return m_api->resourceManager()->getBuffer(buffer) != nullptr;
    }

    // A buffer the host can read after transfers wrote it.
    VelGpu::Buffer createReadableBuffer(uint64_t size)
    {
        return createBuffer({ .label = "destination",
                              .size = size,
                              .usage = VelGpu::BufferUsageFlagBits::TransferDstBit,
                              .memoryUsage = VelGpu::MemoryUsage::GpuToCpu });
    }

    std::vector<uint8_t> contents(VelGpu::Buffer &buffer, uint64_t size)
    {
        std::vector<uint8_t> bytes(size);
        // Needs host-visible memory, as createReadableBuffer asks for, and finished GPU writes. On
        // failure the vector of zeros is returned at full size, so callers can still index it; a
        // fatal ASSERT cannot be used in a function that returns a value.
        const void *mapped = buffer.map();
        if (!mapped) {
            ADD_FAILURE() << "buffer cannot be mapped";
            return bytes;
        }
        std::memcpy(bytes.data(), mapped, size);
        buffer.unmap();
        return bytes;
    }

    // Copies one mip level of one layer of a texture in transfer-source layout into a linear image
    // of readFormat and returns its rows packed. For block-compressed sources readExtent counts
    // blocks, and readFormat must have the size of one block.
    std::vector<uint8_t> readSubresource(const VelGpu::Texture &texture, uint32_t layer, uint32_t level,
                                         VelGpu::Extent3D sourceExtent, VelGpu::Format readFormat,
                                         VelGpu::Extent3D readExtent, uint32_t bytesPerTexel)
    {
        VelGpu::TextureOptions options;
        options.label = "readback";
        options.format = readFormat;
        options.extent = readExtent;
        options.tiling = VelGpu::TextureTiling::Linear;
        options.usage = VelGpu::TextureUsageFlagBits::TransferDstBit;
        options.memoryUsage = VelGpu::MemoryUsage::GpuToCpu;
        VelGpu::Texture readback = createTexture(options);

        VelGpu::CommandRecorder recorder = m_device.createCommandRecorder({});
        // The image is new, so its contents may be discarded from Undefined and no source access
        // is named. General allows both the transfer write and the host read of a linear image.
        recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::TopOfPipe,
                                        .dstStages = VelGpu::PipelineStage::Transfer,
                                        .dstMask = VelGpu::Access::TransferWrite,
                                        .oldLayout = VelGpu::TextureLayout::Undefined,
                                        .newLayout = VelGpu::TextureLayout::General,
                                        .texture = readback });
        VelGpu::TextureCopyRegion region;
        region.srcSubresource.mipLevel = level;
        region.srcSubresource.baseArrayLayer = layer;
        // The extent counts source texels even when one target texel holds a whole block. With 4x4
        // blocks of 16 bytes, a 16x8 level has sourceExtent 16x8 and readExtent 4x2, which gives 2
        // rows of 64 bytes.
        region.extent = sourceExtent;
        recorder.copyTextureToTexture({ .srcTexture = texture,
                                        .srcLayout = VelGpu::TextureLayout::TransferSrcOptimal,
                                        .dstTexture = readback,
                                        .dstLayout = VelGpu::TextureLayout::General,
                                        .regions = { region } });
        // Makes the copied bytes visible to host reads, which waiting for the submission alone
        // does not do.
        recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::Transfer,
                                        .srcMask = VelGpu::Access::TransferWrite,
                                        .dstStages = VelGpu::PipelineStage::Host,
                                        .dstMask = VelGpu::Access::HostRead,
                                        .oldLayout = VelGpu::TextureLayout::General,
                                        .newLayout = VelGpu::TextureLayout::General,
                                        .texture = readback });
        submitAndWait(recorder.finish());

        return readMappedRows(readback, readExtent.width * bytesPerTexel, readExtent.height);
    }

    // Moves every level and layer of a texture between layouts, after all earlier work.
    void changeLayout(const VelGpu::Texture &texture, VelGpu::TextureLayout oldLayout, VelGpu::TextureLayout newLayout)
    {
        VelGpu::CommandRecorder recorder = m_device.createCommandRecorder({});
        // The range covers the whole texture, so all its levels and layers must be in oldLayout
        // when this is called. Passing Undefined allows the contents to be lost.
        recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::AllCommands,
                                        .srcMask = VelGpu::Access::MemoryWrite,
                                        .dstStages = VelGpu::PipelineStage::AllCommands,
                                        .dstMask = VelGpu::Access::MemoryRead | VelGpu::Access::MemoryWrite,
                                        .oldLayout = oldLayout,
                                        .newLayout = newLayout,
                                        .texture = texture,
                                        .range = { .levelCount = VelGpu::RemainingMipLevels,
                                                   .layerCount = VelGpu::RemainingArrayLayers } });
        submitAndWait(recorder.finish());
    }
};

// Bytes that differ from one position and seed to the next.
inline std::vector<uint8_t> patternBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    // For seed 1 the first bytes are 31, 38 and 45. Without i >> 8 the pattern would repeat every
    // 256 bytes, since 256 * 7 is a multiple of 256; with it, byte 256 is one more than byte 0.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + seed * 31 + (i >> 8)) & 0xff);
    return bytes;
}

} // namespace OkrelTest
