// The frame renderer presenting to the swapchain of an X window on a private Xvfb server: frames
// acquired, submitted and presented, a resize, out-of-date acquires and presents (also of one of two
// windows), and the failures the fault layer scripts where lavapipe never fails.
#include "renderer_fixture.h"

#include <log_capture.h>
#include <vulkan_fault_layer.h>
#include <xcb_test_window.h>
#include <xvfb_display.h>
#include <wait_until.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/light.h>
#include <Brisel/gui/render/render_aspect.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/swapchain_manager.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelGpu/instance.h>
#include <VelGpu/surface.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::RenderTargetRef;
using testing::IsEmpty;

const std::string OutOfDate = std::to_string(VK_ERROR_OUT_OF_DATE_KHR);
const std::string SurfaceLost = std::to_string(VK_ERROR_SURFACE_LOST_KHR);

// While it lives, every frame fence reads as unsignalled when looked at: a frame is still being
// drawn when its present is considered, however fast lavapipe drew it. Waits on fences still wait
// for the driver.
struct FramesStillDrawn : ScriptedFault {
    FramesStillDrawn()
        : ScriptedFault("OKREL_FAULT_GET_FENCE_STATUS", std::to_string(VK_NOT_READY))
    {
    }
};

class RendererSwapchainTest : public RendererTest
{
protected:
    GpuTestInstanceOptions instanceOptions() const override
    {
        GpuTestInstanceOptions options = XcbTestWindow::instanceOptions();
        options.faultLayer = true;
        return options;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_display.isRunning());
        RendererTest::SetUp();
        if (HasFatalFailure())
            return;
        m_window = std::make_unique<XcbTestWindow>(m_gpu->instance(), 96, 64);
        m_surface = adoptSurface(m_window->vkSurface());
    }

    void TearDown() override
    {
        m_engine.reset(); // the swapchain goes before its surface
        m_surface = {};
        m_window.reset();
        RendererTest::TearDown();
    }

    void resizeWindow(uint32_t width, uint32_t height)
    {
        m_window->resize(width, height);
        m_watcher->w = width;
        m_watcher->h = height;
    }

    // The window's target, installed and rendering: the engine has run its first frame.
    TestRenderAlgorithm *installAndStart()
    {
        RenderTargetRef entry{ .kind = RenderTargetRef::Swapchain,
                               .surface = m_surface.handle(),
                               .extentWatcher = m_watcher,
                               .layers = 1,
                               .flags = RenderTargetRef::TransferSource };
        TestRenderAlgorithm *algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ entry }));
        m_engine->running.set(true);
        m_target = m_renderer->swapchainManager()->findBySurface(m_surface.handle());
        return algorithm;
    }

    // The engine's own render aspect in place of the counting one, on demand and presenting each
    // frame once drawn, as the program runs on a CPU device: the window's target, installed and
    // rendering.
    Brisel::RenderAspect *startWithRenderAspectPresentingWhenDrawn()
    {
        m_engine.reset();
        m_aspect = nullptr;
        m_engine = std::make_unique<Brisel::AspectEngine>();
        auto *aspect = static_cast<Brisel::RenderAspect *>(
                m_engine->registerAspect(std::make_unique<Brisel::RenderAspect>(createDevice())));
        m_renderer = aspect->renderer();
        installAndStart();
        m_engine->framesOnDemand.set(true);
        m_renderer->setPresentWhenDrawn(true);
        return aspect;
    }

    XvfbDisplay m_display{ 320, 240 };
    std::unique_ptr<XcbTestWindow> m_window;
    VelGpu::Surface m_surface;
    std::shared_ptr<TestExtentWatcher> m_watcher = std::make_shared<TestExtentWatcher>(96, 64, 1.5f);
    Brisel::SwapchainRenderTarget *m_target = nullptr;
};

TEST_F(RendererSwapchainTest, EachFrameWaitsForItsAcquiredImageAndIsPresented)
{
    TestRenderAlgorithm *algorithm = installAndStart();
    ASSERT_NE(m_target, nullptr);
    EXPECT_EQ(m_renderer->renderTarget(0), m_target);
    EXPECT_EQ(m_renderer->scaleFactor(), 1.5f);
    for (int frame = 1; frame < 5; ++frame)
        runFrame();

    ASSERT_EQ(algorithm->submissions.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t slot = i % 2;
        EXPECT_EQ(algorithm->submissions[i].frame, slot);
        // Each present consumed the frame's semaphore: only the image's acquire is waited on.
        EXPECT_EQ(algorithm->submissions[i].waits,
                  std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>>{ m_target->imageAvailableSemaphore(slot) });
    }
    EXPECT_TRUE(m_target->lastPresentSucceeded());
    EXPECT_LT(m_target->currentImageIndex, m_target->imageCount());

    // A resize re-creates the swapchain before the next acquire.
    algorithm->calls.clear();
    resizeWindow(120, 80);
    runFrame();
    EXPECT_EQ(m_target->extent, (VelGpu::Extent2D{ 120, 80 }));
    EXPECT_EQ(algorithm->callsNamed("onRenderTargetRemoved"), std::vector{ call("onRenderTargetRemoved", m_target) });
    EXPECT_EQ(algorithm->callsNamed("onRenderTargetAdded"), std::vector{ call("onRenderTargetAdded", m_target) });
    EXPECT_EQ(algorithm->callsNamed("submitCommandBuffers").size(), 1u);
    EXPECT_EQ(m_aspect->renderedFrames, 6);
}

TEST_F(RendererSwapchainTest, FramesTheAlgorithmDeclinesStillReleaseTheirImagesAndFences)
{
    TestRenderAlgorithm *algorithm = installAndStart();
    algorithm->renderFrames = false;
    for (int frame = 0; frame < 4; ++frame)
        runFrame();
    EXPECT_EQ(algorithm->submissions.size(), 1u);
    EXPECT_EQ(m_aspect->renderedFrames, 5);
    EXPECT_TRUE(m_target->lastPresentSucceeded());

    // Each declined frame presented the image it acquired, so rendering simply goes on.
    algorithm->renderFrames = true;
    runFrame();
    runFrame();
    ASSERT_EQ(algorithm->submissions.size(), 3u);
    EXPECT_EQ(algorithm->submissions[1].waits,
              std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>>{ m_target->imageAvailableSemaphore(1) });
    EXPECT_TRUE(m_target->lastPresentSucceeded());
}

// A device that draws on the processor holds a present until the frame is drawn, and with it the
// window's thread. With presentWhenDrawn a frame is presented only once its fence shows it drawn,
// a frame asked for meanwhile is skipped and owed, a waiting frame whose target goes is dropped
// with its semaphore waited on by the next submission, and turning it off presents a waiting frame.
// The validation layer checks every semaphore on the way.
TEST_F(RendererSwapchainTest, WithPresentWhenDrawnAFrameWaitsForItsDrawingAndOnesAskedForMeanwhileAreOwed)
{
    TestRenderAlgorithm *algorithm = installAndStart();
    m_renderer->setPresentWhenDrawn(true);
    bool waiting = false;
    m_renderer->presentWaiting.connect([&waiting] { waiting = true; });
    int owed = 0;
    for (int frame = 0; frame < 8; ++frame) {
        runFrame();
        owed += m_renderer->takeOwedFrame() ? 1 : 0;
    }
    EXPECT_EQ(owed, m_aspect->ticks - m_aspect->renderedFrames);
    ASSERT_TRUE(waitUntil([this] { return m_renderer->presentDrawnFrame(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(m_target->lastPresentSucceeded());
    EXPECT_FALSE(m_renderer->takeOwedFrame());

    // A frame that waits when its swapchain is replaced is not presented; the next frame waits for
    // its drawing instead.
    const auto waitingFrame = [&] {
        ASSERT_TRUE(waitUntil([this] { return m_renderer->presentDrawnFrame(); }, std::chrono::seconds(20)));
        waiting = false;
        const FramesStillDrawn stillDrawn;
        runFrame();
    };
    waitingFrame();
    ASSERT_TRUE(waiting);
    const VelGpu::Handle<VelGpu::GpuSemaphore_t> drawn = algorithm->submissions.back().signalled;
    std::vector<RenderTargetRef> entries = algorithm->renderTargets.get();
    entries[0].flags = 0;
    algorithm->renderTargets.set(entries);
    EXPECT_TRUE(m_renderer->presentDrawnFrame());
    m_target = m_renderer->swapchainManager()->findBySurface(m_surface.handle());
    runFrame();
    const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits = algorithm->submissions.back().waits;
    EXPECT_NE(std::find(waits.begin(), waits.end(), drawn), waits.end());

    // Turned off, a waiting frame is presented at once and every later one with its frame.
    waitingFrame();
    ASSERT_TRUE(waiting);
    m_renderer->setPresentWhenDrawn(false);
    EXPECT_TRUE(m_renderer->presentDrawnFrame());
    waiting = false;
    runFrame();
    EXPECT_FALSE(waiting);
    EXPECT_TRUE(m_target->lastPresentSucceeded());
    EXPECT_FALSE(m_renderer->takeOwedFrame());
}

// The render aspect asks for no retry of a frame owed to a present that waits: the host asks for it
// once the present is made. A retry would owe the next frame again, and as long as each frame drew
// for longer than the retries' interval (a large model on lavapipe), frames would follow one another
// without end, each one more for a closing window to wait out.
TEST_F(RendererSwapchainTest, AFrameOwedToAWaitingPresentIsNotRetriedByTheRenderAspect)
{
    startWithRenderAspectPresentingWhenDrawn();
    int retries = 0;
    m_engine->frameDueAt.connect([&retries](Brisel::AspectEngine::Clock::time_point) { ++retries; });

    ASSERT_TRUE(waitUntil([this] { return m_renderer->presentDrawnFrame(); }, std::chrono::seconds(20)));
    m_renderer->takeOwedFrame();
    {
        const FramesStillDrawn stillDrawn;
        runFrame();
        retries = 0;
        runFrame();
    }
    ASSERT_TRUE(m_renderer->frameOwed());
    EXPECT_EQ(retries, 0);
    ASSERT_TRUE(waitUntil([this] { return m_renderer->presentDrawnFrame(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(m_renderer->takeOwedFrame());
}

// lavapipe makes image views and the like under the lock it holds while it draws: a texture handed
// to the renderer while the frame before is drawn kept the window's thread for the rest of that
// drawing (246 ms, seen on the sanitizer build while paging photos). The scene's changes wait with
// the owed frame and come with it once the frame before is presented.
TEST_F(RendererSwapchainTest, WhileTheFrameBeforeIsDrawnTheScenesChangesWaitForTheOwedFrame)
{
    Brisel::RenderAspect *aspect = startWithRenderAspectPresentingWhenDrawn();
    Brisel::Entity *root = nullptr;
    {
        auto entity = std::make_unique<Brisel::Entity>();
        root = entity.get();
        m_engine->setRootEntity(std::move(entity));
    }
    std::vector<const void *> addedLights;
    aspect->setSceneChangeObserver([&addedLights](std::string_view operation, const void *object) {
        if (operation == "addLight")
            addedLights.push_back(object);
    });

    ASSERT_TRUE(waitUntil([this] { return m_renderer->presentDrawnFrame(); }, std::chrono::seconds(20)));
    m_renderer->takeOwedFrame();
    Brisel::Light *light = nullptr;
    {
        const FramesStillDrawn stillDrawn;
        runFrame();
        addedLights.clear();
        light = root->addChild(std::make_unique<Brisel::Entity>())->createComponent<Brisel::Light>();
        runFrame();
    }
    ASSERT_TRUE(m_renderer->frameOwed());
    EXPECT_THAT(addedLights, IsEmpty());
    ASSERT_TRUE(waitUntil([this] { return m_renderer->presentDrawnFrame(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(m_renderer->takeOwedFrame());
    runFrame();
    EXPECT_EQ(addedLights, std::vector<const void *>{ light });
}

TEST_F(RendererSwapchainTest, AnOutOfDatePresentRecreatesTheSwapchainWithItsEntrysUsages)
{
    TestRenderAlgorithm *algorithm = installAndStart();
    algorithm->calls.clear();
    {
        ScriptedFault outOfDate("OKREL_FAULT_QUEUE_PRESENT", OutOfDate);
        runFrame();
    }
    // The picture may never have shown: the render aspect asks for another frame on this.
    EXPECT_TRUE(m_renderer->lastPresentOutOfDate());
    EXPECT_EQ(algorithm->callsNamed("onRenderTargetRemoved"), std::vector{ call("onRenderTargetRemoved", m_target) });
    EXPECT_EQ(algorithm->callsNamed("onRenderTargetAdded"), std::vector{ call("onRenderTargetAdded", m_target) });
    // Still readable for captures, and presenting again.
    EXPECT_EQ(m_target->flags, uint32_t(RenderTargetRef::TransferSource));
    EXPECT_TRUE(m_target->lastPresentSucceeded());
    runFrame();
    EXPECT_FALSE(m_renderer->lastPresentOutOfDate());
    runFrame();
    EXPECT_EQ(m_aspect->renderedFrames, 4);
    EXPECT_TRUE(m_target->lastPresentSucceeded());
}

// A present made once its frame is drawn comes after the render aspect has returned, so the frame
// it would ask for after an out-of-date present is owed instead, and the host asks for it.
TEST_F(RendererSwapchainTest, AWaitingPresentThatFindsItsSwapchainOutOfDateOwesAFrame)
{
    installAndStart();
    m_renderer->setPresentWhenDrawn(true);
    bool waiting = false;
    m_renderer->presentWaiting.connect([&waiting] { waiting = true; });
    ASSERT_TRUE(waitUntil([this] { return m_renderer->presentDrawnFrame(); }, std::chrono::seconds(20)));
    m_renderer->takeOwedFrame();
    {
        const FramesStillDrawn stillDrawn;
        runFrame();
    }
    ASSERT_TRUE(waiting);
    m_renderer->takeOwedFrame();
    {
        ScriptedFault outOfDate("OKREL_FAULT_QUEUE_PRESENT", OutOfDate);
        ASSERT_TRUE(waitUntil([this] { return m_renderer->presentDrawnFrame(); }, std::chrono::seconds(20)));
    }
    EXPECT_TRUE(m_renderer->lastPresentOutOfDate());
    EXPECT_TRUE(m_renderer->takeOwedFrame());
}

TEST_F(RendererSwapchainTest, AnOutOfDateAcquireRecreatesTheSwapchainAndSkipsTheFrame)
{
    TestRenderAlgorithm *algorithm = installAndStart();
    algorithm->calls.clear();
    {
        ScriptedFault outOfDate("OKREL_FAULT_ACQUIRE_NEXT_IMAGE", OutOfDate);
        runFrame();
    }
    EXPECT_EQ(m_aspect->renderedFrames, 1);
    EXPECT_EQ(algorithm->calls, (std::vector{ call("onRenderTargetRemoved", m_target),
                                              call("onRenderTargetAdded", m_target) }));
    // The skipped frame left its fence signalled: the slot renders at once.
    runFrame();
    runFrame();
    EXPECT_EQ(m_aspect->renderedFrames, 3);
    EXPECT_EQ(algorithm->submissions.back().frame, 0u);
}

// A watcher whose size is read just before its swapchain acquires: reading it makes that acquire
// report out of date, while the swapchains acquired before it in the same frame succeeded.
struct OutOfDateOnRead : TestExtentWatcher {
    using TestExtentWatcher::TestExtentWatcher;
    uint32_t width() override
    {
        if (armed)
            fault = std::make_unique<ScriptedFault>("OKREL_FAULT_ACQUIRE_NEXT_IMAGE", OutOfDate);
        return TestExtentWatcher::width();
    }
    bool armed = false;
    std::unique_ptr<ScriptedFault> fault;
};

// With two windows, the first swapchain's image is acquired when the second reports out of date and
// the frame is skipped: that image and its signalled semaphore must not be left behind, or the next
// frame acquires again with a semaphore nobody waited on, and the image is never given back.
TEST_F(RendererSwapchainTest, AnOutOfDateAcquireOfOneOfTwoSwapchainsLeavesTheOtherNothingAcquired)
{
    XcbTestWindow secondWindow(m_gpu->instance(), 80, 48);
    VelGpu::Surface secondSurface = adoptSurface(secondWindow.vkSurface());
    auto secondWatcher = std::make_shared<OutOfDateOnRead>(80, 48);
    const std::vector<RenderTargetRef> entries{ { .kind = RenderTargetRef::Swapchain,
                                                  .surface = m_surface.handle(),
                                                  .extentWatcher = m_watcher,
                                                  .layers = 1,
                                                  .flags = RenderTargetRef::TransferSource },
                                                { .kind = RenderTargetRef::Swapchain,
                                                  .surface = secondSurface.handle(),
                                                  .extentWatcher = secondWatcher,
                                                  .layers = 1,
                                                  .flags = RenderTargetRef::TransferSource } };
    TestRenderAlgorithm *algorithm = install(std::make_unique<TestRenderAlgorithm>(entries));
    m_engine->running.set(true);
    Brisel::SwapchainRenderTarget *first = m_renderer->swapchainManager()->findBySurface(m_surface.handle());
    Brisel::SwapchainRenderTarget *second = m_renderer->swapchainManager()->findBySurface(secondSurface.handle());
    ASSERT_TRUE(first && second);
    runFrame();
    ASSERT_EQ(m_aspect->renderedFrames, 2);

    secondWatcher->armed = true;
    runFrame();
    secondWatcher->armed = false;
    secondWatcher->fault.reset();
    EXPECT_EQ(m_aspect->renderedFrames, 2);

    // Both swapchains render on; each frame waits for each acquire once.
    algorithm->submissions.clear();
    for (int frame = 0; frame < 6; ++frame)
        runFrame();
    EXPECT_EQ(m_aspect->renderedFrames, 8);
    ASSERT_EQ(algorithm->submissions.size(), 6u);
    for (const auto &submission : algorithm->submissions)
        EXPECT_EQ(submission.waits, (std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>>{
                                            first->imageAvailableSemaphore(submission.frame),
                                            second->imageAvailableSemaphore(submission.frame) }));
    EXPECT_TRUE(first->lastPresentSucceeded());
    EXPECT_TRUE(second->lastPresentSucceeded());
    m_engine.reset(); // the swapchains go before their surfaces
}

TEST_F(RendererSwapchainTest, ASwapchainThatFailedToPresentWhileMinimisedIsSkippedUntilItsWindowHasASize)
{
    TestRenderAlgorithm *algorithm = installAndStart();
    LogCapture log({ "renderer" });
    m_watcher->w = 0;
    m_watcher->h = 0;
    {
        // Nothing can be re-created at no size.
        ScriptedFault outOfDate("OKREL_FAULT_QUEUE_PRESENT", OutOfDate);
        runFrame();
    }
    EXPECT_FALSE(m_target->lastPresentSucceeded());

    // Its image was not acquired: the frames neither clear it, nor wait for it, nor present it,
    // and each waits for the one before.
    algorithm->clearSwapchains = false;
    algorithm->submissions.clear();
    runFrame();
    runFrame();
    EXPECT_EQ(log.count("warning: Skipping Unsuccessfully Presented SwapChain 0x"), 2);
    ASSERT_EQ(algorithm->submissions.size(), 2u);
    EXPECT_THAT(algorithm->submissions[0].waits, IsEmpty());
    EXPECT_EQ(algorithm->submissions[1].waits,
              std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>>{ algorithm->submissions[0].signalled });

    // The window has a size again: the swapchain is re-created and presents again.
    algorithm->clearSwapchains = true;
    m_watcher->w = 96;
    m_watcher->h = 64;
    runFrame();
    runFrame();
    EXPECT_EQ(log.count("warning: Skipping"), 2);
    EXPECT_TRUE(m_target->lastPresentSucceeded());
    ASSERT_EQ(algorithm->submissions.size(), 4u);
    EXPECT_EQ(algorithm->submissions[2].waits,
              (std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>>{ m_target->imageAvailableSemaphore(0),
                                                                    algorithm->submissions[1].signalled }));
    EXPECT_EQ(algorithm->submissions[3].waits,
              std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>>{ m_target->imageAvailableSemaphore(1) });
}

TEST_F(RendererSwapchainTest, AcquireAndPresentFailuresAreLoggedAndThrown)
{
    installAndStart();
    LogCapture log({ "renderer" });
    {
        ScriptedFault lost("OKREL_FAULT_ACQUIRE_NEXT_IMAGE", SurfaceLost);
        EXPECT_THROW(
                {
                    try {
                        runFrame();
                    } catch (const std::runtime_error &error) {
                        EXPECT_STREQ(error.what(), "Failed to acquire swapchain image!");
                        throw;
                    }
                },
                std::runtime_error);
    }
    EXPECT_EQ(log.count("critical: Failed to acquire swapchain image! Aborting."), 1);

    {
        ScriptedFault lost("OKREL_FAULT_QUEUE_PRESENT", SurfaceLost);
        EXPECT_THROW(
                {
                    try {
                        runFrame();
                    } catch (const std::runtime_error &error) {
                        EXPECT_STREQ(error.what(), "Failed to present swapchain image!");
                        throw;
                    }
                },
                std::runtime_error);
    }
    EXPECT_EQ(log.count("critical: Failed to present swapchain image! Result = 3"), 1);
}

// A slot whose fence cannot be waited on or reset could be reused while its GPU work still runs:
// the frame is logged critical and thrown, as failed acquires and presents are.
TEST_F(RendererSwapchainTest, AFrameFenceThatCannotBeWaitedOnOrResetIsLoggedAndThrown)
{
    RenderTargetRef offscreen{ .kind = RenderTargetRef::Offscreen, .surface = {}, .extentWatcher = m_watcher, .layers = 1 };
    TestRenderAlgorithm *algorithm = install(std::make_unique<TestRenderAlgorithm>(std::vector{ offscreen }));
    m_engine->running.set(true);
    LogCapture log({ "renderer" });
    const struct {
        const char *variable;
        VkResult result;
        const char *logged;
        const char *thrown;
    } faults[] = {
        { "OKREL_FAULT_WAIT_FOR_FENCES", VK_ERROR_DEVICE_LOST,
          "critical: Failed to wait for a frame's fence (the device was lost)! Aborting.",
          "Failed to wait for a frame's fence!" },
        { "OKREL_FAULT_WAIT_FOR_FENCES", VK_ERROR_OUT_OF_DEVICE_MEMORY,
          "critical: Failed to wait for a frame's fence (the wait failed)! Aborting.",
          "Failed to wait for a frame's fence!" },
        { "OKREL_FAULT_RESET_FENCES", VK_ERROR_OUT_OF_DEVICE_MEMORY, "critical: Failed to reset a frame's fence! Aborting.",
          "Failed to reset a frame's fence!" },
    };
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.logged);
        algorithm->calls.clear();
        {
            ScriptedFault scripted(fault.variable, std::to_string(fault.result));
            try {
                runFrame();
                ADD_FAILURE() << "the frame went on";
            } catch (const std::runtime_error &error) {
                EXPECT_STREQ(error.what(), fault.thrown);
            }
        }
        EXPECT_EQ(log.count(fault.logged), 1);
        EXPECT_TRUE(algorithm->callsNamed("submitCommandBuffers").empty());
    }

    // The fences were left as they were: frames run again once the driver does.
    algorithm->calls.clear();
    runFrame();
    EXPECT_EQ(algorithm->callsNamed("submitCommandBuffers").size(), 1u);
}

TEST_F(RendererSwapchainTest, AFrameFenceThatCannotBeMadeFailsTheFirstInstallation)
{
    LogCapture log({ "renderer" });
    {
        ScriptedFault noFence("OKREL_FAULT_CREATE_FENCE", std::to_string(VK_ERROR_OUT_OF_DEVICE_MEMORY));
        try {
            install(std::make_unique<TestRenderAlgorithm>());
            ADD_FAILURE() << "installed without frame fences";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "Failed to create sync fence objects for a frame!");
        }
    }
    EXPECT_EQ(log.count("critical: Failed to create sync fence primitives for a frame! Aborting."), 1);
}

} // namespace
} // namespace OkrelTest
