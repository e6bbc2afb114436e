// The program's stereo render algorithm presenting to the swapchain of an X window on a private
// Xvfb server, with the statistics overlay on: every compositing mode presents, a screenshot still
// shows the eye layers as drawn, and a resized window keeps presenting.
#include "stereo_render_frame_fixture.h"

#include <xcb_test_window.h>
#include <xvfb_display.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/swapchain_manager.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelGpu/surface.h>

#include <imgui.h>

#include <gtest/gtest.h>

#include <memory>

namespace TavTest {
namespace {

using Brisel::RenderTargetRef;
using OkrelTest::GpuTestInstanceOptions;
using OkrelTest::XcbTestWindow;

// The window can be made only once the base set-up has created the GPU instance, and the instance
// takes its options from XcbTestWindow, so the override and the window belong together.
class StereoRenderAlgorithmSwapchainTest : public StereoRenderFrameTest
{
protected:
    GpuTestInstanceOptions instanceOptions() const override { return XcbTestWindow::instanceOptions(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_display.isRunning());
        StereoRenderFrameTest::SetUp();
        // A fatal failure inside the base SetUp() returns from that function only; without this
        // check the code would go on to use m_gpu after a failed set-up.
        if (HasFatalFailure())
            return;
        m_window = std::make_unique<XcbTestWindow>(m_gpu->instance(), 96, 64);
        m_surface = adoptSurface(m_window->vkSurface());
    }

    void TearDown() override
    {
        // The order follows who refers to whom: the algorithm holds a raw pointer to the overlay,
        // so the scene goes before m_overlay, and the surface goes before the window it was made
        // from.
        releaseScene();
        m_overlay.reset();
        m_engine.reset(); // the swapchain goes before its surface
        m_surface = {};
        m_window.reset();
        RendererTest::TearDown();
    }

    // A member rather than a local of SetUp(): it is constructed before SetUp() runs and, being
    // declared first of these members, destroyed after them, so the X server outlasts the window.
    OkrelTest::XvfbDisplay m_display{ 320, 240 };
    std::unique_ptr<XcbTestWindow> m_window;
    VelGpu::Surface m_surface;
    // Starts at the window's 96 x 64. Nothing here ties it to the window, so a test that resizes
    // one has to change the other as well.
    std::shared_ptr<OkrelTest::TestExtentWatcher> m_windowExtent = std::make_shared<OkrelTest::TestExtentWatcher>(96, 64);
    std::unique_ptr<Brisel::ImGui::Overlay> m_overlay;
};

TEST_F(StereoRenderAlgorithmSwapchainTest, EveryCompositingModePresentsToTheWindowWithTheOverlay)
{
    auto algorithm = std::make_unique<tav::brisel::StereoRenderAlgorithm>(m_camera);
    m_stereoExtent = std::make_shared<OkrelTest::TestExtentWatcher>(8, 6);
    // The order of this list matters: index 0 is the two-layer stereo target, and index 1, chosen
    // below for presenting, is the swapchain.
    algorithm->renderTargets.set({ { .kind = RenderTargetRef::Offscreen,
                                     .surface = {},
                                     .extentWatcher = m_stereoExtent,
                                     .layers = 2,
                                     .flags = RenderTargetRef::TransferSource | RenderTargetRef::Sampled },
                                   { .kind = RenderTargetRef::Swapchain,
                                     .surface = m_surface.handle(),
                                     .extentWatcher = m_windowExtent,
                                     .layers = 1,
                                     .flags = 0 } });
    algorithm->presentRenderTargetIndex.set(1);
    algorithm->clearColor.set({ 0.2f, 0.4f, 0.2f, 1.0f });
    algorithm->showRenderStats.set(true);
    m_overlay = std::make_unique<Brisel::ImGui::Overlay>([](ImGuiContext *) {
        ImGui::Begin("Statistics");
        ImGui::TextUnformatted("60.0 fps");
        ImGui::End();
    });
    algorithm->overlays.set({ m_overlay.get() });
    // Taken before the move, which leaves `algorithm` null. m_program only observes; the renderer
    // owns the algorithm from the next line on.
    m_program = algorithm.get();
    m_renderer->setRenderAlgorithm(std::move(algorithm));
    m_renderer->meshStorage().add(&m_mesh);
    m_meshAdded = true;
    addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));

    // In each mode the screenshot has to match one and the same image, because it shows the eye
    // layers and not the composed window.
    for (const int32_t mode : { 0, 1, 2, 3, 4, 9 }) {
        SCOPED_TRACE(mode);
        m_program->compositingMode.set(mode);
        runFrames(3);
        Brisel::SwapchainRenderTarget *target = m_renderer->swapchainManager()->findBySurface(m_surface.handle());
        // Has to be a fatal check, as the next line dereferences the pointer.
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(target->lastPresentSucceeded());
        EXPECT_TRUE(OkrelTest::matchesExpectedImage(screenshot(), "Brisel/gui/render/algorithm/expected/compositing_layers.png",
                                                    { .channel = 2 }));
    }

    m_window->resize(128, 64);
    // Only the width changes, so the swapchain has to go from 96 x 64 to 128 x 64.
    m_windowExtent->w = 128;
    runFrames(3);
    Brisel::SwapchainRenderTarget *target = m_renderer->swapchainManager()->findBySurface(m_surface.handle());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->extent, (VelGpu::Extent2D{ 128, 64 }));
    EXPECT_TRUE(target->lastPresentSucceeded());
}

} // namespace
} // namespace TavTest
