// The forward algorithm's per-target resources on lavapipe: which images exist for a sample count,
// layer count and depth format, how they and their views are made, the null pipeline that matches
// the scene pass, the sizes they take from the target, and a pass that binds the null pipeline.
#include "test_render_target.h"

#include <gpu_recording_fixture.h>

#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/embedded_file_system.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/render_pass_command_recorder.h>

#include <gmock/gmock.h>

#include <string>
#include <system_error>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::Forward::BuildingBlocks::RenderTargetResources;
using VelGpu::Format;
using VelGpu::ViewType;

// Makes the per-target images, views and null pipeline on a real device and compares the
// properties behind each handle with expected values. A test builds a TestRenderTarget through
// makeTarget, hands its address to RenderTargetResources::initialize and then inspects the result.
// The resources keep that pointer, so each test declares the target first and lets it be destroyed
// last. One test also records and submits a pass and reads the pixels back. The test of the
// missing shader leaves out initialize and calls the creation steps itself, so that it can supply
// its own shader tree.
constexpr uint32_t ColorAttachment = 0x10;
constexpr uint32_t Sampled = 0x4;
constexpr uint32_t DepthStencilAttachment = 0x20;
// Or-ed into the usage expected of the multisampled colour image. The depth images are expected
// without these bits.
constexpr uint32_t CopiedFromAndInto = 0x1 | 0x2;

class RenderTargetResourcesTest : public GpuRecordingTest
{
protected:
    // The caller owns the target and must keep it alive for as long as a RenderTargetResources
    // points at it. The defaults describe an unrotated, depth-only target with no extra usage, so
    // a test names just the arguments it varies.
    std::unique_ptr<TestRenderTarget> makeTarget(uint32_t width, uint32_t height, uint32_t layers, uint32_t flags = 0,
                                                 Format depth = Format::D32_SFLOAT, uint32_t rotation = 0,
                                                 Format color = Format::R8G8B8A8_UNORM)
    {
        auto target = std::make_unique<TestRenderTarget>(&m_device, color, depth);
        // Has to be set before create, which derives rotatedExtent from it. With 64 x 32 and
        // rotation 1, create stores extent 64 x 32 and rotatedExtent 32 x 64; set afterwards, the
        // rotation would leave both at 64 x 32.
        target->rotation = rotation;
        target->create(width, height, 1.0f, layers, flags);
        return target;
    }
};

// One row of the table below: stencil is the expected depthHasStencil, and the other values are
// inputs from which the test also derives its expectations. More than one sample calls for the
// multisampled colour and depth resolve images, and more than one layer for array views.
struct ResourcesCase {
    std::string name;
    uint32_t samples;
    uint32_t layers;
    Format depthFormat;
    uint32_t targetFlags;
    Format colorFormat;
    bool stencil;
};

TEST_F(RenderTargetResourcesTest, MakesTheImagesViewsAndNullPipelineOfItsSamplesLayersAndDepthFormat)
{
    // The rows pair one and four samples with one and two layers, and each depth format appears
    // once with a single sample and once with four. The two multisampled rows differ in the
    // Sampled flag, so both outcomes of the colour usage check below are reached.
    const std::vector<ResourcesCase> cases = {
        { "one sample, one layer, depth only", 1, 1, Format::D32_SFLOAT, 0, Format::R8G8B8A8_UNORM, false },
        { "one sample, two layers, depth with stencil, sampled target", 1, 2, Format::D24_UNORM_S8_UINT,
          Brisel::RenderTargetRef::Sampled, Format::B8G8R8A8_UNORM, true },
        { "four samples, one layer, depth with stencil, sampled target", 4, 1, Format::D24_UNORM_S8_UINT,
          Brisel::RenderTargetRef::Sampled, Format::R8G8B8A8_UNORM, true },
        { "four samples, two layers, depth only", 4, 2, Format::D32_SFLOAT, Brisel::RenderTargetRef::TransferSource,
          Format::B8G8R8A8_UNORM, false },
    };
    for (const ResourcesCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto target = makeTarget(48, 24, c.layers, c.targetFlags, c.depthFormat, 0, c.colorFormat);
        RenderTargetResources resources;
        resources.initialize(&m_device, target.get(), c.samples);

        EXPECT_EQ(resources.target, target.get());
        EXPECT_EQ(resources.device, &m_device);
        EXPECT_EQ(resources.samples, c.samples);
        EXPECT_EQ(resources.depthFormat, c.depthFormat);
        EXPECT_EQ(resources.depthHasStencil, c.stencil);
        // The view type follows the layer count: one layer gives a plain 2D view, two give an
        // array view that covers both.
        const ViewType viewType = c.layers < 2 ? ViewType::ViewType2D : ViewType::ViewType2DArray;
        const VelGpu::Extent3D extent{ 48, 24, 1 };

        const TextureDescription depth = describe(resources.depthTexture.handle());
        EXPECT_EQ(depth.format, c.depthFormat);
        EXPECT_EQ(depth.extent, extent);
        EXPECT_EQ(depth.arrayLayers, c.layers);
        EXPECT_EQ(depth.samples, c.samples);
        // Only a single-sample depth buffer is read by shaders directly.
        EXPECT_EQ(depth.usage, c.samples == 1 ? DepthStencilAttachment | Sampled : DepthStencilAttachment);
        EXPECT_EQ(describe(resources.depthView.handle()).viewType, viewType);
        EXPECT_EQ(describe(resources.depthView.handle()).texture, resources.depthTexture.handle());

        const bool multisampled = c.samples > 1;
        // Comparing with the flag checks absence as well as presence: with one sample, none of
        // these four objects may exist.
        EXPECT_EQ(resources.msaaColorTexture.isValid(), multisampled);
        EXPECT_EQ(resources.msaaColorView.isValid(), multisampled);
        EXPECT_EQ(resources.depthResolveTexture.isValid(), multisampled);
        EXPECT_EQ(resources.depthResolveView.isValid(), multisampled);
        if (multisampled) {
            const TextureDescription color = describe(resources.msaaColorTexture.handle());
            EXPECT_EQ(color.format, c.colorFormat);
            EXPECT_EQ(color.extent, extent);
            EXPECT_EQ(color.arrayLayers, c.layers);
            EXPECT_EQ(color.samples, c.samples);
            // Copied from and into for frames that draw over a kept picture of the scene.
            EXPECT_EQ(color.usage, ((c.targetFlags & Brisel::RenderTargetRef::Sampled) ? ColorAttachment | Sampled
                                                                                        : ColorAttachment)
                                           | CopiedFromAndInto);
            EXPECT_EQ(describe(resources.msaaColorView.handle()).viewType, viewType);

            const TextureDescription resolve = describe(resources.depthResolveTexture.handle());
            EXPECT_EQ(resolve.format, c.depthFormat);
            EXPECT_EQ(resolve.extent, extent);
            EXPECT_EQ(resolve.arrayLayers, c.layers);
            // The resolve image has one sample and the Sampled bit, which gives shaders a depth
            // they can read when the multisampled depth buffer itself lacks that bit.
            EXPECT_EQ(resolve.samples, 1u);
            EXPECT_EQ(resolve.usage, DepthStencilAttachment | Sampled);
            EXPECT_EQ(describe(resources.depthResolveView.handle()).viewType, viewType);
        }

        // An assertion that stops the test, because the description below is looked up through
        // this handle.
        ASSERT_TRUE(resources.nullPipeline.isValid());
        EXPECT_TRUE(resources.nullPipelineLayout.isValid());
        const GraphicsPipelineDescription pipeline = describe(resources.nullPipeline.handle());
        // A pipeline can be bound only in a pass with the same sample count and view count, so
        // both must follow the resources and not a fixed value.
        EXPECT_EQ(pipeline.samples, c.samples);
        EXPECT_EQ(pipeline.viewCount, c.layers);

        // Released at once, not through a deferred deleter.
        const auto pipelineHandle = resources.nullPipeline.handle();
        const auto layoutHandle = resources.nullPipelineLayout.handle();
        const auto depthHandle = resources.depthTexture.handle();
        const auto depthViewHandle = resources.depthView.handle();
        const auto msaaHandle = resources.msaaColorTexture.handle();
        const auto resolveHandle = resources.depthResolveTexture.handle();
        // The raw handles were copied beforehand because release empties the members, and exists
        // needs the old values. In the rows with one sample, the colour and resolve handles come
        // from textures that were not made, so their checks below hold without anything being
        // destroyed.
        resources.release();
        EXPECT_FALSE(exists(pipelineHandle));
        EXPECT_FALSE(exists(layoutHandle));
        EXPECT_FALSE(exists(depthHandle));
        EXPECT_FALSE(exists(depthViewHandle));
        EXPECT_FALSE(exists(msaaHandle));
        EXPECT_FALSE(exists(resolveHandle));
        // The members must be emptied too, so that no stale handle stays behind in an object that
        // can still be used.
        EXPECT_FALSE(resources.depthTexture.isValid());
        EXPECT_FALSE(resources.nullPipeline.isValid());
    }
}

TEST_F(RenderTargetResourcesTest, SizesItsImagesFromTheRotatedExtentRaisedToOnePixel)
{
    struct Case {
        std::string name;
        uint32_t width, height, rotation;
        VelGpu::Extent3D images;
    };
    // The inputs are the unrotated size, and images is the size expected after the turn. For 64 x
    // 32 and rotation 1 that is 32 x 64. A zero side is raised to one because an image cannot be
    // empty, so 0 x 20 gives 1 x 20.
    const std::vector<Case> cases = {
        { "a quarter turn swaps the sides", 64, 32, 1, { 32, 64, 1 } },
        { "a half turn keeps them", 64, 32, 2, { 64, 32, 1 } },
        { "a zero width becomes one", 0, 20, 0, { 1, 20, 1 } },
        { "a zero height becomes one", 20, 0, 0, { 20, 1, 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto target = makeTarget(c.width, c.height, 1, 0, Format::D32_SFLOAT, c.rotation);
        RenderTargetResources resources;
        // Four samples, so that the depth, depth resolve and colour images all exist and can be
        // measured. In the rows with a zero side the target has no image of its own, and
        // initialize has to work without one.
        resources.initialize(&m_device, target.get(), 4);
        EXPECT_EQ(describe(resources.depthTexture.handle()).extent, c.images);
        EXPECT_EQ(describe(resources.depthResolveTexture.handle()).extent, c.images);
        EXPECT_EQ(describe(resources.msaaColorTexture.handle()).extent, c.images);
        // The extents are passed on as the target holds them, without the raise to one pixel: for
        // 0 x 20 the render extent stays 0 x 20 while the images are 1 x 20. The viewport extent
        // stays unrotated, 64 x 32 in the first row against a render extent of 32 x 64.
        EXPECT_EQ(resources.viewportExtent(), target->extent);
        EXPECT_EQ(resources.renderExtent(), target->rotatedExtent);
        EXPECT_EQ(resources.preRotation(), c.rotation);
    }
}

TEST_F(RenderTargetResourcesTest, APassWithTheNullPipelineBoundAndNothingDrawnClearsTheTarget)
{
    const VelGpu::ColorClearValue clear = { { 0.0f, 1.0f, 0.0f, 1.0f } };
    // One sample clears the target directly, while four reach it through the resolve at the end of
    // the pass.
    for (const uint32_t samples : { 1u, 4u }) {
        SCOPED_TRACE(samples);
        auto target = makeTarget(16, 8, 2, 0, Format::D24_UNORM_S8_UINT);
        RenderTargetResources resources;
        resources.initialize(&m_device, target.get(), samples);

        VelGpu::ColorAttachment color;
        color.clearValue = clear;
        VelGpu::RenderPassCommandRecorderOptions pass;
        pass.samples = samples;
        // Two views, the layer count the null pipeline was made with, so a single pass covers both
        // layers.
        pass.viewCount = target->layers;
        if (samples > 1) {
            // The clear lands in the multisampled image, and the resolve writes the target. Depth
            // and stencil each take sample zero; the format here has both parts, so both modes are
            // set.
            color.view = resources.msaaColorView;
            color.resolveView = target->imageView(0);
            pass.depthStencilAttachment.resolveView = resources.depthResolveView;
            pass.depthStencilAttachment.depthResolveMode = VelGpu::ResolveModeFlagBits::SampleZero;
            pass.depthStencilAttachment.stencilResolveMode = VelGpu::ResolveModeFlagBits::SampleZero;
        } else {
            color.view = target->imageView(0);
        }
        pass.colorAttachments = { color };
        pass.depthStencilAttachment.view = resources.depthView;

        VelGpu::CommandRecorder recorder = m_device.createCommandRecorder({ .queue = m_queue.handle() });
        VelGpu::RenderPassCommandRecorder passRecorder = recorder.beginRenderPass(pass);
        // Nothing is drawn after this, so the colour read back can come only from the clear.
        // Binding alone exercises the match between the pipeline and the pass.
        passRecorder.setPipeline(resources.nullPipeline);
        passRecorder.end();
        // The pass leaves the multisampled image and the target alike; only the target is read.
        recorder.textureMemoryBarrier({ .srcStages = VelGpu::PipelineStage::ColorAttachmentOutput,
                                        .srcMask = VelGpu::Access::ColorAttachmentWrite,
                                        .dstStages = VelGpu::PipelineStage::Transfer,
                                        .dstMask = VelGpu::Access::TransferRead,
                                        .oldLayout = VelGpu::TextureLayout::ColorAttachmentOptimal,
                                        .newLayout = VelGpu::TextureLayout::TransferSrcOptimal,
                                        .texture = target->image(0),
                                        .range = { .layerCount = 2 } });
        // Waits for the GPU, because the layers are read back on the CPU straight after.
        submitAndWait(recorder.finish());

        for (uint32_t layer = 0; layer < 2; ++layer) {
            // Both layers are read, since a pass that covered just the first view would leave
            // layer 1 without the clear colour. The clear value (0, 1, 0, 1) is stored as (0, 255,
            // 0, 255) in the 8-bit format.
            const std::vector<Rgba8> pixels = readLayer(target->image(0), layer, 16, 8);
            EXPECT_THAT(pixels, testing::Each(Rgba8{ 0, 255, 0, 255 })) << "layer " << layer;
        }
    }
}

TEST_F(RenderTargetResourcesTest, AMissingNullShaderThrowsWithItsPath)
{
    // The real vertex shader goes into the test's own tree, so the one missing piece is the
    // fragment shader and the error must name that path.
    const Brisel::EmbeddedFile vertex = Brisel::shaderResources().open("shaders/null.vert.spv");
    Brisel::EmbeddedTree tree;
    tree.addDirectory("shaders");
    tree.addFile("shaders/null.vert.spv", vertex.begin, vertex.end);
    auto target = makeTarget(8, 8, 1);
    RenderTargetResources resources;
    // Filled in by hand in place of initialize, because createNullPipeline has to be given the
    // incomplete tree.
    resources.device = &m_device;
    resources.target = target.get();
    resources.createDepth();
    // A try block instead of EXPECT_THROW, so that both the error code and the path in the message
    // can be checked.
    try {
        resources.createNullPipeline(Brisel::EmbeddedFileSystem(&tree.index()));
        ADD_FAILURE() << "made the null pipeline without its fragment shader";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
        EXPECT_THAT(error.what(), testing::HasSubstr("shaders/null.frag.spv"));
    }
    // A failed creation must leave the member empty, not holding a half-made pipeline.
    EXPECT_FALSE(resources.nullPipeline.isValid());
}

} // namespace
} // namespace OkrelTest
