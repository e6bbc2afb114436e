// The stereo forward algorithm's frame on lavapipe, read back through the capture recorder and
// compared as whole images: a rectangle drawn in one colour per eye layer by one multiview pass,
// composed into the present target by every compositing mode, with one and with four samples;
// frames whose present target is missing, and compositing pipelines the driver cannot make.
#include "stereo_forward_frame_fixture.h"

#include <log_capture.h>
#include <vulkan_fault_layer.h>

#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/algorithm/stereo_forward_bind_groups.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/logger.h>

#include <vulkan/vulkan_core.h>

#include <gtest/gtest.h>

#include <glm/vec4.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace OkrelTest {
namespace {

using Samples = Brisel::RenderAlgorithm::SamplesCount;

// Sampled edges and resolved samples may round one step apart; nothing else may differ.
constexpr ImageTolerance Tolerance{ .channel = 2, .differingPixels = 0 };
const glm::vec4 ClearColor{ 0.2f, 0.4f, 0.2f, 1.0f };

class StereoForwardCompositingTest : public StereoForwardFrameTest, public testing::WithParamInterface<Samples>
{
protected:
    // The view-colour rectangle drawn by one renderable.
    void installScene(Targets targets)
    {
        targets.samples = GetParam();
        install(targets);
        m_algorithm->clearColor.set(ClearColor);
        addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));
    }
};

TEST_P(StereoForwardCompositingTest, EveryModeComposesTheEyeLayersIntoThePresentTarget)
{
    installScene({});
    struct Case {
        int32_t mode;
        const char *expected;
    };
    // Mode 2 shows the left eye like mode 1; unknown values compose nothing over the clear colour.
    const Case cases[] = {
        { 0, "side_by_side" }, { 1, "left_eye" }, { 2, "left_eye" },      { 3, "right_eye" },
        { 4, "anaglyph" },     { 7, "clear" },    { -1, "clear" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        m_algorithm->compositingMode.set(c.mode);
        const Image image = capture(1);
        EXPECT_TRUE(matchesExpectedImage(image, std::string("Brisel/gui/render/algorithm/expected/compositing_")
                                                        + c.expected + ".png",
                                         Tolerance));
    }
}

TEST_P(StereoForwardCompositingTest, TheAnaglyphTakesRedAndGreenFromTheLeftEyeAndBlueFromTheRightEyesGrey)
{
    installScene({});
    m_algorithm->compositingMode.set(4);
    const Image image = capture(1);
    ASSERT_EQ(image.pixels.size(), 16u * 6u);
    const auto channel = [](uint8_t value) { return value / 255.0f; };
    const float blue = 0.15f * channel(RightEyeColor[0]) + 0.15f * channel(RightEyeColor[1])
            + 0.7f * channel(RightEyeColor[2]);
    const Rgba8 expected{ LeftEyeColor[0], LeftEyeColor[1], static_cast<uint8_t>(std::lround(blue * 255.0f)), 255 };
    // Inside the rectangle: its top-left pixel.
    const Rgba8 actual = image.pixels[0];
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 2) << "channel " << i;
}

TEST_P(StereoForwardCompositingTest, AnOddPresentWidthLeavesTheLastColumnClear)
{
    installScene({ .presentWidth = 17 });
    m_algorithm->compositingMode.set(0);
    EXPECT_TRUE(matchesExpectedImage(capture(1), "Brisel/gui/render/algorithm/expected/compositing_odd_width.png",
                                     Tolerance));
}

TEST_P(StereoForwardCompositingTest, WithoutCompositingTheTwoLayerTargetShowsBothEyesAsDrawn)
{
    installScene({ .presentStereo = true });
    m_algorithm->compositingMode.set(5);
    EXPECT_TRUE(matchesExpectedImage(capture(0), "Brisel/gui/render/algorithm/expected/compositing_layers.png",
                                     Tolerance));
}

TEST_P(StereoForwardCompositingTest, ASceneWithoutRenderablesShowsTheClearColour)
{
    install({ .samples = GetParam() });
    m_algorithm->clearColor.set(ClearColor);
    for (const int32_t mode : { 0, 7 }) {
        SCOPED_TRACE(mode);
        m_algorithm->compositingMode.set(mode);
        EXPECT_TRUE(matchesExpectedImage(capture(1), "Brisel/gui/render/algorithm/expected/compositing_clear.png",
                                         Tolerance));
    }
}

TEST_F(StereoForwardFrameTest, CompositingPipelinesAreMadeAgainForANewSampleCount)
{
    install({});
    m_algorithm->clearColor.set(ClearColor);
    addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));
    const char *expected = "Brisel/gui/render/algorithm/expected/compositing_side_by_side.png";
    EXPECT_TRUE(matchesExpectedImage(capture(1), expected, Tolerance));
    EXPECT_EQ(describe(m_algorithm->compositingResources.stereoPipeline.handle()).samples, 1u);

    m_algorithm->samples.set(Samples::Samples4);
    EXPECT_TRUE(matchesExpectedImage(capture(1), expected, Tolerance));
    EXPECT_EQ(m_algorithm->compositingResources.samples, 4u);
    EXPECT_EQ(describe(m_algorithm->compositingResources.stereoPipeline.handle()).samples, 4u);
    EXPECT_EQ(describe(m_algorithm->compositingResources.anaglyphPipeline.handle()).samples, 4u);
}

// The present-target index may name no target for a while (the application's list changes): those
// frames draw nothing, yet what the renderables hold must outlive them. Pipelines unused for more
// than ten frames are evicted, and a material that goes meanwhile is freed.
TEST_F(StereoForwardFrameTest, FramesWithoutAPresentTargetKeepTheRenderablesPipelinesAndForgetTheirMaterials)
{
    install({});
    m_algorithm->clearColor.set(ClearColor);
    addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));
    Brisel::Material *leaving = addMaterial("view_rectangle.vert", "view_color.frag");
    Brisel::MeshRenderer *leavingRenderer = addMeshRenderer(leaving);
    const char *expected = "Brisel/gui/render/algorithm/expected/compositing_side_by_side.png";
    EXPECT_TRUE(matchesExpectedImage(capture(1), expected, Tolerance));
    ASSERT_EQ(m_algorithm->renderables.size(), 2u);
    const Brisel::Render::GraphicsPipeline *pipeline = m_algorithm->renderables[0].pipelines[0];
    ASSERT_NE(pipeline, nullptr);
    const VelGpu::Handle<VelGpu::GraphicsPipeline_t> handle = pipeline->pipeline.handle();

    m_algorithm->presentRenderTargetIndex.set(9);
    runFrames(1);
    // Gone between two frames without a present target: its record is freed at once.
    removeMeshRenderer(leavingRenderer);
    m_renderer->materialStorage().remove(leaving);
    runFrames(12);
    EXPECT_TRUE(exists(handle));

    m_algorithm->presentRenderTargetIndex.set(1);
    EXPECT_TRUE(matchesExpectedImage(capture(1), expected, Tolerance));
    ASSERT_EQ(m_algorithm->renderables.size(), 1u);
    EXPECT_EQ(m_algorithm->renderables[0].pipelines[0]->pipeline.handle(), handle);
}

class CompositingPipelineFailureTest : public StereoForwardFrameTest
{
protected:
    GpuTestInstanceOptions instanceOptions() const override
    {
        GpuTestInstanceOptions options = StereoForwardFrameTest::instanceOptions();
        options.faultLayer = true;
        return options;
    }
};

// A driver that cannot make the compositing pipelines is asked once per present target, format and
// sample count, not every frame: the frames clear the present target, draw nothing with the missing
// pipelines and make no further bind groups. A new sample count asks again.
TEST_F(CompositingPipelineFailureTest, CompositingPipelinesThatCannotBeMadeAreNotAskedForEveryFrame)
{
    install({});
    m_algorithm->clearColor.set(ClearColor);
    LogCapture log(std::vector<std::shared_ptr<spdlog::logger>>{ VelGpu::Logger::cachedLogger() });
    {
        ScriptedFault noPipelines("OKREL_FAULT_CREATE_GRAPHICS_PIPELINES", std::to_string(VK_ERROR_OUT_OF_DEVICE_MEMORY));
        runFrames(6);
        EXPECT_EQ(log.count("Error when creating graphics pipeline"), 2);
    }
    EXPECT_FALSE(m_algorithm->compositingResources.stereoPipeline.isValid());
    EXPECT_EQ(m_algorithm->compositingResources.bindGroup->collections().size(), 1u);
    EXPECT_TRUE(matchesExpectedImage(capture(1), "Brisel/gui/render/algorithm/expected/compositing_clear.png",
                                     Tolerance));

    addMeshRenderer(addMaterial("view_rectangle.vert", "view_color.frag"));
    m_algorithm->samples.set(Samples::Samples4);
    EXPECT_TRUE(matchesExpectedImage(capture(1), "Brisel/gui/render/algorithm/expected/compositing_side_by_side.png",
                                     Tolerance));
    EXPECT_TRUE(m_algorithm->compositingResources.stereoPipeline.isValid());
    EXPECT_EQ(m_algorithm->compositingResources.bindGroup->collections().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Samples, StereoForwardCompositingTest, testing::Values(Samples::Samples1, Samples::Samples4),
                         [](const testing::TestParamInfo<Samples> &info) {
                             return std::to_string(static_cast<uint32_t>(info.param)) + "Samples";
                         });

} // namespace
} // namespace OkrelTest
