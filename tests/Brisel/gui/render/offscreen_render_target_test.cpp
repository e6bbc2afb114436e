// Offscreen targets and their manager on lavapipe: one- and two-layer images that a render pass
// can draw into, zero sizes, the announcements around re-creation and removal, the deferred
// release of the images, and lookup by id.
#include <Brisel/gui/render/offscreen_render_area_manager.h>
#include <Brisel/gui/render/offscreen_render_target.h>

#include <gpu_recording_fixture.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_queue.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_texture.h>
#include <VelGpuUtils/resource_deleter.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OkrelTest {
namespace {

using namespace VelGpu;
using Brisel::OffscreenRenderAreaManager;
using Brisel::OffscreenRenderTarget;

constexpr uint32_t Size = 32;
constexpr Rgba8 Red{ 255, 0, 0, 255 };
constexpr Rgba8 Green{ 0, 255, 0, 255 };
constexpr Rgba8 Blue{ 0, 0, 255, 255 };
constexpr uint32_t TransferSourceFlag = 0x1;
// These flags are the target's own bits, not image usage bits: this one, 0x2, turns up as usage
// 0x8 in the record, while usage 0x2 is present whether or not it is asked for.
constexpr uint32_t StorageFlag = 0x2;

// Pushed to the fragment stage as one block of 32 bytes, one colour for each view, so its layout
// has to match what the shader reads.
struct ViewColors {
    float colors[2][4];
};
constexpr ViewColors RedAndGreen{ { { 1, 0, 0, 1 }, { 0, 1, 0, 1 } } };

// Runs a manager and a deleter with two frame slots on the recording device, and logs each
// announcement of that manager together with the state of the image at that moment.
class OffscreenRenderTargetTest : public GpuRecordingTest
{
protected:
    void SetUp() override
    {
        GpuRecordingTest::SetUp();
        // A fatal failure in the base only leaves that function, so it has to be asked for here
        // before the device is used.
        if (HasFatalFailure())
            return;
        m_deleter = std::make_unique<VelGpuUtils::ResourceDeleter>(&m_device, 2);
        m_manager = std::make_unique<OffscreenRenderAreaManager>(&m_device, m_deleter.get());
        // Connected before any target exists, so the log also holds the first creation. Only
        // m_manager is connected: targets of a second manager leave no trace here.
        m_manager->renderTargetRemoved.connect([this](OffscreenRenderTarget *target) { note("removed", target); });
        m_manager->renderTargetAdded.connect([this](OffscreenRenderTarget *target) { note("added", target); });
    }

    void TearDown() override
    {
        // The device may be missing after a failed SetUp. When it is there, its work must end
        // before the images it uses are destroyed.
        if (m_device.isValid())
            m_device.waitUntilIdle();
        // The manager goes first because it holds a plain pointer to the deleter, and both go
        // before the base takes down the device.
        m_manager.reset();
        m_deleter.reset();
        GpuRecordingTest::TearDown();
    }

    // One announcement: its name, the target, and whether the target's image still existed then.
    struct Announcement {
        std::string name;
        OffscreenRenderTarget *target = nullptr;
        Handle<Texture_t> texture;
        bool textureAlive = false;
        // Compares all fields, so a test can check a whole sequence of announcements, order
        // included, in one step.
        friend bool operator==(const Announcement &, const Announcement &) = default;
    };

    // Reads the target while the signal is being sent. A "removed" entry therefore holds the old
    // image and an "added" entry the new one, even though both name the same target.
    void note(const std::string &name, OffscreenRenderTarget *target)
    {
        const Handle<Texture_t> texture = target->image(0).handle();
        m_announcements.push_back({ name, target, texture, textureRecord(texture) != nullptr });
    }

    // Null once the texture is destroyed, which is how the tests tell a released image from one
    // still waiting in the deleter.
    VulkanTexture *textureRecord(const Handle<Texture_t> &texture)
    {
        return m_api->resourceManager()->getTexture(texture);
    }

    bool viewAlive(const Handle<TextureView_t> &view) { return m_api->resourceManager()->getTextureView(view); }

    // Clears the target's view to blue and draws the triangle into each of its views (layers).
    void drawInto(const OffscreenRenderTarget &target)
    {
        TrianglePipeline pipeline = createTrianglePipeline(1, target.layers);
        ASSERT_TRUE(pipeline.pipeline.isValid());
        ColorAttachment attachment;
        // A single view covers all layers of the target; the view count below spreads the pass
        // over them.
        attachment.view = target.imageView(0);
        attachment.clearValue = { { 0.0f, 0.0f, 1.0f, 1.0f } };
        // Leaves the image in the layout for copying out of it, ready for the pixels to be read
        // back.
        attachment.finalLayout = TextureLayout::TransferSrcOptimal;
        RenderPassCommandRecorderOptions options;
        options.colorAttachments = { attachment };
        // A one-layer target passes 0, which makes this an ordinary pass and not a multiview pass
        // with one view.
        options.viewCount = target.layers > 1 ? target.layers : 0;
        CommandRecorder recorder = m_device.createCommandRecorder({});
        RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
        ASSERT_TRUE(pass.isValid());
        pass.setPipeline(pipeline.pipeline);
        // Both colours are pushed even for one layer. The first view shows red and the second
        // green, which is what tells the layers apart later.
        pass.pushConstant({ 0, sizeof(ViewColors), VK_SHADER_STAGE_FRAGMENT_BIT }, &RedAndGreen);
        pass.draw({ .vertexCount = 3 });
        pass.end();
        // Waits for the GPU, because the pipeline is a local that goes at the end of this function
        // and the callers read the pixels straight away.
        submitAndWait(recorder.finish());
    }

    std::unique_ptr<VelGpuUtils::ResourceDeleter> m_deleter;
    std::unique_ptr<OffscreenRenderAreaManager> m_manager;
    std::vector<Announcement> m_announcements;
};

TEST_F(OffscreenRenderTargetTest, OneAndTwoLayerTargetsAreSampledImagesEachViewDrawsInto)
{
    // The scale factor of 1.5 is only recorded: the extent checked below stays at 32 and is not
    // multiplied by it.
    OffscreenRenderTarget *mono = m_manager->createRenderTarget(0, Size, Size, 1.5f, 1, TransferSourceFlag);
    OffscreenRenderTarget *stereo = m_manager->createRenderTarget(1, Size, Size, 1.0f, 2, TransferSourceFlag);
    ASSERT_EQ(m_manager->renderTargets(), (std::vector<OffscreenRenderTarget *>{ mono, stereo }));
    EXPECT_EQ(m_announcements, (std::vector<Announcement>{ { "added", mono, mono->image(0).handle(), true },
                                                           { "added", stereo, stereo->image(0).handle(), true } }));

    for (OffscreenRenderTarget *target : { mono, stereo }) {
        SCOPED_TRACE(target->layers);
        EXPECT_EQ(target->kind, uint32_t(Brisel::RenderTarget::OffscreenKind));
        EXPECT_EQ(target->extent, (Extent2D{ Size, Size }));
        EXPECT_EQ(target->rotatedExtent, target->extent);
        EXPECT_EQ(target->rotation, 0u);
        EXPECT_EQ(target->flags, TransferSourceFlag | 0x4u); // the sampled bit added
        EXPECT_EQ(target->colorFormat(), Format::R8G8B8A8_UNORM);
        EXPECT_EQ(target->depthFormat(), Format::D24_UNORM_S8_UINT); // lavapipe can attach it
        EXPECT_EQ(target->imageCount(), 1u);
        // Index 1 is past the image count of 1 and still gives the only image, so callers can pass
        // a frame index without checking it.
        EXPECT_EQ(target->imageView(1), target->imageView(0)); // one image for any index
        EXPECT_EQ(&target->image(1), &target->image(0));
        const VulkanTexture *record = textureRecord(target->image(0).handle());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->format, Format::R8G8B8A8_UNORM);
        EXPECT_EQ(record->extent, (Extent3D{ Size, Size, 1 }));
        EXPECT_EQ(record->arrayLayers, target->layers);
        // Colour attachment, sampled, transfer destination (a copied video picture), transfer source.
        EXPECT_EQ(record->usage, 0x10u | 0x4u | 0x2u | 0x1u);
    }
    EXPECT_EQ(mono->scaleFactor, 1.5f);
    EXPECT_EQ(mono->layers, 1u);
    EXPECT_EQ(stereo->layers, 2u);

    // A two-view pass needs the two-layer (2D array) view; the one-layer target draws one view.
    drawInto(*mono);
    drawInto(*stereo);
    const std::vector<Rgba8> monoPixels = readLayer(mono->image(0), 0, Size, Size);
    const std::vector<Rgba8> left = readLayer(stereo->image(0), 0, Size, Size);
    const std::vector<Rgba8> right = readLayer(stereo->image(0), 1, Size, Size);
    // The triangle covers the centre of the image but not the corners, so a corner still shows the
    // blue of the clear.
    EXPECT_EQ(pixelAt(monoPixels, Size, Size / 2, Size / 2), Red);
    EXPECT_EQ(pixelAt(monoPixels, Size, 0, 0), Blue);
    EXPECT_EQ(pixelAt(left, Size, Size / 2, Size / 2), Red);
    // Green in layer 1 proves that the second view reached its own layer; a pass with one view
    // could not have drawn it.
    EXPECT_EQ(pixelAt(right, Size, Size / 2, Size / 2), Green);
    EXPECT_EQ(pixelAt(right, Size, Size - 1, 0), Blue);

    // Re-created with the flags it reports, it keeps them; storage use is asked by bit 1.
    m_manager->recreateRenderTarget(stereo, Size, Size, 1.0f, 2, stereo->flags);
    // The flags passed in were already 0x1 | 0x4. Adding the sampled bit again changes nothing, so
    // repeated re-creation does not pile up bits.
    EXPECT_EQ(stereo->flags, TransferSourceFlag | 0x4u);
    OffscreenRenderTarget *storage = m_manager->createRenderTarget(2, Size, Size, 1.0f, 1, StorageFlag);
    EXPECT_EQ(storage->flags, StorageFlag | 0x4u);
    EXPECT_EQ(textureRecord(storage->image(0).handle())->usage, 0x10u | 0x4u | 0x8u | 0x2u);
}

TEST_F(OffscreenRenderTargetTest, AZeroWidthIsRecordedWhileTheImageIsOnePixelWide)
{
    OffscreenRenderTarget *target = m_manager->createRenderTarget(0, 0, 24, 1.0f, 2, 0);
    EXPECT_EQ(target->extent, (Extent2D{ 0, 24 }));
    EXPECT_EQ(target->rotatedExtent, (Extent2D{ 0, 24 }));
    const VulkanTexture *record = textureRecord(target->image(0).handle());
    ASSERT_NE(record, nullptr);
    // The target reports the width it was asked for, 0, while the image gets 1, since Vulkan
    // allows no image without width. The height of 24 passes through unchanged.
    EXPECT_EQ(record->extent, (Extent3D{ 1, 24, 1 }));
    EXPECT_EQ(record->arrayLayers, 2u);
    EXPECT_TRUE(viewAlive(target->imageView(0)));
}

// Holds the queue on a host-set event, so that waiting for the device cannot return until the
// event is set. A watchdog sets it after a while, so a test that waits wrongly fails instead of
// hanging.
class QueueBlocker
{
public:
    // Records the waiting command buffer once. block() can submit it again and again, because it
    // is not recorded for one-time use and release() waits until each run is over.
    QueueBlocker(VulkanGraphicsApi &api, const Device &device, const Queue &queue)
        : m_device(api.resourceManager()->getDevice(device.handle())->device)
        , m_queue(api.resourceManager()->getQueue(queue.handle())->queue)
    {
        // A new event starts out unset, so a command buffer that waits on it stops the queue until
        // the host sets it.
        VkEventCreateInfo eventInfo{ VK_STRUCTURE_TYPE_EVENT_CREATE_INFO };
        vkCreateEvent(m_device, &eventInfo, nullptr, &m_event);
        VkFenceCreateInfo fenceInfo{ VK_STRUCTURE_TYPE_FENCE_CREATE_INFO };
        vkCreateFence(m_device, &fenceInfo, nullptr, &m_fence);
        VkCommandPoolCreateInfo poolInfo{ VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO };
        poolInfo.queueFamilyIndex = queue.queueTypeIndex();
        vkCreateCommandPool(m_device, &poolInfo, nullptr, &m_pool);
        VkCommandBufferAllocateInfo allocateInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO };
        allocateInfo.commandPool = m_pool;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        vkAllocateCommandBuffers(m_device, &allocateInfo, &m_commandBuffer);
        VkCommandBufferBeginInfo beginInfo{ VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO };
        vkBeginCommandBuffer(m_commandBuffer, &beginInfo);
        // The source stage must be the host stage because the event is set with vkSetEvent and not
        // by a command on the GPU.
        vkCmdWaitEvents(m_commandBuffer, 1, &m_event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                        0, nullptr, 0, nullptr, 0, nullptr);
        vkEndCommandBuffer(m_commandBuffer);
    }

    ~QueueBlocker()
    {
        // Must come before the idle wait, which could not return while the queue is still held by
        // the event.
        release();
        vkDeviceWaitIdle(m_device);
        // Destroying the pool also frees the command buffer allocated from it.
        vkDestroyCommandPool(m_device, m_pool, nullptr);
        vkDestroyFence(m_device, m_fence, nullptr);
        vkDestroyEvent(m_device, m_event, nullptr);
    }

    // Submits the blocked work; the watchdog releases it after the given time.
    void block(std::chrono::milliseconds watchdog)
    {
        // The event stays set from the previous round. Without this reset the queue would run
        // straight through and nothing would be blocked.
        vkResetEvent(m_device, m_event);
        // A fence may only be reset when no submission is using it, so each block() must be
        // followed by release() before the next one.
        vkResetFences(m_device, 1, &m_fence);
        VkSubmitInfo submit{ VK_STRUCTURE_TYPE_SUBMIT_INFO };
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &m_commandBuffer;
        vkQueueSubmit(m_queue, 1, &submit, m_fence);
        // Written without the lock, which is fine only because the watchdog thread does not exist
        // yet.
        m_cancelled = false;
        m_watchdog = std::thread([this, watchdog] {
            std::unique_lock lock(m_mutex);
            // Gives false only when the time runs out without a cancel. The condition also covers
            // stray wake-ups and a cancel that comes before the wait begins.
            if (!m_changed.wait_for(lock, watchdog, [this] { return m_cancelled; }))
                vkSetEvent(m_device, m_event);
        });
    }

    // Stops the watchdog (if it has not fired) and lets the queue go on.
    void release()
    {
        // No thread to join means that nothing is blocked, so the destructor can call this again
        // after a test has already done so.
        if (!m_watchdog.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
        // Joined before the event is set, so that this thread and the watchdog never touch the
        // event at the same time. Setting it twice does no harm.
        m_watchdog.join();
        vkSetEvent(m_device, m_event);
        // Waits until the submission is really over, so that the next block() may reset the fence
        // and submit the same command buffer.
        vkWaitForFences(m_device, 1, &m_fence, VK_TRUE, UINT64_MAX);
    }

    // Asks without waiting. While the queue is held the fence is unsignalled, so true means that
    // the watchdog has let the work through.
    bool finished() const { return vkGetFenceStatus(m_device, m_fence) == VK_SUCCESS; }

private:
    // Device and queue are borrowed from the resource manager and not destroyed here; the event,
    // fence and pool below belong to this class.
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    VkEvent m_event = VK_NULL_HANDLE;
    VkFence m_fence = VK_NULL_HANDLE;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_commandBuffer = VK_NULL_HANDLE;
    std::thread m_watchdog;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Shared with the watchdog and guarded by m_mutex while that thread runs.
    bool m_cancelled = false;
};

TEST_F(OffscreenRenderTargetTest, RecreationWithAZeroSizeNeitherWaitsNorAnnouncesNorChangesTheTarget)
{
    OffscreenRenderTarget *target = m_manager->createRenderTarget(0, Size, Size, 1.0f, 1, 0);
    const Handle<Texture_t> texture = target->image(0).handle();
    const Handle<TextureView_t> view = target->imageView(0);
    // Drops the entry from the first creation, so that any entry seen later comes from the
    // re-creation.
    m_announcements.clear();

    QueueBlocker blocker(*m_api, m_device, m_queue);
    for (const auto &[width, height] : { std::pair{ 0u, 48u }, std::pair{ 48u, 0u }, std::pair{ 0u, 0u } }) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        blocker.block(std::chrono::seconds(5));
        // Scale, layers and flags also differ from the current ones, so a target that took over
        // just some of the arguments would show it below.
        EXPECT_EQ(m_manager->recreateRenderTarget(target, width, height, 2.0f, 2, 1), target);
        // A manager that waited would return only after the watchdog fired at five seconds, with
        // the fence already signalled.
        EXPECT_FALSE(blocker.finished()) << "the manager waited for the device";
        blocker.release();
        EXPECT_TRUE(m_announcements.empty());
        EXPECT_EQ(target->extent, (Extent2D{ Size, Size }));
        EXPECT_EQ(target->layers, 1u);
        EXPECT_EQ(target->scaleFactor, 1.0f);
        EXPECT_EQ(target->image(0).handle(), texture);
        EXPECT_EQ(target->imageView(0), view);
    }
    // Nothing was handed over for deferred release in any of the three rounds.
    EXPECT_TRUE(m_deleter->bins().empty());

    // A real size waits for the work in flight before it releases anything.
    blocker.block(std::chrono::milliseconds(200));
    // This call is meant to wait, so the watchdog's 200 ms is what lets it go on. Without a wait
    // it would return while the fence is still unsignalled, and the next check would fail.
    m_manager->recreateRenderTarget(target, 48, 48, 1.0f, 1, 0);
    EXPECT_TRUE(blocker.finished());
    blocker.release();
    EXPECT_EQ(target->extent, (Extent2D{ 48, 48 }));
}

TEST_F(OffscreenRenderTargetTest, RemovalIsAnnouncedBeforeReleaseAndReleasedImagesLiveUntilTheirFramesComplete)
{
    OffscreenRenderTarget *target = m_manager->createRenderTarget(0, Size, Size, 1.0f, 2, 0);
    const Handle<Texture_t> first = target->image(0).handle();
    const Handle<TextureView_t> firstView = target->imageView(0);
    m_announcements.clear();

    m_manager->recreateRenderTarget(target, 64, 48, 1.0f, 2, 0);
    const Handle<Texture_t> second = target->image(0).handle();
    EXPECT_NE(second, first);
    // Both entries name the same target object, as re-creation swaps only its image. The first
    // image still existed when the removal was announced, so listeners could let go of it in time.
    EXPECT_EQ(m_announcements,
              (std::vector<Announcement>{ { "removed", target, first, true }, { "added", target, second, true } }));
    EXPECT_EQ(target->extent, (Extent2D{ 64, 48 }));

    // The old image and view wait in the deleter's bin of this frame.
    ASSERT_EQ(m_deleter->bins().size(), 1u);
    EXPECT_EQ(m_deleter->bins()[0].textures.size(), 1u);
    EXPECT_EQ(m_deleter->bins()[0].textureViews.size(), 1u);
    EXPECT_NE(textureRecord(first), nullptr);
    EXPECT_TRUE(viewAlive(firstView));

    // A bin goes once both frame slots have completed after its frame, not during it.
    m_deleter->frameCompleted(0);
    m_deleter->frameCompleted(1);
    // Both slots completed, but during the frame in which the image was released, so neither
    // counts towards its bin.
    EXPECT_NE(textureRecord(first), nullptr);
    m_deleter->advanceFrame();
    m_deleter->frameCompleted(0);
    // After the advance one slot has completed. The other may still have work that uses the old
    // image.
    EXPECT_NE(textureRecord(first), nullptr);
    m_deleter->frameCompleted(1);
    EXPECT_EQ(textureRecord(first), nullptr);
    EXPECT_FALSE(viewAlive(firstView));

    m_announcements.clear();
    // Kept before the removal, since afterwards the target must not be read any more and only the
    // handles are left to ask about.
    const Handle<TextureView_t> secondView = target->imageView(0);
    m_manager->removeRenderTarget(target);
    EXPECT_EQ(m_announcements, (std::vector<Announcement>{ { "removed", target, second, true } }));
    EXPECT_TRUE(m_manager->renderTargets().empty());
    EXPECT_EQ(m_manager->renderTarget(0), nullptr);
    m_deleter->frameCompleted(0);
    m_deleter->advanceFrame();
    m_deleter->frameCompleted(0);
    // The completion of slot 0 before the advance did not count and the one after it did, so slot
    // 1 is still outstanding.
    EXPECT_NE(textureRecord(second), nullptr);
    EXPECT_TRUE(viewAlive(secondView));
    m_deleter->frameCompleted(1);
    EXPECT_EQ(textureRecord(second), nullptr);
    EXPECT_FALSE(viewAlive(secondView));
}

TEST_F(OffscreenRenderTargetTest, TargetsAreFoundByIdFirstCreatedFirst)
{
    OffscreenRenderTarget *firstThree = m_manager->createRenderTarget(3, Size, Size, 1.0f, 1, 0);
    OffscreenRenderTarget *seven = m_manager->createRenderTarget(7, Size, Size, 1.0f, 1, 0);
    OffscreenRenderTarget *secondThree = m_manager->createRenderTarget(3, Size, Size, 1.0f, 2, 0);
    // Ids need not be unique: two targets share id 3 and the lookup gives the one created first.
    EXPECT_EQ(m_manager->renderTarget(3), firstThree);
    EXPECT_EQ(m_manager->renderTarget(7), seven);
    EXPECT_EQ(m_manager->renderTarget(4), nullptr);
    EXPECT_EQ(m_manager->renderTarget(-1), nullptr);
    EXPECT_EQ(firstThree->id(), 3);

    m_manager->removeRenderTarget(firstThree);
    // With the first one gone, the same id now leads to the later target, and the list keeps the
    // order of creation.
    EXPECT_EQ(m_manager->renderTarget(3), secondThree);
    EXPECT_EQ(m_manager->renderTargets(), (std::vector<OffscreenRenderTarget *>{ seven, secondThree }));

    // A target this manager does not own is left alone, unannounced.
    OffscreenRenderAreaManager other(&m_device, m_deleter.get());
    OffscreenRenderTarget *foreign = other.createRenderTarget(3, Size, Size, 1.0f, 1, 0);
    m_announcements.clear();
    m_manager->removeRenderTarget(foreign);
    m_manager->removeRenderTarget(nullptr);
    EXPECT_TRUE(m_announcements.empty());
    EXPECT_TRUE(foreign->image(0).isValid());
    EXPECT_EQ(other.renderTarget(3), foreign);
}

TEST_F(OffscreenRenderTargetTest, ManagerDestructionDestroysTargetsAtOnceWithoutAnnouncing)
{
    // Only the handles are kept, because the targets are destroyed along with the manager.
    std::vector<Handle<Texture_t>> textures;
    for (int id = 0; id < 2; ++id)
        textures.push_back(m_manager->createRenderTarget(id, Size, Size, 1.0f, 1 + id, 0)->image(0).handle());
    m_announcements.clear();
    m_manager.reset();
    EXPECT_TRUE(m_announcements.empty());
    // Gone with no frame having completed, so the images did not pass through the deleter; its
    // empty bins below confirm it.
    for (const Handle<Texture_t> &texture : textures)
        EXPECT_EQ(textureRecord(texture), nullptr);
    EXPECT_TRUE(m_deleter->bins().empty());
}

TEST_F(OffscreenRenderTargetTest, WithoutADeleterReleasedImagesGoAtOnce)
{
    OffscreenRenderAreaManager manager(&m_device, nullptr);
    OffscreenRenderTarget *target = manager.createRenderTarget(0, Size, Size, 1.0f, 1, 0);
    const Handle<Texture_t> texture = target->image(0).handle();
    manager.removeRenderTarget(target);
    // No frame is completed in between: without a deleter there is nowhere to defer to, and the
    // image is destroyed within removeRenderTarget().
    EXPECT_EQ(textureRecord(texture), nullptr);
}

} // namespace
} // namespace OkrelTest
