// Copies, blits and barriers recorded through the command recorder, checked by read-back.
#include "gpu_recording_fixture.h"

#include <VelGpu/buffer.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <cstring>

namespace OkrelTest {
namespace {

using namespace VelGpu;

// Every test records its commands into one recorder, submits them and waits, then compares the
// bytes that come back. The helpers below shorten the fixture's own creation calls to the settings
// these tests share.
class CommandCopyTest : public GpuRecordingTest
{
protected:
    // Both transfer usages are set so that one helper serves either end of a copy, and the memory
    // is host-visible so that a destination can be mapped and read afterwards.
    Buffer createHostBuffer(uint64_t size, const void *data)
    {
        BufferOptions options;
        options.label = "host buffer";
        options.size = size;
        options.usage = BufferUsageFlagBits::TransferSrcBit | BufferUsageFlagBits::TransferDstBit;
        options.memoryUsage = MemoryUsage::CpuToGpu;
        return GpuRecordingTest::createBuffer(options, data);
    }

    // The memory is GPU-only, so results cannot be mapped and have to come back through readLayer.
    // Each texture is first written by a transfer and then read by one, which is why it needs both
    // usages.
    Texture createTexture(uint32_t width, uint32_t height, uint32_t layers)
    {
        TextureOptions options;
        options.extent = { width, height, 1 };
        options.arrayLayers = layers;
        options.usage = TextureUsageFlagBits::TransferSrcBit | TextureUsageFlagBits::TransferDstBit;
        options.memoryUsage = MemoryUsage::GpuOnly;
        return GpuRecordingTest::createTexture(options);
    }

    // Orders one transfer after another while changing the layout. Passing Undefined as the old
    // layout lets the driver discard the contents, so that is used just before the first write.
    // The layer count must cover each layer used later: a two-layer texture passes 2, as the
    // default of 1 would leave a layer in its old layout.
    static TextureMemoryBarrierOptions transition(const Texture &texture, TextureLayout from, TextureLayout to,
                                                  uint32_t layers = 1)
    {
        TextureMemoryBarrierOptions barrier;
        barrier.srcStages = PipelineStage::Transfer;
        barrier.srcMask = Access::TransferWrite;
        barrier.dstStages = PipelineStage::Transfer;
        barrier.dstMask = Access::TransferRead | Access::TransferWrite;
        barrier.oldLayout = from;
        barrier.newLayout = to;
        barrier.texture = texture;
        barrier.range.layerCount = layers;
        return barrier;
    }
};

TEST_F(CommandCopyTest, CopyBufferCopiesOneRegion)
{
    const uint32_t source[4] = { 1, 2, 3, 4 };
    const uint32_t zeros[4] = {};
    Buffer src = createHostBuffer(sizeof(source), source);
    Buffer dst = createHostBuffer(sizeof(zeros), zeros);

    CommandRecorder recorder = m_device.createCommandRecorder({});
    // Offsets are in bytes: 4 skips the first source value, 8 bytes take the values 2 and 3, and
    // offset 8 puts them in elements 2 and 3. The result is 0, 0, 2, 3.
    recorder.copyBuffer({ .src = src, .srcOffset = 4, .dst = dst, .dstOffset = 8, .byteSize = 8 });
    // Waiting for the submission does not by itself make transfer writes visible to the host; this
    // barrier does, so it has to come after the copy and before finish.
    recorder.memoryBarrier({ .srcStages = PipelineStage::Transfer,
                             .dstStages = PipelineStage::Host,
                             .memoryBarriers = { { Access::TransferWrite, Access::HostRead } } });
    submitAndWait(recorder.finish());

    uint32_t result[4];
    std::memcpy(result, dst.map(), sizeof(result));
    EXPECT_EQ(result[0], 0u);
    EXPECT_EQ(result[1], 0u);
    EXPECT_EQ(result[2], 2u);
    EXPECT_EQ(result[3], 3u);
}

TEST_F(CommandCopyTest, UploadCopyAndBlitBetweenLayers)
{
    // A 2x2 pattern uploaded into layer 1 of a two-layer texture.
    const Rgba8 pattern[4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 255, 255 } };
    Buffer upload = createHostBuffer(sizeof(pattern), pattern);
    Texture layered = createTexture(2, 2, 2);
    Texture copied = createTexture(2, 2, 1);
    Texture blitted = createTexture(4, 4, 1);

    CommandRecorder recorder = m_device.createCommandRecorder({});
    recorder.textureMemoryBarrier(transition(layered, TextureLayout::Undefined, TextureLayout::TransferDstOptimal, 2));
    BufferTextureCopyRegion uploadRegion;
    uploadRegion.textureSubResource.baseArrayLayer = 1;
    uploadRegion.textureExtent = { 2, 2, 1 };
    recorder.copyBufferToTexture({ .srcBuffer = upload, .dstTexture = layered, .regions = { uploadRegion } });
    // From here on the layered texture is only read, so this one barrier serves both the copy and
    // the blit below.
    recorder.textureMemoryBarrier(
            transition(layered, TextureLayout::TransferDstOptimal, TextureLayout::TransferSrcOptimal, 2));

    // Layer 1 of the source lands in layer 0 of the destination.
    recorder.textureMemoryBarrier(transition(copied, TextureLayout::Undefined, TextureLayout::TransferDstOptimal));
    TextureCopyRegion copyRegion;
    copyRegion.srcSubresource.baseArrayLayer = 1;
    copyRegion.extent = { 2, 2, 1 };
    recorder.copyTextureToTexture({ .srcTexture = layered, .dstTexture = copied, .regions = { copyRegion } });
    recorder.textureMemoryBarrier(
            transition(copied, TextureLayout::TransferDstOptimal, TextureLayout::TransferSrcOptimal));

    // Nearest blit scales each texel to 2x2.
    recorder.textureMemoryBarrier(transition(blitted, TextureLayout::Undefined, TextureLayout::TransferDstOptimal));
    TextureBlitRegion blitRegion;
    blitRegion.srcSubresource.baseArrayLayer = 1;
    // Each pair gives two opposite corners of a box with the second one exclusive, so a 2x2 source
    // area is stretched over 4x4.
    blitRegion.srcOffset = { Offset3D{ 0, 0, 0 }, Offset3D{ 2, 2, 1 } };
    blitRegion.dstOffset = { Offset3D{ 0, 0, 0 }, Offset3D{ 4, 4, 1 } };
    recorder.blitTexture({ .srcTexture = layered, .dstTexture = blitted, .regions = { blitRegion } });
    recorder.textureMemoryBarrier(
            transition(blitted, TextureLayout::TransferDstOptimal, TextureLayout::TransferSrcOptimal));
    submitAndWait(recorder.finish());

    const std::vector<Rgba8> copiedPixels = readLayer(copied, 0, 2, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(copiedPixels[i], pattern[i]) << "texel " << i;
    const std::vector<Rgba8> blittedPixels = readLayer(blitted, 0, 4, 4);
    // Halving the coordinates finds the source texel: (3, 1) gives 0 * 2 + 1 = 1, green, and (1,
    // 2) gives 1 * 2 + 0 = 2, blue.
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pixelAt(blittedPixels, 4, x, y), pattern[(y / 2) * 2 + x / 2]) << x << "," << y;
    }
}

TEST_F(CommandCopyTest, CommandBufferBelongsToWhoeverFinishedTheRecorder)
{
    VulkanResourceManager &manager = *m_api->resourceManager();
    const auto commandBufferOf = [&](const CommandRecorder &recorder) {
        return manager.getCommandRecorder(recorder.handle())->commandBufferHandle;
    };

    // The plain handle outlives the recorder. It is first shown to resolve, so a null lookup after
    // the block means the command buffer was freed and not that it never existed.
    Handle<CommandBuffer_t> abandoned;
    {
        CommandRecorder recorder = m_device.createCommandRecorder({});
        abandoned = commandBufferOf(recorder);
        ASSERT_NE(manager.getCommandBuffer(abandoned), nullptr);
    }
    EXPECT_EQ(manager.getCommandBuffer(abandoned), nullptr) << "a recorder never finished frees its command buffer";

    CommandBuffer finished;
    {
        CommandRecorder recorder = m_device.createCommandRecorder({});
        finished = recorder.finish();
    }
    EXPECT_NE(manager.getCommandBuffer(finished.handle()), nullptr);
    // The handle is copied out first because the assignment below empties the object that holds
    // it.
    const Handle<CommandBuffer_t> handle = finished.handle();
    finished = {};
    EXPECT_EQ(manager.getCommandBuffer(handle), nullptr);
}

} // namespace
} // namespace OkrelTest
