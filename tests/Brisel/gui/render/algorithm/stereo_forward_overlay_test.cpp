// The ImGui overlay drawn by the stereo forward algorithm over the image its compositing pass made,
// read back through the capture recorder: the same window the overlay renderer's own tests draw,
// over a composed image of the same colour, gives the same image; a disabled overlay draws nothing.
#include "stereo_forward_frame_fixture.h"

#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/algorithm/imgui_overlay_renderer.h>

#include <imgui.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace OkrelTest {
namespace {

using Samples = Brisel::RenderAlgorithm::SamplesCount;

// The composed image: nothing drawn, so the compositing shows the clear colour (64, 128, 64).
const glm::vec4 Composed{ 64 / 255.0f, 128 / 255.0f, 64 / 255.0f, 1.0f };
constexpr ImageTolerance Tolerance{ .channel = 2, .differingPixels = 0 };

class StereoForwardOverlayTest : public StereoForwardFrameTest, public testing::WithParamInterface<Samples>
{
protected:
    void TearDown() override
    {
        releaseScene();
        m_overlay.reset();
        RendererTest::TearDown();
    }

    void installWithOverlay()
    {
        install({ .stereoWidth = 80, .height = 96, .presentWidth = 160, .samples = GetParam() });
        m_algorithm->clearColor.set(Composed);
        m_overlay = std::make_unique<Brisel::ImGui::Overlay>([](ImGuiContext *) {
            ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f));
            ImGui::SetNextWindowSize(ImVec2(112.0f, 40.0f));
            ImGui::Begin("Statistics", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::TextUnformatted("60.0 fps");
            ImGui::End();
        });
        m_algorithm->overlays.set({ m_overlay.get() });
    }

    std::unique_ptr<Brisel::ImGui::Overlay> m_overlay;
};

TEST_P(StereoForwardOverlayTest, TheWindowIsDrawnOverTheComposedImage)
{
    installWithOverlay();
    // The first frame lays the window out; later ones draw it where it settled.
    runFrames(2);
    const std::string samples = std::to_string(static_cast<uint32_t>(GetParam()));
    EXPECT_TRUE(matchesExpectedImage(capture(1),
                                     "Brisel/gui/render/algorithm/expected/imgui_window_" + samples + "_samples.png",
                                     Tolerance));
}

TEST_P(StereoForwardOverlayTest, ADisabledOverlayLeavesTheComposedImage)
{
    installWithOverlay();
    m_overlay->enabled.set(false);
    runFrames(2);
    const Image image = capture(1);
    ASSERT_EQ(image.pixels.size(), 160u * 96u);
    size_t changed = 0;
    for (const Rgba8 &pixel : image.pixels)
        changed += pixel != Rgba8{ 64, 128, 64, 255 } ? 1 : 0;
    EXPECT_EQ(changed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Samples, StereoForwardOverlayTest, testing::Values(Samples::Samples1, Samples::Samples4),
                         [](const testing::TestParamInfo<Samples> &info) {
                             return std::to_string(static_cast<uint32_t>(info.param)) + "Samples";
                         });

} // namespace
} // namespace OkrelTest
