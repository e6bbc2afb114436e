// Shader stages, specialization constants and the fixed-function state of graphics pipelines.
#include "gpu_recording_fixture.h"

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_pipeline.h>
#include <VelGpu/vulkan/vulkan_render_pass.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gpu_log_capture.h>

#include <cstring>

namespace OkrelTest {
namespace {

using namespace VelGpu;

// Adds nothing to the recording fixture but a suite name. Tests that need a device with other
// features get a fixture of their own, as further down.
class GraphicsPipelineTest : public GpuRecordingTest
{
};

TEST_F(GraphicsPipelineTest, SpecializationConstantsArePackedInOrder)
{
    ShaderModule module = m_device.createShaderModule(loadShader("triangle.vert"));
    // The boolean takes four bytes, as VkBool32 does, and the double eight. The ids 3 and 7 leave
    // a gap, so offsets have to follow the order of the list and not the ids.
    std::vector<ShaderStage> stages{ { module.handle(), VK_SHADER_STAGE_VERTEX_BIT, "main",
                                       { { 3, SpecializationConstantValue(true) },
                                         { 7, SpecializationConstantValue(2.5) } } } };
    Private::ShaderStageScratch scratch;
    ASSERT_TRUE(m_api->resourceManager()->buildShaderStages(stages, scratch));
    // This information is read through scratch, so all checks on it come before scratch is used
    // for a second build.
    const VkSpecializationInfo *info = scratch.stages[0].pSpecializationInfo;
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->mapEntryCount, 2u);
    EXPECT_EQ(info->pMapEntries[0].constantID, 3u);
    EXPECT_EQ(info->pMapEntries[0].offset, 0u);
    EXPECT_EQ(info->pMapEntries[0].size, 4u);
    // The second value starts right behind the first, with no padding to eight bytes: 0 + 4 = 4,
    // and 4 + 8 gives the total of 12.
    EXPECT_EQ(info->pMapEntries[1].offset, 4u);
    EXPECT_EQ(info->pMapEntries[1].size, 8u);
    ASSERT_EQ(info->dataSize, 12u);
    uint32_t first = 0;
    double second = 0;
    std::memcpy(&first, info->pData, 4);
    // The double lies at offset 4 and may not be aligned for its type, so it is copied out instead
    // of read through a cast pointer.
    std::memcpy(&second, static_cast<const uint8_t *>(info->pData) + 4, 8);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2.5);

    // A constant with an id but no value holds nothing that can be packed. That surfaces as an
    // exception, not as a false result.
    stages[0].specializationConstants.push_back({ 9, {} });
    EXPECT_THROW(m_api->resourceManager()->buildShaderStages(stages, scratch), std::bad_variant_access);
}

TEST_F(GraphicsPipelineTest, StageWithDeletedModuleFailsWithoutCreatingAnything)
{
    // Supplies a working shader module and layout, so that the deleted module is the one thing
    // wrong with the options below.
    TrianglePipeline triangle = createTrianglePipeline(1, 1);
    ASSERT_TRUE(triangle.pipeline.isValid());
    GraphicsPipelineOptions options;
    options.shaderStages = { { triangle.vertex.handle(), VK_SHADER_STAGE_VERTEX_BIT, "main", {} } };
    options.layout = triangle.layout;
    options.renderTargets = { { Format::R8G8B8A8_UNORM } };
    // The options already hold a copy of the handle, which now refers to a module that is gone.
    triangle.vertex = {};

    // Capturing starts just before the call, so the count of one covers this attempt alone.
    VelGpuCoreTest::GpuLogCapture log;
    GraphicsPipeline pipeline = m_device.createGraphicsPipeline(options);
    EXPECT_FALSE(pipeline.isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to build shader stages info for Pipeline"), 1);
}

TEST_F(GraphicsPipelineTest, DynamicStatesFollowViewportAndScissor)
{
    TrianglePipeline triangle = createTrianglePipeline(1, 1);
    GraphicsPipelineOptions options;
    options.shaderStages = { { triangle.vertex.handle(), VK_SHADER_STAGE_VERTEX_BIT, "main", {} },
                             { triangle.fragment.handle(), VK_SHADER_STAGE_FRAGMENT_BIT, "main", {} } };
    options.layout = triangle.layout;
    options.renderTargets = { { Format::R8G8B8A8_UNORM } };
    // Names neither viewport nor scissor: the pipeline puts those two in front of whatever the
    // caller lists.
    options.dynamicState = { VK_DYNAMIC_STATE_LINE_WIDTH };
    GraphicsPipeline pipeline = m_device.createGraphicsPipeline(options);
    const VulkanGraphicsPipeline *record = m_api->resourceManager()->getGraphicsPipeline(pipeline.handle());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dynamicStates, (std::vector<VkDynamicState>{ VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                                                    VK_DYNAMIC_STATE_LINE_WIDTH }));
    // The pipeline made its own render pass and takes it along when it goes.
    const Handle<RenderPass_t> ownRenderPass = record->ownedRenderPass;
    ASSERT_NE(m_api->resourceManager()->getRenderPass(ownRenderPass), nullptr);
    // The render pass handle was copied out beforehand because the record must not be read once
    // the pipeline is reset.
    pipeline = {};
    EXPECT_EQ(m_api->resourceManager()->getRenderPass(ownRenderPass), nullptr);
}

// On a device without sample-rate shading, a multisampled pipeline must not ask for it (the
// validation layer would report it).
class PipelineWithoutSampleShadingTest : public GpuRecordingTest
{
protected:
    AdapterFeatures deviceFeatures(const AdapterFeatures &available) const override
    {
        // Starts from the base choice so that sample-rate shading is the single difference from
        // the other tests' device.
        AdapterFeatures features = GpuRecordingTest::deviceFeatures(available);
        features.sampleRateShading = false;
        return features;
    }
};

TEST_F(PipelineWithoutSampleShadingTest, MultisampledPipelineIsMadeWithoutSampleShading)
{
    TrianglePipeline triangle = createTrianglePipeline(4, 1);
    EXPECT_TRUE(triangle.pipeline.isValid());
}

// The fixture's device does not enable wide lines: a wider line width falls back to one pixel
// instead of an invalid pipeline (the validation layer would report it).
TEST_F(GraphicsPipelineTest, WideLinesNeedTheFeatureAndFallBackToOnePixelWithoutIt)
{
    // With the feature on, a width of 2.0 would be legal and the test would pass without any
    // fallback, so its absence is asserted first.
    ASSERT_FALSE(m_device.enabledFeatures().wideLines);
    EXPECT_TRUE(createTrianglePipeline(1, 1, Format::R8G8B8A8_UNORM, 2.0f).pipeline.isValid());
}

} // namespace
} // namespace OkrelTest
