// Swapchain targets and their manager on an X window of a private Xvfb server: the images and
// views of a window's swapchain, frames acquired and presented through the target, re-creation
// at the window's new size with the acquire semaphores kept, and the refusals.
#include <Brisel/gui/render/swapchain_manager.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <gpu_recording_fixture.h>
#include <log_capture.h>
#include <xcb_test_window.h>
#include <xvfb_display.h>

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/surface.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using namespace VelGpu;
using Brisel::SwapchainManager;
using Brisel::SwapchainRenderTarget;

// The usage the tests ask of a swapchain's targets besides drawing into them.
constexpr uint32_t RequestedUsage = static_cast<uint32_t>(TextureUsageFlagBits::TransferSrcBit);

// Builds a chain in which each link needs the one before: display, GPU instance and device,
// window, surface, manager. Both signals of the manager are recorded in m_announcements, so a test
// can check what was announced, in which order and with which swapchain.
class SwapchainRenderTargetTest : public GpuRecordingTest
{
protected:
    // The window type supplies the options because the instance has to support surfaces on X
    // windows.
    GpuTestInstanceOptions instanceOptions() const override
    {
        return XcbTestWindow::instanceOptions();
    }

    void SetUp() override
    {
        // Checked before the base's SetUp, since the window made further down needs a running X
        // server.
        ASSERT_TRUE(m_display.isRunning());
        GpuRecordingTest::SetUp();
        if (HasFatalFailure())
            return;
        m_window = std::make_unique<XcbTestWindow>(m_gpu->instance(), 96, 64);
        m_surface = m_api->createSurfaceFromExistingVkSurface(m_instance.handle(), m_window->vkSurface());

        // The manager keeps working on m_device through a pointer, so it has to go before the
        // device does. The signals are connected before the first target is made, so no
        // announcement is missed.
        m_manager = std::make_unique<SwapchainManager>(&m_device);
        m_manager->renderTargetRemoved.connect([this](SwapchainRenderTarget *target) { note("removed", target); });
        m_manager->renderTargetAdded.connect([this](SwapchainRenderTarget *target) { note("added", target); });
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so there may be no valid
        // device to wait for.
        if (m_device.isValid())
            m_device.waitUntilIdle();
        // Vulkan wants swapchains destroyed before their surface, and the surface goes before its
        // window. The base takes down the device and instance last.
        m_manager.reset();
        m_surface = {};
        m_window.reset();
        GpuRecordingTest::TearDown();
    }

    // One announcement: its name, the target and the swapchain it had then.
    struct Announcement {
        std::string name;
        SwapchainRenderTarget *target = nullptr;
        Handle<Swapchain_t> swapchain;
        // Lets whole lists be compared at once, so a missing, extra or misplaced announcement
        // fails the test as well as a wrong one.
        friend bool operator==(const Announcement &, const Announcement &) = default;
    };

    void note(const std::string &name, SwapchainRenderTarget *target)
    {
        // Runs while the signal is being emitted and copies the handle there and then. The same
        // target can have another swapchain later, so reading it afterwards would give the wrong
        // one.
        m_announcements.push_back({ name, target, target->swapchain().handle() });
    }

    // Changes the X window alone. The target keeps its old extent until the manager re-creates it.
    void resizeWindow(uint32_t width, uint32_t height)
    {
        m_window->resize(width, height);
    }

    // Acquires an image with the frame's semaphore, clears it through the target's view and presents
    // it on the target's present queue, as the renderer does for one frame.
    void presentFrame(SwapchainRenderTarget &target, uint32_t frameIndex)
    {
        uint32_t imageIndex = 0;
        // The semaphore is chosen by frame, not by image, because the image index is known only
        // once this call has returned. The two numbers need not agree.
        ASSERT_EQ(target.getNextImageIndex(imageIndex, target.imageAvailableSemaphore(frameIndex)),
                  AcquireImageResult::Success);
        ASSERT_LT(imageIndex, target.imageCount());
        CommandRecorder recorder = m_device.createCommandRecorder({});
        ColorAttachment attachment;
        attachment.view = target.imageView(imageIndex);
        attachment.clearValue = { { 0.2f, 0.4f, 0.6f, 1.0f } };
        // An image has to be in the present layout when it is handed to the presentation engine;
        // the end of the pass moves it there.
        attachment.finalLayout = TextureLayout::PresentSrc;
        RenderPassCommandRecorderOptions pass;
        pass.colorAttachments = { attachment };
        // No draw is needed: beginning the pass applies the clear value, and ending it stores the
        // result.
        recorder.beginRenderPass(pass).end();
        CommandBuffer commandBuffer = recorder.finish();
        GpuSemaphore rendered = m_device.createGpuSemaphore({});
        Fence done = m_device.createFence({});
        Queue queue = target.presentQueue();
        // The semaphores put the steps in order on the GPU: the clear waits for the acquired
        // image, and the presentation waits for the clear. The fence tells the CPU when the
        // submission is finished.
        queue.submit({ .commandBuffers = { commandBuffer.handle() },
                       .waitSemaphores = { target.imageAvailableSemaphore(frameIndex) },
                       .signalSemaphores = { rendered },
                       .signalFence = done });
        EXPECT_EQ(queue.present({ .waitSemaphores = { rendered },
                                  .swapchainInfos = { { target.swapchain().handle(), imageIndex } } }),
                  PresentResult::Success);
        // The recorder, the semaphore and the fence are locals, so the GPU must be done with them
        // before this function returns. The fence covers the submission but not the presentation.
        done.wait();
        queue.waitUntilIdle(); // the presentation engine is done with the semaphore too
    }

    // The views name the swapchain's images, one each, in order.
    void expectViewsOfTheImages(const SwapchainRenderTarget &target)
    {
        // Fatal, as the loop uses one index for both the target's images and the swapchain's
        // textures.
        ASSERT_EQ(target.imageCount(), target.swapchain().textures().size());
        for (uint32_t i = 0; i < target.imageCount(); ++i) {
            EXPECT_EQ(target.image(i).handle(), target.swapchain().textures()[i].handle());
            // Looks behind the handle into the Vulkan resource manager, where the view records
            // which texture it was made from.
            const VulkanTextureView *view = m_api->resourceManager()->getTextureView(target.imageView(i));
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->textureHandle, target.image(i).handle());
            const VulkanTexture *texture = m_api->resourceManager()->getTexture(target.image(i).handle());
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->extent, (Extent3D{ target.extent.width, target.extent.height, 1 }));
            EXPECT_EQ(texture->format, target.colorFormat());
        }
    }

    // Larger than the biggest window used here, 160 by 120. Declared before the window and
    // surface, so it is constructed before them and destroyed after them.
    XvfbDisplay m_display{ 320, 240 };
    std::unique_ptr<XcbTestWindow> m_window;
    Surface m_surface;
    std::unique_ptr<SwapchainManager> m_manager;
    std::vector<Announcement> m_announcements;
};

TEST_F(SwapchainRenderTargetTest, AWindowSurfaceGetsATargetWithItsImagesAndViewsThatPresentsFrames)
{
    // The window's size wins over the requested one.
    SwapchainRenderTarget *target = m_manager->createSwapchain(m_surface.handle(), 500, 400, 1.25f, 1, RequestedUsage);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(m_announcements, (std::vector<Announcement>{ { "added", target, target->swapchain().handle() } }));
    EXPECT_EQ(m_manager->findBySurface(m_surface.handle()), target);
    // A null surface has to find nothing even while a target is listed.
    EXPECT_EQ(m_manager->findBySurface({}), nullptr);
    EXPECT_EQ(m_manager->renderTargets(), std::vector<SwapchainRenderTarget *>{ target });

    EXPECT_EQ(target->kind, uint32_t(Brisel::RenderTarget::SwapchainKind));
    EXPECT_TRUE(target->swapchain().isValid());
    EXPECT_EQ(target->extent, (Extent2D{ 96, 64 }));
    // With a rotation of 0 the rotated extent equals the plain one.
    EXPECT_EQ(target->rotatedExtent, (Extent2D{ 96, 64 }));
    EXPECT_EQ(target->rotation, 0u);
    EXPECT_EQ(target->scaleFactor, 1.25f);
    EXPECT_EQ(target->layers, 1u);
    EXPECT_EQ(target->flags, RequestedUsage);
    EXPECT_TRUE(target->lastPresentSucceeded());
    EXPECT_EQ(target->depthFormat(), Format::D32_SFLOAT);

    const SwapchainProperties properties = m_adapter->swapchainProperties(m_surface.handle());
    EXPECT_TRUE(std::any_of(properties.formats.begin(), properties.formats.end(),
                            [&](const SurfaceFormat &format) { return format.format == target->colorFormat(); }));
    const uint32_t minimum = properties.capabilities.minImageCount;
    // At least two images, even where the surface would accept fewer: a minimum of 1 still asks
    // for 2, and a minimum of 3 asks for 3.
    EXPECT_GE(target->imageCount(), std::max(minimum, 2u));
    expectViewsOfTheImages(*target);
    // 0x10 is Vulkan's colour attachment usage and 0x1 is transfer source, so the requested usage
    // is added to the one needed for drawing and does not replace it.
    EXPECT_EQ(m_api->resourceManager()->getTexture(target->image(0).handle())->usage, 0x10u | 0x1u);
    EXPECT_TRUE(target->presentQueue().handle().isValid());
    EXPECT_NE(target->imageAvailableSemaphore(0), target->imageAvailableSemaphore(1));

    // Three frames on two semaphores use 0, 1 and 0, so the first one is also used a second time.
    for (uint32_t frame = 0; frame < 3; ++frame)
        presentFrame(*target, frame % 2);

    m_announcements.clear();
    // Copied now, because after the removal the target serves below only as an address to compare.
    const Handle<Swapchain_t> swapchain = target->swapchain().handle();
    // No frame may still be using the images when their swapchain is destroyed.
    m_device.waitUntilIdle();
    m_manager->removeRenderTarget(target);
    // Announced while the swapchain was still there.
    EXPECT_EQ(m_announcements, (std::vector<Announcement>{ { "removed", target, swapchain } }));
    EXPECT_TRUE(m_manager->renderTargets().empty());
    EXPECT_EQ(m_manager->findBySurface(m_surface.handle()), nullptr);
}

TEST_F(SwapchainRenderTargetTest, RecreationFollowsTheResizedWindowAndKeepsTheAcquireSemaphores)
{
    SwapchainRenderTarget *target = m_manager->createSwapchain(m_surface.handle(), 96, 64, 1.0f, 1, 0);
    // Uses the old swapchain and semaphore 0 once, so the re-creation deals with objects that have
    // really been in use.
    presentFrame(*target, 0);
    const Handle<GpuSemaphore_t> semaphores[] = { target->imageAvailableSemaphore(0),
                                                  target->imageAvailableSemaphore(1) };
    const Handle<Swapchain_t> oldSwapchain = target->swapchain().handle();
    const Handle<TextureView_t> oldView = target->imageView(0);
    m_announcements.clear();

    resizeWindow(160, 120);
    // The same target comes back, so pointers to it held elsewhere stay good although its
    // swapchain is new.
    EXPECT_EQ(m_manager->recreateRenderTarget(target, 160, 120, 2.0f, 1, RequestedUsage), target);
    const Handle<Swapchain_t> newSwapchain = target->swapchain().handle();
    EXPECT_NE(newSwapchain, oldSwapchain);
    // Both entries have the same target and differ by swapchain: listeners hear of the removal
    // while the old one is there, and of the addition once the new one is.
    EXPECT_EQ(m_announcements, (std::vector<Announcement>{ { "removed", target, oldSwapchain },
                                                           { "added", target, newSwapchain } }));
    EXPECT_EQ(target->extent, (Extent2D{ 160, 120 }));
    EXPECT_EQ(target->scaleFactor, 2.0f);
    EXPECT_EQ(target->flags, RequestedUsage);
    EXPECT_EQ(target->imageAvailableSemaphore(0), semaphores[0]);
    EXPECT_EQ(target->imageAvailableSemaphore(1), semaphores[1]);
    // The old views are gone from the resource manager, so a view handle must be fetched again
    // after each re-creation.
    EXPECT_EQ(m_api->resourceManager()->getTextureView(oldView), nullptr);
    expectViewsOfTheImages(*target);

    // Semaphore 1 is used here for the first time, and 0 was already used with the old swapchain;
    // both have to work with the new one.
    presentFrame(*target, 1);
    presentFrame(*target, 0);
}

TEST_F(SwapchainRenderTargetTest, LayersTheSurfaceCannotHaveAndNullSurfacesAreRefused)
{
    // The refusals below rest on this: with a maximum of 1, asking for 2 layers is out of range.
    ASSERT_EQ(m_adapter->swapchainProperties(m_surface.handle()).capabilities.maxImageArrayLayers, 1u);
    LogCapture log({ "swapchain", "swapchain manager" });
    // Runs the call and compares the text of the exception. Only std::runtime_error is caught
    // here; another type would leave the lambda and fail the test through GoogleTest.
    const auto expectFailure = [&](const auto &call, const std::string &message) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(error.what(), message);
        }
    };

    // A new target: nothing listed, nothing announced.
    expectFailure([&] { m_manager->createSwapchain(m_surface.handle(), 96, 64, 1.0f, 2, 0); },
                  "Failed to create Vulkan swapchain!");
    EXPECT_EQ(log.count("critical: Failed to create Vulkan swapchain! Aborting"), 1);
    // The range in the message is the surface's minimum and maximum, both 1, followed by the
    // requested 2.
    EXPECT_EQ(log.count("error: Cannot create a swapchain: the surface allows 1 to 1 image array layers, 2 asked for"), 1);
    EXPECT_TRUE(m_manager->renderTargets().empty());
    EXPECT_TRUE(m_announcements.empty());

    // A null surface fails with a message of its own, different from that of a swapchain that
    // could not be made.
    expectFailure([&] { m_manager->createSwapchain({}, 96, 64, 1.0f, 1, 0); }, "Failed to create platform vulkan surface!");
    EXPECT_EQ(log.count("critical: Failed to create platform vulkan surface! Aborting"), 1);
    EXPECT_TRUE(m_manager->renderTargets().empty());
    EXPECT_TRUE(m_announcements.empty());

    // A target being re-created stays listed, released, announced removed but not added, with
    // its old extent.
    SwapchainRenderTarget *target = m_manager->createSwapchain(m_surface.handle(), 96, 64, 1.0f, 1, 0);
    // Kept for the comparison below, as the target no longer has a valid swapchain after the
    // failed attempt.
    const Handle<Swapchain_t> swapchain = target->swapchain().handle();
    m_announcements.clear();
    // The window really changes size, so the old extent found below shows that the failed attempt
    // did not store a new one.
    resizeWindow(128, 96);
    expectFailure([&] { m_manager->recreateRenderTarget(target, 128, 96, 1.0f, 2, 0); },
                  "Failed to create Vulkan swapchain!");
    // The log covers the whole test, so this is the refused creation above plus this refused
    // re-creation.
    EXPECT_EQ(log.count("critical: Failed to create Vulkan swapchain! Aborting"), 2);
    EXPECT_EQ(m_manager->renderTargets(), std::vector<SwapchainRenderTarget *>{ target });
    EXPECT_EQ(m_announcements, (std::vector<Announcement>{ { "removed", target, swapchain } }));
    // The old swapchain is released before the new one is attempted, so a failure leaves nothing
    // to fall back on: the target has no images and cannot present until a re-creation succeeds.
    EXPECT_FALSE(target->swapchain().isValid());
    EXPECT_EQ(target->imageCount(), 0u);
    EXPECT_EQ(target->extent, (Extent2D{ 96, 64 }));
    EXPECT_EQ(target->layers, 1u);

    // One layer is fine again.
    m_manager->recreateRenderTarget(target, 128, 96, 1.0f, 1, 0);
    EXPECT_EQ(target->extent, (Extent2D{ 128, 96 }));
    // A presented frame shows that the target recovers fully after the failure, with usable images
    // and acquire semaphores.
    presentFrame(*target, 0);
}

} // namespace
} // namespace OkrelTest
