// Render passes derived from recorder options: multiview, multisampling with resolve, the
// render-pass and framebuffer caches, and the attachment limit.
#include "gpu_recording_fixture.h"

#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gpu_log_capture.h>
#include <image_comparison.h>

namespace OkrelTest {
namespace {

using namespace VelGpu;

// Width and height of the colour and depth images here and of the pixels read back from them, so
// the stored expected pictures hold for this size alone.
constexpr uint32_t Size = 32;

// Pushed whole as fragment push constants: one RGBA colour for each of two views, 2 x 4 floats of
// 4 bytes, 32 bytes in all. The shader reads these bytes as they lie, so the order of the members
// is part of the picture.
struct ViewColors {
    float colors[2][4];
};

// View 0 is red and view 1 green, and neither is the blue clear colour, so a picture tells the
// triangle from the background and one layer from the other.
constexpr ViewColors RedAndGreen{ { { 1, 0, 0, 1 }, { 0, 1, 0, 1 } } };

// Several tests compare the sizes of the device's caches with exact numbers, so each one counts on
// starting with a device whose caches are still empty.
class RenderPassRecordingTest : public GpuRecordingTest
{
protected:
    // Without a resolve view the attachment's own resolve view stays unset and nothing is
    // resolved. Load and store operations keep their defaults; a test that needs others changes
    // them on the returned copy.
    ColorAttachment clearedAttachment(const TextureView &view, const TextureView *resolve = nullptr) const
    {
        ColorAttachment attachment;
        attachment.view = view;
        if (resolve)
            attachment.resolveView = *resolve;
        attachment.clearValue = { { 0.0f, 0.0f, 1.0f, 1.0f } };
        // The tests that look at pixels copy them out after the pass, and this is the layout
        // Vulkan has for the source of a copy.
        attachment.finalLayout = TextureLayout::TransferSrcOptimal;
        return attachment;
    }

    // Draws the triangle once into the given attachments and waits for it.
    void drawTriangle(const TrianglePipeline &pipeline, const RenderPassCommandRecorderOptions &options)
    {
        CommandRecorder recorder = m_device.createCommandRecorder({});
        RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(pass.isValid());
        pass.setPipeline(pipeline.pipeline);
        // No layout named: the bound pipeline's layout takes the push constants.
        pass.pushConstant({ 0, sizeof(ViewColors), VK_SHADER_STAGE_FRAGMENT_BIT }, &RedAndGreen);
        // One draw is enough for every view: with multiview the device repeats it for each view,
        // and the view's index picks the colour and the layer.
        pass.draw({ .vertexCount = 3 });
        pass.end();
        submitAndWait(recorder.finish());
    }

    // Gives the live record, not a copy, so cache sizes read through it are current after each
    // pass. The device has to be valid.
    VulkanDevice &deviceRecord() { return *m_api->resourceManager()->getDevice(m_device.handle()); }
};

TEST_F(RenderPassRecordingTest, MultiviewDrawsEachViewIntoItsOwnLayer)
{
    Texture target = createColorTarget(Size, Size, 2);
    // An array view makes both layers one attachment; multiview then writes view 0 to layer 0 and
    // view 1 to layer 1.
    TextureView view = target.createView({ .viewType = ViewType::ViewType2DArray });
    TrianglePipeline pipeline = createTrianglePipeline(1, 2);
    ASSERT_TRUE(pipeline.pipeline.isValid());

    RenderPassCommandRecorderOptions options;
    options.colorAttachments = { clearedAttachment(view) };
    options.viewCount = 2;
    options.framebufferArrayLayers = 2; // multiview makes the framebuffer one layer anyway
    drawTriangle(pipeline, options);

    // The triangle in each view's colour over the blue clear colour: red left, green right.
    EXPECT_TRUE(matchesExpectedImage({ Size, Size, readLayer(target, 0, Size, Size) },
                                     "VelGpu/expected/multiview_left.png"));
    EXPECT_TRUE(matchesExpectedImage({ Size, Size, readLayer(target, 1, Size, Size) },
                                     "VelGpu/expected/multiview_right.png"));

    ASSERT_EQ(deviceRecord().framebufferCache.size(), 1u);
    // The key holds the corrected count, 1, and not the 2 asked for above.
    EXPECT_EQ(deviceRecord().framebufferCache.begin()->first.layers, 1u);
}

TEST_F(RenderPassRecordingTest, MultisampledMultiviewResolvesIntoSingleSampledLayers)
{
    // Two layers of four samples each. The pipeline and the pass options below have to name the
    // same 4 samples and 2 views, or the pipeline does not fit the render pass.
    Texture multisampled = createColorTarget(Size, Size, 2, 4);
    TextureView multisampledView = multisampled.createView({ .viewType = ViewType::ViewType2DArray });
    Texture resolved = createColorTarget(Size, Size, 2);
    TextureView resolvedView = resolved.createView({ .viewType = ViewType::ViewType2DArray });
    TrianglePipeline pipeline = createTrianglePipeline(4, 2);
    ASSERT_TRUE(pipeline.pipeline.isValid());

    RenderPassCommandRecorderOptions options;
    options.colorAttachments = { clearedAttachment(multisampledView, &resolvedView) };
    // Only the resolved image is read back. The resolve happens at the end of the subpass, before
    // the store operation counts, so the samples themselves may be dropped.
    options.colorAttachments[0].storeOperation = AttachmentStoreOperation::DontCare;
    options.samples = 4;
    options.viewCount = 2;
    drawTriangle(pipeline, options);

    // Resolved edges blend the triangle's colour with the clear colour; a driver may round them
    // a little differently.
    const ImageTolerance edges{ .channel = 2 };
    EXPECT_TRUE(matchesExpectedImage({ Size, Size, readLayer(resolved, 0, Size, Size) },
                                     "VelGpu/expected/multiview_multisampled_left.png", edges));
    EXPECT_TRUE(matchesExpectedImage({ Size, Size, readLayer(resolved, 1, Size, Size) },
                                     "VelGpu/expected/multiview_multisampled_right.png", edges));

    // Attachments interleave colour and resolve; the framebuffer takes both views.
    ASSERT_EQ(deviceRecord().framebufferCache.size(), 1u);
    const FramebufferKey &key = deviceRecord().framebufferCache.begin()->first;
    ASSERT_EQ(key.attachmentViews.size(), 2u);
    // The order matters as much as the number: views are matched to the render pass's attachments
    // by position, so index 0 is the colour image and index 1 the image it resolves into.
    EXPECT_EQ(key.attachmentViews[0], multisampledView.handle());
    EXPECT_EQ(key.attachmentViews[1], resolvedView.handle());
}

// A multisampled attachment drawn by one pass and loaded by the next resolves there into an image
// that nothing has used yet: the resolve does not take the layout the attachment comes in.
TEST_F(RenderPassRecordingTest, ALoadedMultisampledAttachmentResolvesIntoAFreshImage)
{
    Texture multisampled = createColorTarget(Size, Size, 2, 4);
    TextureView multisampledView = multisampled.createView({ .viewType = ViewType::ViewType2DArray });
    Texture resolved = createColorTarget(Size, Size, 2);
    TextureView resolvedView = resolved.createView({ .viewType = ViewType::ViewType2DArray });
    TrianglePipeline pipeline = createTrianglePipeline(4, 2);
    ASSERT_TRUE(pipeline.pipeline.isValid());

    // The first pass draws without a resolve view, so its only result is the samples kept in the
    // multisampled image.
    RenderPassCommandRecorderOptions drawn;
    drawn.colorAttachments = { clearedAttachment(multisampledView) };
    // Has to be the same layout the second pass names as its initial one, since no barrier is
    // recorded between the two.
    drawn.colorAttachments[0].finalLayout = TextureLayout::ColorAttachmentOptimal;
    drawn.samples = 4;
    drawn.viewCount = 2;
    drawTriangle(pipeline, drawn);

    // The copy keeps the view, the sample count and the view count; only what makes the second
    // pass load and resolve is changed below.
    RenderPassCommandRecorderOptions loaded = drawn;
    ColorAttachment &attachment = loaded.colorAttachments[0];
    attachment.resolveView = resolvedView;
    attachment.loadOperation = AttachmentLoadOperation::Load;
    // True of the multisampled image only. The resolve image is still in the undefined layout
    // here, and describing it with this one would be a validation error.
    attachment.initialLayout = TextureLayout::ColorAttachmentOptimal;
    attachment.finalLayout = TextureLayout::TransferSrcOptimal;
    CommandRecorder recorder = m_device.createCommandRecorder({});
    RenderPassCommandRecorder pass = recorder.beginRenderPass(loaded);
    ASSERT_TRUE(pass.isValid());
    // No draw is recorded: ending the pass is enough to resolve, so all that reaches the resolved
    // image must have come through the load.
    pass.end();
    submitAndWait(recorder.finish());

    const ImageTolerance edges{ .channel = 2 };
    // The same pictures as for drawing and resolving in one pass, because the samples resolved are
    // the same.
    EXPECT_TRUE(matchesExpectedImage({ Size, Size, readLayer(resolved, 0, Size, Size) },
                                     "VelGpu/expected/multiview_multisampled_left.png", edges));
    EXPECT_TRUE(matchesExpectedImage({ Size, Size, readLayer(resolved, 1, Size, Size) },
                                     "VelGpu/expected/multiview_multisampled_right.png", edges));
}

// Begins one pass with the given attachment and ends it at once.
void beginAndEnd(Device &device, const RenderPassCommandRecorderOptions &options)
{
    // Nothing is submitted. Beginning the pass is what looks up or makes the render pass and the
    // framebuffer, and the callers look only at those caches and never at pixels.
    CommandRecorder recorder = device.createCommandRecorder({});
    RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
    ASSERT_TRUE(pass.isValid());
    pass.end();
    (void)recorder.finish();
}

// Each case changes one field of the same attachment and watches whether the render-pass cache
// grows. Sharing too little costs extra render passes; sharing too much would run a pass with the
// wrong layouts or operations.
TEST_F(RenderPassRecordingTest, RenderPassCacheSharesOnlyIdenticalSetups)
{
    Texture target = createColorTarget(Size, Size, 1);
    TextureView view = target.createView({});
    const ColorAttachment base = clearedAttachment(view);

    struct Case {
        const char *name;
        void (*change)(ColorAttachment &);
        bool sharesRenderPass;
    };
    // The clear value is handed over when a pass begins, so it is no part of the render pass
    // object. The layouts and the load and store operations are built into it and need one of
    // their own.
    const Case cases[] = {
        { "clear value", [](ColorAttachment &a) { a.clearValue = { { 1, 1, 1, 1 } }; }, true },
        { "final layout", [](ColorAttachment &a) { a.finalLayout = TextureLayout::General; }, false },
        { "reference layout", [](ColorAttachment &a) { a.layout = TextureLayout::General; }, false },
        { "load operation", [](ColorAttachment &a) { a.loadOperation = AttachmentLoadOperation::DontCare; }, false },
        { "store operation", [](ColorAttachment &a) { a.storeOperation = AttachmentStoreOperation::DontCare; }, false },
    };
    RenderPassCommandRecorderOptions options;
    options.colorAttachments = { base };
    // Puts the unchanged setup in the cache first; without it the clear value case would add an
    // entry and seem not to share.
    beginAndEnd(m_device, options);
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Entries stay from case to case, so the growth is compared and not the total: 1 after the
        // base setup, still 1 after the clear value, then 2, 3, 4 and 5.
        const size_t before = deviceRecord().renderPassCache.size();
        // Starts again from the base, so that the changes of earlier cases do not add up.
        options.colorAttachments = { base };
        testCase.change(options.colorAttachments[0]);
        beginAndEnd(m_device, options);
        EXPECT_EQ(deviceRecord().renderPassCache.size() - before, testCase.sharesRenderPass ? 0u : 1u);
    }
}

TEST_F(RenderPassRecordingTest, DepthResolveModesAreBakedIntoTheRenderPass)
{
    const Format depthFormat = Format::D32_SFLOAT;
    TextureOptions depthOptions;
    depthOptions.format = depthFormat;
    depthOptions.extent = { Size, Size, 1 };
    depthOptions.samples = 4;
    depthOptions.usage = TextureUsageFlagBits::DepthStencilAttachmentBit;
    Texture depth = GpuRecordingTest::createTexture(depthOptions);
    TextureView depthView = depth.createView({});
    // The same options serve for the resolve image, with one sample, as Vulkan demands of anything
    // resolved into.
    depthOptions.samples = 1;
    Texture depthResolve = GpuRecordingTest::createTexture(depthOptions);
    TextureView depthResolveView = depthResolve.createView({});
    Texture color = createColorTarget(Size, Size, 1, 4);
    TextureView colorView = color.createView({});
    Texture colorResolve = createColorTarget(Size, Size, 1);
    TextureView colorResolveView = colorResolve.createView({});

    RenderPassCommandRecorderOptions options;
    options.colorAttachments = { clearedAttachment(colorView, &colorResolveView) };
    options.depthStencilAttachment.view = depthView;
    options.depthStencilAttachment.resolveView = depthResolveView;
    options.depthStencilAttachment.depthResolveMode = ResolveModeFlagBits::SampleZero;
    options.samples = 4;
    beginAndEnd(m_device, options);
    // Colour, resolve, depth, depth resolve.
    ASSERT_EQ(deviceRecord().framebufferCache.size(), 1u);
    EXPECT_EQ(deviceRecord().framebufferCache.begin()->first.attachmentViews.size(), 4u);

    const auto &resolveProperties = m_adapter->properties().depthResolveProperties;
    // Vulkan promises only the sample-zero mode for depth; averaging is optional, so the test
    // needs a device that offers it.
    ASSERT_TRUE(resolveProperties.supportedDepthResolveModes & static_cast<uint32_t>(ResolveModeFlagBits::Average));
    options.depthStencilAttachment.depthResolveMode = ResolveModeFlagBits::Average;
    beginAndEnd(m_device, options);
    // Views, formats and samples are unchanged between the two passes, so the second entry can
    // come only from the resolve mode.
    EXPECT_EQ(deviceRecord().renderPassCache.size(), 2u);
}

TEST_F(RenderPassRecordingTest, MoreAttachmentsThanClearValuesIsRefused)
{
    Texture target = createColorTarget(Size, Size, 1);
    TextureView view = target.createView({});
    RenderPassCommandRecorderOptions options;
    // The same view 21 times over, one more than the limit; the count alone is what gets the pass
    // refused.
    options.colorAttachments.assign(21, clearedAttachment(view));

    VelGpuCoreTest::GpuLogCapture log;
    CommandRecorder recorder = m_device.createCommandRecorder({});
    RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
    EXPECT_FALSE(pass.isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "A render pass takes at most 20 attachments, 21 were given"), 1);
    // The refusal comes before a render pass is made, so not even a failed one is cached.
    EXPECT_TRUE(deviceRecord().renderPassCache.empty());
    // Recording on the refused pass does nothing.
    pass.draw({ .vertexCount = 3 });
    pass.end();
    (void)recorder.finish();
}

TEST_F(RenderPassRecordingTest, DeletingAViewDropsTheFramebuffersUsingIt)
{
    Texture target = createColorTarget(Size, Size, 1);
    TextureView view = target.createView({});
    TextureView otherView = target.createView({});
    RenderPassCommandRecorderOptions options;
    options.colorAttachments = { clearedAttachment(view) };
    beginAndEnd(m_device, options);
    // Another view of the same image in an otherwise equal attachment: framebuffers are told apart
    // by their views, which gives the second entry.
    options.colorAttachments = { clearedAttachment(otherView) };
    beginAndEnd(m_device, options);
    ASSERT_EQ(deviceRecord().framebufferCache.size(), 2u);

    // Letting go of the view deletes it. A framebuffer may not be used once one of its views is
    // destroyed, so its entry has to go too, while the one for the other view stays.
    view = {};
    ASSERT_EQ(deviceRecord().framebufferCache.size(), 1u);
    EXPECT_EQ(deviceRecord().framebufferCache.begin()->first.attachmentViews.front(), otherView.handle());
}

TEST_F(RenderPassRecordingTest, BindingThroughAPipelineWhoseLayoutIsGoneRecordsNothingAndSaysSoOnce)
{
    Texture target = createColorTarget(Size, Size, 1);
    TextureView view = target.createView({});
    TrianglePipeline pipeline = createTrianglePipeline(1, 1);
    ASSERT_TRUE(pipeline.pipeline.isValid());
    BindGroupLayout bindGroupLayout = m_device.createBindGroupLayout(
            { .bindings = { { 0, 1, ResourceBindingType::UniformBuffer, VK_SHADER_STAGE_FRAGMENT_BIT } } });
    BindGroup bindGroup = m_device.createBindGroup({ .layout = bindGroupLayout });
    ASSERT_TRUE(bindGroup.isValid());
    // Destroys the layout while the pipeline lives on, so the pipeline can still be bound but its
    // layout no longer resolves.
    pipeline.layout = PipelineLayout();

    VelGpuCoreTest::GpuLogCapture log;
    RenderPassCommandRecorderOptions options;
    options.colorAttachments = { clearedAttachment(view) };
    CommandRecorder recorder = m_device.createCommandRecorder({});
    RenderPassCommandRecorder pass = recorder.beginRenderPass(options);
    ASSERT_TRUE(pass.isValid());
    pass.setPipeline(pipeline.pipeline);
    // Recorded with a destroyed layout, either would be a validation error.
    pass.setBindGroup(0, bindGroup);
    pass.pushConstant({ 0, sizeof(ViewColors), VK_SHADER_STAGE_FRAGMENT_BIT }, &RedAndGreen);
    // A second bind group after the push constants shows that another kind of command in between
    // does not bring the error back.
    pass.setBindGroup(0, bindGroup);
    pass.end();
    submitAndWait(recorder.finish());

    // One error for the pipeline, not one per command.
    EXPECT_EQ(log.count(spdlog::level::err,
                        "Nothing recorded for a bind group: the bound pipeline's layout no longer exists"), 1);
    // The first bind group has already reported the missing layout, so the push constants are
    // dropped in silence.
    EXPECT_FALSE(log.containsPrefix(spdlog::level::err, "Nothing recorded for push constants"));
}

} // namespace
} // namespace OkrelTest
