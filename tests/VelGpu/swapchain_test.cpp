// A swapchain on an X window of a private Xvfb server: frames are acquired, cleared and
// presented; a resize makes the swapchain out of date and it is re-created for the new size.
#include "gpu_recording_fixture.h"

#include <xcb_test_window.h>
#include <xvfb_display.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/surface.h>
#include <VelGpu/swapchain.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_swapchain.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <gpu_log_capture.h>

#include <algorithm>
#include <memory>

namespace OkrelTest {
namespace {

using namespace VelGpu;

// The X server starts with the fixture object, the window needs the instance from the base set-up,
// and the surface needs the window. Teardown goes the other way, so that nothing outlives what it
// was made from.
class SwapchainTest : public GpuRecordingTest
{
protected:
    GpuTestInstanceOptions instanceOptions() const override
    {
        // Surface support in Vulkan is switched on when an instance is made, so what the window
        // needs has to be asked for here and cannot be added later.
        return XcbTestWindow::instanceOptions();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_display.isRunning());
        GpuRecordingTest::SetUp();
        // A fatal failure in the base set-up returns only from that function. Without this check
        // the lines below would go on with an instance or adapter that may not be there.
        if (HasFatalFailure())
            return;
        // The first test expects swapchain images of exactly this size, 96 by 64.
        m_window = std::make_unique<XcbTestWindow>(m_gpu->instance(), 96, 64);
        m_surface = m_api->createSurfaceFromExistingVkSurface(m_instance.handle(), m_window->vkSurface());
        ASSERT_TRUE(m_adapter->supportsPresentation(m_surface.handle(), m_queue.queueTypeIndex()));
    }

    void TearDown() override
    {
        // Set-up may have stopped before there was a device. When there is one, it must have
        // finished with the window's images before the surface goes.
        if (m_device.isValid())
            m_device.waitUntilIdle();
        m_surface = {};
        m_window.reset();
        GpuRecordingTest::TearDown();
    }

    void resizeWindow(uint32_t width, uint32_t height)
    {
        // Nothing tells the swapchain: it learns of the new size only when an image is next
        // acquired or presented.
        m_window->resize(width, height);
    }

    Swapchain createSwapchain(const Handle<Swapchain_t> &oldSwapchain = {})
    {
        // Asked anew on each call, so a swapchain made after a resize gets the window's new
        // extent.
        const SwapchainProperties properties = m_adapter->swapchainProperties(m_surface.handle());
        const SurfaceCapabilities &capabilities = properties.capabilities;
        SwapchainOptions options;
        options.label = "window";
        options.surface = m_surface.handle();
        options.format = properties.formats.front().format;
        options.colorSpace = properties.formats.front().colorSpace;
        // At least two images, and more when the surface demands it: a minimum of 1 gives 2, a
        // minimum of 3 gives 3.
        options.minImageCount = std::max(2u, capabilities.minImageCount);
        options.imageExtent = { capabilities.currentExtent.width, capabilities.currentExtent.height };
        options.imageUsageFlags = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        options.transform = capabilities.currentTransform;
        const uint32_t alphaModes = capabilities.supportedCompositeAlpha;
        // Opaque when offered, otherwise the lowest mode on offer, since exactly one bit may be
        // set. A number and its two's complement share only the lowest set bit: for 0xA the
        // complement ends in 0x6, and 0xA & 0x6 is 0x2.
        options.compositeAlpha = (alphaModes & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) ? uint32_t(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                                                                                  : (alphaModes & (~alphaModes + 1));
        // The one present mode that Vulkan requires of every surface that can be presented to.
        options.presentMode = PresentMode::Fifo;
        options.oldSwapchain = oldSwapchain;
        return m_device.createSwapchain(options);
    }

    Extent3D textureExtent(const Texture &texture)
    {
        return m_api->resourceManager()->getTexture(texture.handle())->extent;
    }

    // Clears the acquired image and presents it; returns the present result.
    PresentResult renderAndPresent(Swapchain &swapchain, uint32_t imageIndex, GpuSemaphore &acquired)
    {
        // The view, command buffer, semaphore and fence made here are destroyed on return, and the
        // caller's semaphore soon after, so the function waits for the queue to be done with them
        // all.
        TextureView view = swapchain.textures()[imageIndex].createView({});
        CommandRecorder recorder = m_device.createCommandRecorder({});
        RenderPassCommandRecorderOptions pass;
        ColorAttachment attachment;
        attachment.view = view;
        attachment.clearValue = { { 0.2f, 0.4f, 0.6f, 1.0f } };
        // An image has to be in this layout when it is presented; the end of the pass brings it
        // there without a barrier.
        attachment.finalLayout = TextureLayout::PresentSrc;
        pass.colorAttachments = { attachment };
        // A pass without draws still clears its attachment.
        recorder.beginRenderPass(pass).end();
        CommandBuffer commandBuffer = recorder.finish();
        GpuSemaphore rendered = m_device.createGpuSemaphore({ .label = "rendered" });
        Fence done = m_device.createFence({});
        // The chain runs from semaphore to semaphore: rendering waits until the image is acquired,
        // and presenting waits until it is rendered.
        m_queue.submit({ .commandBuffers = { commandBuffer.handle() },
                         .waitSemaphores = { acquired },
                         .signalSemaphores = { rendered },
                         .signalFence = done });
        const PresentResult result =
                m_queue.present({ .waitSemaphores = { rendered }, .swapchainInfos = { { swapchain, imageIndex } } });
        // The fence covers the submitted commands only, not the presentation queued after them.
        done.wait();
        m_queue.waitUntilIdle(); // the presentation engine is done with the semaphore too
        return result;
    }

    // Declared before the window, so the server is up first and destroyed last. The screen has
    // room for both window sizes used, 96 by 64 and 160 by 120.
    XvfbDisplay m_display{ 320, 240 };
    std::unique_ptr<XcbTestWindow> m_window;
    Surface m_surface;
};

TEST_F(SwapchainTest, PresentsFramesAndIsRecreatedWhenTheWindowResizes)
{
    Swapchain swapchain = createSwapchain();
    ASSERT_TRUE(swapchain.isValid());
    ASSERT_FALSE(swapchain.textures().empty());
    EXPECT_EQ(textureExtent(swapchain.textures().front()).width, 96u);
    EXPECT_EQ(textureExtent(swapchain.textures().front()).height, 64u);

    for (int frame = 0; frame < 3; ++frame) {
        // A new semaphore for each frame, so none is handed to an acquire while it is still
        // signalled or waited on.
        GpuSemaphore acquired = m_device.createGpuSemaphore({ .label = "acquired" });
        uint32_t imageIndex = 0;
        ASSERT_EQ(swapchain.getNextImageIndex(imageIndex, acquired), AcquireImageResult::Success);
        ASSERT_LT(imageIndex, swapchain.textures().size());
        EXPECT_EQ(renderAndPresent(swapchain, imageIndex, acquired), PresentResult::Success);
        EXPECT_EQ(m_queue.lastPerSwapchainPresentResults(), std::vector<PresentResult>{ PresentResult::Success });
    }

    resizeWindow(160, 120);
    bool outOfDate = false;
    // Either the acquire or the present may be the first to notice the resize, and not always at
    // once, so up to four frames are tried. A merely suboptimal result counts as success and keeps
    // the loop going.
    for (int frame = 0; frame < 4 && !outOfDate; ++frame) {
        GpuSemaphore acquired = m_device.createGpuSemaphore({ .label = "acquired" });
        uint32_t imageIndex = 0;
        const AcquireImageResult acquire = swapchain.getNextImageIndex(imageIndex, acquired);
        if (acquire == AcquireImageResult::OutOfDate) {
            outOfDate = true;
            // No image was acquired, so there is nothing to render or present and the semaphore
            // stays unsignalled.
            break;
        }
        ASSERT_EQ(acquire, AcquireImageResult::Success);
        const PresentResult present = renderAndPresent(swapchain, imageIndex, acquired);
        outOfDate = present == PresentResult::OutOfDate;
        if (!outOfDate) {
            ASSERT_EQ(present, PresentResult::Success);
        }
    }
    ASSERT_TRUE(outOfDate) << "the resize was never reported";

    // The old swapchain is destroyed by the move below, and its images must be out of use by then.
    m_device.waitUntilIdle();
    // Naming the old swapchain retires it, which lets a new one be made for a window that still
    // has one.
    Swapchain recreated = createSwapchain(swapchain.handle());
    ASSERT_TRUE(recreated.isValid());
    swapchain = std::move(recreated);
    EXPECT_EQ(textureExtent(swapchain.textures().front()).width, 160u);
    EXPECT_EQ(textureExtent(swapchain.textures().front()).height, 120u);

    GpuSemaphore acquired = m_device.createGpuSemaphore({ .label = "acquired" });
    uint32_t imageIndex = 0;
    ASSERT_EQ(swapchain.getNextImageIndex(imageIndex, acquired), AcquireImageResult::Success);
    EXPECT_EQ(renderAndPresent(swapchain, imageIndex, acquired), PresentResult::Success);
}

TEST_F(SwapchainTest, AcquiringWithNothingToSignalIsRefused)
{
    Swapchain swapchain = createSwapchain();
    ASSERT_TRUE(swapchain.isValid());
    VelGpuCoreTest::GpuLogCapture log;
    // A value no real image would have, to show that a refused acquire leaves the index alone.
    uint32_t imageIndex = 12345;
    EXPECT_EQ(swapchain.getNextImageIndex(imageIndex, {}), AcquireImageResult::Failed);
    EXPECT_EQ(imageIndex, 12345u);
    EXPECT_EQ(log.count(spdlog::level::err, "Cannot acquire a swapchain image without a semaphore or a fence to signal"), 1);

    // A fence alone is enough.
    Fence acquired = m_device.createFence({});
    ASSERT_EQ(swapchain.getNextImageIndex(imageIndex, {}, acquired), AcquireImageResult::Success);
    // The fence is destroyed at the end of the test, which is allowed only once the acquire has
    // signalled it.
    acquired.wait();
}

TEST_F(SwapchainTest, PresentSkipsSwapchainsThatNoLongerExist)
{
    Handle<Swapchain_t> stale;
    {
        // The block ends this swapchain's life before the next is made, since a window takes only
        // one that is not retired. The handle copied out then names nothing.
        Swapchain gone = createSwapchain();
        stale = gone.handle();
    }
    Swapchain swapchain = createSwapchain();
    GpuSemaphore acquired = m_device.createGpuSemaphore({});
    uint32_t imageIndex = 0;
    ASSERT_EQ(swapchain.getNextImageIndex(imageIndex, acquired), AcquireImageResult::Success);

    CommandRecorder recorder = m_device.createCommandRecorder({});
    TextureView view = swapchain.textures()[imageIndex].createView({});
    RenderPassCommandRecorderOptions pass;
    ColorAttachment attachment;
    attachment.view = view;
    attachment.finalLayout = TextureLayout::PresentSrc;
    pass.colorAttachments = { attachment };
    recorder.beginRenderPass(pass).end();
    CommandBuffer commandBuffer = recorder.finish();
    GpuSemaphore rendered = m_device.createGpuSemaphore({});
    m_queue.submit({ .commandBuffers = { commandBuffer.handle() },
                     .waitSemaphores = { acquired },
                     .signalSemaphores = { rendered } });
    // One live swapchain and one stale handle in the same call: the stale one must neither stop
    // the other nor spoil the overall result.
    const PresentResult result = m_queue.present(
            { .waitSemaphores = { rendered }, .swapchainInfos = { { swapchain, imageIndex }, { stale, 0 } } });
    EXPECT_EQ(result, PresentResult::Success);
    // A skipped swapchain gets no result of its own, so results do not line up with the list
    // passed in once something is skipped.
    EXPECT_EQ(m_queue.lastPerSwapchainPresentResults().size(), 1u);
    // No fence was given to the submission, so this is what keeps the local objects alive until
    // they are out of use.
    m_queue.waitUntilIdle();
}

// Needs no device or display: the two mapping functions are called directly with each result.
TEST(PresentationResultTest, VulkanResultsMapAsTheTableSaysAndOthersAreNotSuccess)
{
    const std::pair<VkResult, AcquireImageResult> cases[] = {
        { VK_SUCCESS, AcquireImageResult::Success },
        { VK_SUBOPTIMAL_KHR, AcquireImageResult::Success },
        { VK_TIMEOUT, AcquireImageResult::Success },
        { VK_NOT_READY, AcquireImageResult::Success },
        { VK_ERROR_OUT_OF_HOST_MEMORY, AcquireImageResult::OutOfMemory },
        { VK_ERROR_OUT_OF_DEVICE_MEMORY, AcquireImageResult::OutOfMemory },
        { VK_ERROR_DEVICE_LOST, AcquireImageResult::DeviceLost },
        { VK_ERROR_OUT_OF_DATE_KHR, AcquireImageResult::OutOfDate },
        { VK_ERROR_SURFACE_LOST_KHR, AcquireImageResult::SurfaceLost },
        { VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT, AcquireImageResult::SurfaceLost },
        { VK_ERROR_UNKNOWN, AcquireImageResult::Failed },
        { VK_ERROR_VALIDATION_FAILED_EXT, AcquireImageResult::Failed },
        { VK_ERROR_INITIALIZATION_FAILED, AcquireImageResult::Failed },
    };
    VelGpuCoreTest::GpuLogCapture log;
    for (const auto &[vulkanResult, expected] : cases) {
        SCOPED_TRACE(vulkanResult);
        EXPECT_EQ(Private::acquireImageResultFromVkResult(vulkanResult), expected);
        // The acquire and present enumerations are compared by number, so one table serves both as
        // long as their shared members keep equal values.
        EXPECT_EQ(static_cast<uint32_t>(Private::presentResultFromVkResult(vulkanResult)),
                  static_cast<uint32_t>(expected));
    }
    // Each unlisted result is logged with its value, once per mapping.
    EXPECT_EQ(log.count(spdlog::level::err, "Unexpected presentation result UNKNOWN RESULT (-13)"), 2);
}

} // namespace
} // namespace OkrelTest
