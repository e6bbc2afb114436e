// The stereo forward algorithm composing side by side into the swapchain of an X window on a private
// Xvfb server: frames are presented, the composed image is the expected one, and a resized window
// keeps presenting; an ImGui overlay's style follows the window's scale factor once.
#include "stereo_forward_frame_fixture.h"

#include <xcb_test_window.h>
#include <xvfb_display.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/swapchain_manager.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelGpu/surface.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

namespace OkrelTest {
namespace {

using Brisel::RenderTargetRef;

class StereoForwardSwapchainTest : public StereoForwardFrameTest
{
protected:
    GpuTestInstanceOptions instanceOptions() const override { return XcbTestWindow::instanceOptions(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_display.isRunning());
        StereoForwardFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_window = std::make_unique<XcbTestWindow>(m_gpu->instance(), 96, 64);
        m_surface = adoptSurface(m_window->vkSurface());
    }

    void TearDown() override
    {
        releaseScene();
        m_engine.reset(); // the swapchain goes before its surface
        m_surface = {};
        m_window.reset();
        RendererTest::TearDown();
    }

    // Drawing into an offscreen stereo target and composing into the window's swapchain.
    std::unique_ptr<CapturingForwardAlgorithm> windowAlgorithm()
    {
        auto algorithm = std::make_unique<CapturingForwardAlgorithm>();
        algorithm->renderTargets.set({ { .kind = RenderTargetRef::Offscreen,
                                         .surface = {},
                                         .extentWatcher = m_stereoExtent,
                                         .layers = 2,
                                         .flags = RenderTargetRef::Sampled },
                                       { .kind = RenderTargetRef::Swapchain,
                                         .surface = m_surface.handle(),
                                         .extentWatcher = m_windowExtent,
                                         .layers = 1,
                                         .flags = RenderTargetRef::TransferSource } });
        algorithm->presentRenderTargetIndex.set(1);
        return algorithm;
    }

    XvfbDisplay m_display{ 320, 240 };
    std::unique_ptr<XcbTestWindow> m_window;
    VelGpu::Surface m_surface;
    std::shared_ptr<TestExtentWatcher> m_stereoExtent = std::make_shared<TestExtentWatcher>(48, 64);
    std::shared_ptr<TestExtentWatcher> m_windowExtent = std::make_shared<TestExtentWatcher>(96, 64);
};

TEST_F(StereoForwardSwapchainTest, SideBySideFramesArePresentedToTheWindow)
{
    std::unique_ptr<CapturingForwardAlgorithm> algorithm = windowAlgorithm();
    algorithm->clearColor.set({ 0.2f, 0.4f, 0.2f, 1.0f });
    m_algorithm = algorithm.get();
    m_renderer->setRenderAlgorithm(std::move(algorithm));
    m_renderer->meshStorage().add(&m_mesh);
    m_meshAdded = true;
    addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));

    runFrames(4);
    Brisel::SwapchainRenderTarget *target = m_renderer->swapchainManager()->findBySurface(m_surface.handle());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(m_renderer->renderTarget(1), target);
    EXPECT_TRUE(target->lastPresentSucceeded());
    EXPECT_EQ(m_algorithm->submittedFrames, 4);
    EXPECT_TRUE(matchesExpectedImage(capture(1), "Brisel/gui/render/algorithm/expected/swapchain_side_by_side.png",
                                     { .channel = 2 }));

    // A resized window gets a new swapchain, and the frames go on.
    m_window->resize(128, 64);
    m_windowExtent->w = 128;
    runFrames(3);
    target = m_renderer->swapchainManager()->findBySurface(m_surface.handle());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->extent, (VelGpu::Extent2D{ 128, 64 }));
    EXPECT_TRUE(target->lastPresentSucceeded());
}

// Every content-mode switch and wireframe toggle of the program makes new overlay renderers for the
// same overlay: each styles the overlay's context for the window's scale factor, from the unscaled
// style, so the paddings do not grow with every renderer.
TEST_F(StereoForwardSwapchainTest, NewOverlayRenderersScaleTheOverlayStyleOnlyOnce)
{
    m_windowExtent->s = 2.0f;
    std::unique_ptr<CapturingForwardAlgorithm> algorithm = windowAlgorithm();
    auto *overlay = algorithm->addChild(std::make_unique<Brisel::ImGui::Overlay>([](ImGuiContext *context) {
        ImGui::SetCurrentContext(context);
        ImGui::Begin("statistics");
        ImGui::Text("frame");
        ImGui::End();
    }));
    algorithm->overlays.set({ overlay });
    m_algorithm = algorithm.get();
    m_renderer->setRenderAlgorithm(std::move(algorithm));
    ASSERT_EQ(m_renderer->scaleFactor(), 2.0f);

    const ImGuiStyle unscaled;
    for (int renderer = 0; renderer < 4; ++renderer) {
        if (renderer > 0) {
            m_algorithm->overlays.set({});
            runFrames(1);
            m_algorithm->overlays.set({ overlay });
        }
        runFrames(1);
        ASSERT_EQ(m_algorithm->overlayRenderers.size(), 1u);
        ImGui::SetCurrentContext(overlay->context);
        const ImGuiStyle &style = ImGui::GetStyle();
        EXPECT_EQ(style.WindowPadding.x, 2.0f * unscaled.WindowPadding.x) << "renderer " << renderer;
        EXPECT_EQ(style.FramePadding.y, 2.0f * unscaled.FramePadding.y) << "renderer " << renderer;
        EXPECT_EQ(style.ItemSpacing.x, 16.0f) << "renderer " << renderer;
        EXPECT_EQ(style.WindowRounding, 10.0f) << "renderer " << renderer;
    }
}

} // namespace
} // namespace OkrelTest
