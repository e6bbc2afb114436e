// Fences and semaphores ordering two frames in flight: each frame renders in one submission and
// copies the result out in a second one that waits on the first's semaphore; the frame slot's
// fence tells when the copy may be read.
#include "gpu_recording_fixture.h"

#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_sync.h>

#include <cmath>
#include <optional>

namespace OkrelTest {
namespace {

using namespace VelGpu;

// Width and height of the render target and the readback texture, which must match for the
// whole-image copy.
constexpr uint32_t Size = 8;
constexpr uint32_t FramesInFlight = 2;

class FramesInFlightTest : public GpuRecordingTest
{
protected:
    // Asks the driver for the state without blocking and without going through Fence::wait, so
    // that the wrapper is checked independently. VK_SUCCESS means signalled, VK_NOT_READY
    // unsignalled.
    VkResult fenceStatus(const Fence &fence)
    {
        VulkanResourceManager *manager = m_api->resourceManager();
        return vkGetFenceStatus(manager->getDevice(m_device.handle())->device, manager->getFence(fence)->fence);
    }

    // Linear tiling and host-readable memory let the test map the texels directly, with the first
    // texel at the start of the mapping.
    Texture createReadback()
    {
        TextureOptions options;
        options.extent = { Size, Size, 1 };
        options.tiling = TextureTiling::Linear;
        options.usage = TextureUsageFlagBits::TransferDstBit;
        options.memoryUsage = MemoryUsage::GpuToCpu;
        return GpuRecordingTest::createTexture(options);
    }
};

TEST_F(FramesInFlightTest, SignalledFenceWaitsNotAndResetOneWaitsForItsSubmission)
{
    Fence fence = m_device.createFence({ .label = "frame fence", .createSignalled = true });
    ASSERT_TRUE(fence.isValid());
    EXPECT_EQ(fenceStatus(fence), VK_SUCCESS);
    EXPECT_EQ(fence.wait(), FenceWaitResult::Signalled); // at once
    fence.reset();
    EXPECT_EQ(fenceStatus(fence), VK_NOT_READY);

    CommandRecorder recorder = m_device.createCommandRecorder({});
    CommandBuffer commandBuffer = recorder.finish();
    // An empty command buffer is enough, since the fence signals when the submission completes,
    // whatever it contains.
    m_queue.submit({ .commandBuffers = { commandBuffer.handle() }, .signalFence = fence });
    EXPECT_EQ(fence.wait(), FenceWaitResult::Signalled);
    EXPECT_EQ(fenceStatus(fence), VK_SUCCESS);

    Fence empty;
    EXPECT_EQ(empty.wait(), FenceWaitResult::Signalled) << "an empty fence guards nothing";
    empty.reset();
}

TEST_F(FramesInFlightTest, SemaphoresAndFencesOrderTwoFramesInFlight)
{
    // Holds everything one frame uses. The command buffers are kept here because they must not be
    // freed while the GPU runs them; they are replaced only after the slot's fence has been waited
    // for.
    struct Slot {
        Fence fence;
        GpuSemaphore rendered;
        Texture target;
        TextureView view;
        Texture readback;
        CommandBuffer render;
        CommandBuffer copy;
        std::optional<uint8_t> expectedRed; // the frame whose copy the slot's fence guards
    };
    std::vector<Slot> slots(FramesInFlight);
    for (Slot &slot : slots) {
        // Created signalled because the first wait on each slot comes before any submission, and
        // an unsignalled fence would never be signalled.
        slot.fence = m_device.createFence({ .label = "frame", .createSignalled = true });
        slot.rendered = m_device.createGpuSemaphore({ .label = "rendered" });
        slot.target = createColorTarget(Size, Size, 1);
        slot.view = slot.target.createView({});
        slot.readback = createReadback();
    }

    for (uint32_t frame = 0; frame < 6; ++frame) {
        // Frames 0, 2 and 4 use slot 0, the others slot 1. Frame 2 thus waits for frame 0 while
        // frame 1 may still be running.
        Slot &slot = slots[frame % FramesInFlight];
        slot.fence.wait();
        // Empty on a slot's first use, so frames 0 and 1 have nothing to compare.
        if (slot.expectedRed) {
            const auto *texel = static_cast<const uint8_t *>(slot.readback.map());
            ASSERT_NE(texel, nullptr);
            EXPECT_EQ(texel[0], *slot.expectedRed) << "frame " << frame;
            slot.readback.unmap();
        }
        // Comes after the wait and the read, and before the submission, which needs an unsignalled
        // fence.
        slot.fence.reset();

        // Runs from 40 to 240, so it fits a byte, and differs in each frame, so a stale copy would
        // be noticed.
        const uint8_t red = static_cast<uint8_t>(40 * (frame + 1));
        CommandRecorder render = m_device.createCommandRecorder({});
        RenderPassCommandRecorderOptions pass;
        ColorAttachment attachment;
        attachment.view = slot.view;
        attachment.clearValue = { { red / 255.0f, 0.0f, 0.0f, 1.0f } };
        // The pass leaves the target in the layout for a copy source, so the second submission
        // records no barrier for it.
        attachment.finalLayout = TextureLayout::TransferSrcOptimal;
        pass.colorAttachments = { attachment };
        render.beginRenderPass(pass).end();
        slot.render = render.finish();
        // Carries no fence: the copy waits on this semaphore, so the copy's fence covers both
        // submissions.
        m_queue.submit({ .commandBuffers = { slot.render.handle() }, .signalSemaphores = { slot.rendered } });

        CommandRecorder copy = m_device.createCommandRecorder({});
        // The slot's fence has already shown that the previous copy is done, so this barrier needs
        // no earlier stage to wait for.
        copy.textureMemoryBarrier({ .srcStages = PipelineStage::TopOfPipe,
                                    .dstStages = PipelineStage::Transfer,
                                    .dstMask = Access::TransferWrite,
                                    .newLayout = TextureLayout::General,
                                    .texture = slot.readback });
        TextureCopyRegion region;
        region.extent = { Size, Size, 1 };
        copy.copyTextureToTexture({ .srcTexture = slot.target,
                                    .dstTexture = slot.readback,
                                    .dstLayout = TextureLayout::General,
                                    .regions = { region } });
        copy.memoryBarrier({ .srcStages = PipelineStage::Transfer,
                             .dstStages = PipelineStage::Host,
                             .memoryBarriers = { { Access::TransferWrite, Access::HostRead } } });
        slot.copy = copy.finish();
        m_queue.submit({ .commandBuffers = { slot.copy.handle() },
                         .waitSemaphores = { slot.rendered },
                         .signalFence = slot.fence });
        // Rounds as the conversion to a byte does. Plain truncation could turn a value just below
        // 80 into 79.
        slot.expectedRed = static_cast<uint8_t>(std::lround(red / 255.0f * 255.0f));
    }
    // The last two frames may still be running when the loop ends, and their slots are destroyed
    // on return.
    m_queue.waitUntilIdle();
}

TEST_F(FramesInFlightTest, StaleSemaphoreHandlesAreSkippedInSubmit)
{
    // Still names the semaphore after its owner has destroyed it.
    Handle<GpuSemaphore_t> stale;
    {
        GpuSemaphore semaphore = m_device.createGpuSemaphore({});
        stale = semaphore.handle();
    }
    Fence fence = m_device.createFence({});
    CommandRecorder recorder = m_device.createCommandRecorder({});
    CommandBuffer commandBuffer = recorder.finish();
    // The wait list holds a stale and an empty handle, the signal list a stale one. Passing them
    // over leaves a plain submission that runs at once and signals the fence.
    m_queue.submit({ .commandBuffers = { commandBuffer.handle() },
                     .waitSemaphores = { stale, {} },
                     .signalSemaphores = { stale },
                     .signalFence = fence });
    fence.wait();
    EXPECT_EQ(fenceStatus(fence), VK_SUCCESS);
}

} // namespace
} // namespace OkrelTest
