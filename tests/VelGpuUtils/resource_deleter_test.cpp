// Deferred deletion by frame: bins per frame, destruction once every frame slot has completed
// after the release, and teardown.
#include <gpu_recording_fixture.h>
#include <log_capture.h>

#include <VelGpu/buffer.h>
#include <VelGpu/sampler.h>
#include <VelGpuUtils/resource_deleter.h>

namespace {

using namespace VelGpu;
using VelGpuUtils::ResourceDeleter;

using OkrelTest::LogCapture;

TEST(ResourceDeleterBinsTest, OneBinPerFrameMadeOnDemand)
{
    // Two frame slots and no device: this test handles bins that hold no resources.
    ResourceDeleter deleter(nullptr, 2);
    deleter.frameCompleted(0); // no bins: nothing happens
    EXPECT_TRUE(deleter.bins().empty());

    // Asking twice within a frame returns the same bin, so everything released in that frame
    // shares one set of pending slots. Both slots start out pending.
    ResourceDeleter::Bin *first = &deleter.currentBin();
    EXPECT_EQ(&deleter.currentBin(), first);
    ASSERT_EQ(deleter.bins().size(), 1u);
    EXPECT_EQ(deleter.bins()[0].pendingFrames, (std::vector<bool>{ true, true }));

    // Completion reported in the release frame leaves its bin alone.
    deleter.frameCompleted(0);
    deleter.frameCompleted(1);
    ASSERT_EQ(deleter.bins().size(), 1u);
    EXPECT_EQ(deleter.bins()[0].pendingFrames, (std::vector<bool>{ true, true }));

    deleter.advanceFrame();
    EXPECT_EQ(deleter.bins().size(), 1u); // no bin until one is asked for
    // The counter began at 0 and has advanced once, so the new bin is stamped with frame 1 and
    // placed after the older one.
    deleter.currentBin();
    ASSERT_EQ(deleter.bins().size(), 2u);
    EXPECT_EQ(deleter.bins()[1].frame, 1u);
}

TEST(ResourceDeleterBinsTest, DeleteAllEmptiesBinsSilentlyAndLeavesThemForFrameCompletion)
{
    LogCapture log;
    ResourceDeleter deleter(nullptr, 2);
    // A default-constructed buffer owns no device object, so the bin can be filled and emptied
    // with a null device.
    deleter.currentBin().buffers.emplace_back();
    deleter.deleteAll();
    ASSERT_EQ(deleter.bins().size(), 1u);
    EXPECT_TRUE(deleter.bins()[0].buffers.empty());
    EXPECT_EQ(log.text(), "");

    // Completion is ignored for a bin of the current frame, so the frame must advance first. The
    // emptied bin then goes once both slots have reported.
    deleter.advanceFrame();
    deleter.frameCompleted(0);
    deleter.frameCompleted(1);
    EXPECT_TRUE(deleter.bins().empty());
}

TEST(ResourceDeleterBinsTest, DestroyingAPendingBinWarns)
{
    LogCapture log;
    ResourceDeleter deleter(nullptr, 2);
    // Two advances bring the counter to 2, the frame number expected in the warning.
    deleter.advanceFrame();
    deleter.advanceFrame();
    // Destroys the bin directly while both its slots are pending, which is what triggers the
    // warning; deleteAll does the same work without one.
    deleter.destroyResources(deleter.currentBin());
    EXPECT_NE(log.text().find("Deleting resources scheduled in frame 2 which are still potentially referenced"),
              std::string::npos)
            << log.text();
}

class ResourceDeleterTest : public OkrelTest::GpuRecordingTest
{
protected:
    Buffer createBuffer()
    {
        BufferOptions options;
        options.size = 256;
        options.usage = BufferUsageFlagBits::UniformBufferBit;
        options.memoryUsage = MemoryUsage::CpuToGpu;
        return GpuRecordingTest::createBuffer(options, nullptr);
    }
};

TEST_F(ResourceDeleterTest, ReleasedObjectsLiveUntilEveryFrameSlotHasCompleted)
{
    ResourceDeleter deleter(&m_device, 2);
    // Starts at frame 5 so that the outcome cannot depend on the counter being 0. With two slots,
    // frame 6 maps to slot 0 and frame 7 to slot 1.
    for (int frame = 0; frame < 5; ++frame)
        deleter.advanceFrame();

    // Released during frame 5: a buffer, a texture with its view, a sampler and a pipeline.
    Buffer buffer = createBuffer();
    Texture texture = createColorTarget(4, 4, 1);
    TextureView view = texture.createView({});
    Sampler sampler(m_api.get(), m_device.handle(), SamplerOptions{});
    TrianglePipeline triangle = createTrianglePipeline(1, 1);
    // Handles are copied before the wrappers move into the bin, because afterwards they are the
    // means of asking whether the objects still exist.
    const Handle<Buffer_t> bufferHandle = buffer.handle();
    const Handle<Texture_t> textureHandle = texture.handle();
    const Handle<TextureView_t> viewHandle = view.handle();
    const Handle<Sampler_t> samplerHandle = sampler.handle();
    const Handle<GraphicsPipeline_t> pipelineHandle = triangle.pipeline.handle();
    const auto liveCount = [&] {
        return exists(bufferHandle) + exists(textureHandle) + exists(viewHandle) + exists(samplerHandle) +
                exists(pipelineHandle);
    };
    ResourceDeleter::Bin &bin = deleter.currentBin();
    // Moving the wrappers makes the bin their owner, so the objects live until the bin is
    // destroyed and not until the end of this scope.
    bin.buffers.push_back(std::move(buffer));
    bin.textureViews.push_back(std::move(view));
    bin.textures.push_back(std::move(texture));
    bin.samplers.push_back(std::move(sampler));
    bin.graphicsPipelines.push_back(std::move(triangle.pipeline));
    EXPECT_EQ(liveCount(), 5);

    deleter.advanceFrame(); // frame 6 waits for slot 0
    // Clears slot 0 alone. Slot 1 may still be using the objects, so all five must remain.
    deleter.frameCompleted(0);
    EXPECT_EQ(liveCount(), 5);
    deleter.advanceFrame(); // frame 7 waits for slot 1
    // The last pending slot clears, which destroys the five objects and removes the bin.
    deleter.frameCompleted(1);
    EXPECT_EQ(liveCount(), 0);
    EXPECT_TRUE(deleter.bins().empty());
}

TEST_F(ResourceDeleterTest, SteadyFrameLoopKeepsExactlyTheFramesThatMayBeInFlight)
{
    constexpr uint32_t FramesInFlight = 2;
    ResourceDeleter deleter(&m_device, FramesInFlight);
    std::vector<Handle<Buffer_t>> released;
    for (uint32_t frame = 0; frame < 8; ++frame) {
        // Reports the slot about to be reused before anything is released in this frame, as a real
        // frame loop would after waiting for it.
        deleter.frameCompleted(frame % FramesInFlight);
        // Frames up to two back have completed on both slots; the previous one may still run.
        uint32_t alive = 0;
        for (uint32_t i = 0; i < released.size(); ++i) {
            const bool isAlive = exists(released[i]);
            alive += isAlive;
            // At frame 3, buffer 1 has seen slot 0 complete at frame 2 and slot 1 just now, so it
            // is gone (1 + 1 < 3). Buffer 2 has seen neither slot 0 nor a second completion and
            // lives (2 + 1 >= 3).
            EXPECT_EQ(isAlive, i + 1 >= frame) << "buffer of frame " << i << " at frame " << frame;
        }
        EXPECT_LE(alive, 1u);
        Buffer buffer = createBuffer();
        released.push_back(buffer.handle());
        deleter.currentBin().buffers.push_back(std::move(buffer));
        deleter.advanceFrame();
    }
    // The buffers of frames 6 and 7 are still pending when the loop ends, and deleteAll frees them
    // without waiting for their slots.
    deleter.deleteAll();
    for (const Handle<Buffer_t> &handle : released)
        EXPECT_FALSE(exists(handle));
}

} // namespace
