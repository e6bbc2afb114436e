// The capture recorder driven by a small algorithm that draws a different colour into each layer of
// its targets: what a capture delivers and when, several requests, requests it drops, the images
// kept between captures, destruction
// with captures waiting, a window's swapchain, and the capture format of each target format (the
// fault layer refuses blits where lavapipe never does).
#include "renderer_fixture.h"

#include <image_comparison.h>
#include <log_capture.h>
#include <vulkan_fault_layer.h>
#include <xcb_test_window.h>
#include <xvfb_display.h>

#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/algorithm/building_blocks/capture_recorder.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/swapchain_manager.h>
#include <Brisel/gui/render/swapchain_render_target.h>

#include <VelGpu/adapter.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/render_pass_command_recorder.h>

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::RenderTargetRef;
using Brisel::Render::BuildingBlocks::Algorithm::CaptureRecorder;
using VelGpu::Format;

// Red and blue are what the tests expect from layers 0 and 1. The clear colour has to match the
// clearValue set in submitCommandBuffers, since the corner checks compare against it.
const Rgba8 Red{ 255, 0, 0, 255 };
const Rgba8 Blue{ 0, 0, 255, 255 };
const Rgba8 Clear{ 255, 255, 0, 255 };

std::vector<uint32_t> loadShader(const std::string &name)
{
    // Opened at its end so that tellg() gives the size in bytes; the read position then has to go
    // back to the start before the words are read.
    std::ifstream file(std::string(OKREL_CAPTURE_SHADER_DIR) + "/" + name + ".spv", std::ios::binary | std::ios::ate);
    std::vector<uint32_t> words(static_cast<size_t>(file.tellg()) / sizeof(uint32_t));
    file.seekg(0);
    file.read(reinterpret_cast<char *>(words.data()), static_cast<std::streamsize>(words.size() * sizeof(uint32_t)));
    return words;
}

// Clears each target and draws a triangle over its centre in one multiview pass, a colour per
// layer; records the requested captures after the passes. Swapchain images end ready to present,
// offscreen images as colour attachments.
class CaptureAlgorithm : public Brisel::RenderAlgorithm
{
public:
    explicit CaptureAlgorithm(std::vector<RenderTargetRef> targets) { renderTargets.set(std::move(targets)); }

    Brisel::RenderTarget *renderTarget(uint32_t index) override
    {
        // The renderer pointer is unset until the algorithm is installed, and a lookup before that
        // yields null instead of a crash.
        return renderer ? renderer->renderTarget(index) : nullptr;
    }

    // Builds a separate pipeline for each target, because the colour format and the view count are
    // fixed when a pipeline is created and targets may differ in both.
    void onRenderTargetAdded(Brisel::RenderTarget *target) override
    {
        VelGpu::Device *device = renderer->device();
        Pipeline &pipeline = m_pipelines[target];
        pipeline.vertex = device->createShaderModule(loadShader("triangle.vert"));
        pipeline.fragment = device->createShaderModule(loadShader("layer_colors.frag"));
        pipeline.layout = device->createPipelineLayout({});
        VelGpu::GraphicsPipelineOptions options;
        options.shaderStages = { { .shaderModule = pipeline.vertex, .stage = 0x1 },
                                 { .shaderModule = pipeline.fragment, .stage = 0x10 } };
        options.layout = pipeline.layout;
        options.renderTargets = { { .format = target->colorFormat() } };
        // Has to equal the viewCount given to beginRenderPass, which also comes from the target's
        // layers; with two layers, one draw call then fills both.
        options.viewCount = target->layers;
        pipeline.pipeline = device->createGraphicsPipeline(options);
    }

    void onRenderTargetRemoved(Brisel::RenderTarget *target) override { m_pipelines.erase(target); }

    void releaseResources() override
    {
        m_pipelines.clear();
        // The array has a fixed size, so the slots are emptied in place and can be filled again by
        // a later submission.
        for (VelGpu::CommandBuffer &commandBuffer : m_commandBuffers)
            commandBuffer = {};
    }

    bool canRender(uint32_t) override { return true; }
    void updateFrameData(uint32_t) override { }
    void onCommandBuffersSubmitted(uint32_t) override { }

    VelGpu::Handle<VelGpu::GpuSemaphore_t>
    submitCommandBuffers(uint32_t frameIndex, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                         VelGpu::Handle<VelGpu::Fence_t> fence) override
    {
        // Runs before anything is recorded for this slot, so it hands over what the slot's
        // previous turn captured. As submittedFrames is raised only at the end, a capture recorded
        // in frame 0 is delivered with a count of 2.
        capture.deliverCaptures(frameIndex);
        VelGpu::CommandRecorder recorder =
                renderer->device()->createCommandRecorder({ .queue = renderer->queue()->handle() });
        for (uint32_t i = 0; i < renderTargets.get().size(); ++i) {
            Brisel::RenderTarget *target = renderTarget(i);
            VelGpu::ColorAttachment attachment;
            attachment.view = target->imageView(target->currentImageIndex);
            attachment.clearValue = { { 1.0f, 1.0f, 0.0f, 1.0f } };
            if (target->kind == Brisel::RenderTarget::SwapchainKind)
                attachment.finalLayout = VelGpu::TextureLayout::PresentSrc;
            VelGpu::RenderPassCommandRecorder pass =
                    recorder.beginRenderPass({ .colorAttachments = { attachment }, .viewCount = target->layers });
            pass.setPipeline(m_pipelines.at(target).pipeline);
            const VelGpu::Extent2D extent = target->extent;
            pass.setViewport({ .width = float(extent.width), .height = float(extent.height) });
            pass.setScissor({ .width = extent.width, .height = extent.height });
            pass.draw({ .vertexCount = 3 });
            pass.end();
        }
        // Recorded into the same command buffer once all passes have ended, so the captures copy
        // the finished images of this very frame.
        if (capture.hasRequests())
            capture.recordCaptures(&recorder, frameIndex);
        // Storing the new buffer drops the one from this slot's previous turn. It is held until
        // then because a command buffer must outlive its execution on the GPU.
        m_commandBuffers[frameIndex] = recorder.finish();
        const auto signal = renderFinishedSemaphores[frameIndex].handle();
        renderer->queue()->submit({ .commandBuffers = { m_commandBuffers[frameIndex].handle() },
                                    .waitSemaphores = waits,
                                    .signalSemaphores = { signal },
                                    .signalFence = fence });
        ++submittedFrames;
        return signal;
    }

    CaptureRecorder capture{ this };
    int submittedFrames = 0;

private:
    // The modules and the layout are stored beside the pipeline made from them, so erasing a
    // target's map entry releases all four together.
    struct Pipeline {
        VelGpu::ShaderModule vertex;
        VelGpu::ShaderModule fragment;
        VelGpu::PipelineLayout layout;
        VelGpu::GraphicsPipeline pipeline;
    };
    std::map<Brisel::RenderTarget *, Pipeline> m_pipelines;
    std::array<VelGpu::CommandBuffer, FramesInFlight> m_commandBuffers;
};

// What one callback was given, with its pixels copied out, tightly packed.
struct Delivery {
    std::string name;
    int frame = 0; // frames submitted before the callback ran
    // The width of a single layer, not of the image below: a two-layer target 40 pixels wide
    // reports 40 here while image is 80 wide.
    uint32_t width = 0;
    uint32_t height = 0;
    Format format = Format::UNDEFINED;
    VelGpu::SubresourceLayout layout;
    Image image;
};

class CaptureRecorderTest : public RendererTest
{
protected:
    // Vulkan layers are chosen when the instance is created, so the fault layer is enabled for the
    // whole fixture, including tests that script no fault.
    GpuTestInstanceOptions instanceOptions() const override
    {
        GpuTestInstanceOptions options = RendererTest::instanceOptions();
        options.faultLayer = true;
        return options;
    }

    // Hands ownership to the renderer and returns a raw pointer, which is good only until another
    // algorithm is installed and this one destroyed. The watcher stays in m_watcher so that a test
    // can resize the target later. It doesn't touch m_layers, which request() relies on.
    CaptureAlgorithm *installOffscreen(uint32_t width, uint32_t height, uint32_t layers,
                                       uint32_t flags = RenderTargetRef::TransferSource)
    {
        m_watcher = std::make_shared<TestExtentWatcher>(width, height);
        auto algorithm = std::make_unique<CaptureAlgorithm>(std::vector{ RenderTargetRef{
                .kind = RenderTargetRef::Offscreen, .extentWatcher = m_watcher, .layers = layers, .flags = flags } });
        CaptureAlgorithm *raw = algorithm.get();
        m_renderer->setRenderAlgorithm(std::move(algorithm));
        return raw;
    }

    // A request whose callback copies what it is given into deliveries.
    CaptureRecorder::CaptureRequest request(CaptureAlgorithm *algorithm, std::string name, uint32_t index = 0)
    {
        // The name is copied into the callback, but the fixture and the algorithm are held by
        // pointer, so both must still exist when the capture is delivered.
        return { index, [this, algorithm, name](const uint8_t *data, uint32_t width, uint32_t height, Format format,
                                                const VelGpu::SubresourceLayout &layout) {
                    Delivery delivery{ name, algorithm->submittedFrames, width, height, format, layout, {} };
                    // A row holds every layer of the target.
                    const uint32_t rowPixels = m_layers * width;
                    // Sized for the layers side by side without padding: two layers of 40 by 24
                    // give 80 by 24 pixels.
                    delivery.image = { rowPixels, height, std::vector<Rgba8>(size_t(rowPixels) * height) };
                    // Copied row by row because rowPitch may be larger than the pixels in a row.
                    // For two layers of 40 pixels, 320 bytes are taken from each row and any
                    // padding is skipped.
                    for (uint32_t y = 0; y < height; ++y)
                        std::memcpy(&delivery.image.pixels[size_t(y) * rowPixels], data + y * layout.rowPitch,
                                    rowPixels * sizeof(Rgba8));
                    deliveries.push_back(std::move(delivery));
                } };
    }

    void startEngine() { m_engine->running.set(true); } // runs the first frame at once

    std::shared_ptr<TestExtentWatcher> m_watcher;
    // Must equal the layer count of the installed target whenever request() is used. If it is
    // larger, the callback copies beyond the end of each row's pixels; if smaller, the layers on
    // the right are lost.
    uint32_t m_layers = 2;
    std::vector<Delivery> deliveries;
};

// Follows a single request through the two frame slots: it is recorded in slot 0, must stay
// pending while slot 1 runs, and arrives when slot 0 comes round again.
TEST_F(CaptureRecorderTest, DeliversAllLayersSideBySideAtTheNextTurnOfItsFrameSlot)
{
    CaptureAlgorithm *algorithm = installOffscreen(40, 24, 2);
    algorithm->capture.requestCapture(request(algorithm, "stereo"));
    EXPECT_TRUE(algorithm->capture.hasRequests());
    startEngine(); // frame 0, slot 0: recorded
    EXPECT_FALSE(algorithm->capture.hasRequests());
    runFrame(); // frame 1, slot 1
    EXPECT_TRUE(deliveries.empty()) << "delivered before its frame slot came round";
    runFrame(); // frame 2, slot 0
    ASSERT_EQ(deliveries.size(), 1u);
    const Delivery &delivery = deliveries.front();
    EXPECT_EQ(delivery.frame, 2) << "delivered at the start of the frame, before it was recorded";
    EXPECT_EQ(delivery.format, Format::R8G8B8A8_UNORM);
    EXPECT_EQ(delivery.width, 40u);
    EXPECT_EQ(delivery.height, 24u);
    EXPECT_GE(delivery.layout.rowPitch, 2u * 40u * 4u);
    // The last row needn't be padded to the full pitch, hence 23 whole pitches plus 320 bytes.
    // With a tight pitch of 320 that makes 7680 bytes.
    EXPECT_GE(delivery.layout.size, delivery.layout.rowPitch * 23 + 2 * 40 * 4);
    // Layer 0 (red) on the left, layer 1 (blue) on the right, the clear colour in the corners.
    EXPECT_EQ(pixelAt(delivery.image.pixels, 80, 20, 12), Red);
    // Layer 1 starts at x = 40, so its centre is at 40 + 20 = 60.
    EXPECT_EQ(pixelAt(delivery.image.pixels, 80, 60, 12), Blue);
    EXPECT_EQ(pixelAt(delivery.image.pixels, 80, 0, 0), Clear);
    EXPECT_EQ(pixelAt(delivery.image.pixels, 80, 79, 23), Clear);
    EXPECT_TRUE(matchesExpectedImage(delivery.image,
                                     "Brisel/gui/render/algorithm/building_blocks/expected/two_layer_capture.png"));
    EXPECT_TRUE(algorithm->capture.captures.empty());

    // Frames 3 and 4, which bring slot 0 round once more; a capture left in the list would be
    // delivered a second time here.
    runFrame();
    runFrame();
    EXPECT_EQ(deliveries.size(), 1u) << "delivered twice";
}

// Two requests share slot 0 and a third, made after frame 0, falls into slot 1. The order list
// pairs each name with the submitted-frame count, so it checks both the sequence and the frame of
// delivery.
TEST_F(CaptureRecorderTest, RequestsAreDeliveredInRequestOrderEachInItsOwnFrameSlot)
{
    CaptureAlgorithm *algorithm = installOffscreen(16, 8, 2);
    algorithm->capture.requestCapture(request(algorithm, "first"));
    algorithm->capture.requestCapture(request(algorithm, "second"));
    startEngine(); // frame 0 records both
    EXPECT_EQ(algorithm->capture.captures.size(), 2u);
    algorithm->capture.requestCapture(request(algorithm, "third"));
    runFrame(); // frame 1 records the third
    runFrame(); // frame 2 delivers the first two
    runFrame(); // frame 3 delivers the third
    std::vector<std::pair<std::string, int>> order;
    for (const Delivery &delivery : deliveries) {
        order.emplace_back(delivery.name, delivery.frame);
        // Each row is 2 * 16 = 32 pixels, which puts the layer centres at x = 8 and x = 24.
        EXPECT_EQ(pixelAt(delivery.image.pixels, 32, 8, 4), Red) << delivery.name;
        EXPECT_EQ(pixelAt(delivery.image.pixels, 32, 24, 4), Blue) << delivery.name;
    }
    EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{ { "first", 2 }, { "second", 2 }, { "third", 3 } }));
}

TEST_F(CaptureRecorderTest, ARequestItCannotServeIsDroppedWithItsMessageAndNeverCallsBack)
{
    struct Case {
        std::string name;
        uint32_t flags;
        uint32_t index;
        // The format's number as decimal text, the form in which ScriptedFault is given it; empty
        // when the case scripts no fault.
        std::optional<std::string> refusedBlitFormat;
        spdlog::level::level_enum level;
        std::string message;
    };
    const std::vector<Case> cases = {
        { "an index that names no target", RenderTargetRef::TransferSource, 3, std::nullopt, spdlog::level::warn,
          "Capture request dropped: the algorithm has no render target at list index 3" },
        { "a target not readable by transfer", 0, 0, std::nullopt, spdlog::level::warn,
          "Capture request dropped: render target 0 was not made with the transfer-source flag" },
        { "a target format the adapter cannot blit", RenderTargetRef::TransferSource, 0,
          std::to_string(static_cast<uint32_t>(Format::R8G8B8A8_UNORM)), spdlog::level::err,
          "Couldn't find a suitable format to blit color attachment to" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deliveries.clear();
        CaptureAlgorithm *algorithm = installOffscreen(16, 8, 2, c.flags);
        // Declared inside the loop, so a scripted fault ends with its case and doesn't reach the
        // next one.
        std::optional<ScriptedFault> fault;
        if (c.refusedBlitFormat)
            fault.emplace("OKREL_FAULT_NO_BLIT_FORMAT", *c.refusedBlitFormat);
        LogCapture log;
        algorithm->capture.requestCapture(request(algorithm, c.name, c.index));
        // A request it can serve, queued after the dropped one, still is.
        const bool servable = !c.refusedBlitFormat && c.flags != 0;
        // Only the bad-index case qualifies. In the other two, target 0 itself can't be captured,
        // so a second request would be dropped as well and upset the expected single log line.
        if (servable)
            algorithm->capture.requestCapture(request(algorithm, "served"));
        startEngine();
        // Four frames in all give both slots two turns, so a capture recorded in frame 0 has had
        // its delivery in frame 2 by the time the results are checked.
        for (int frame = 1; frame < 4; ++frame)
            runFrame();
        // Stopped so that startEngine() in the next case switches the engine on again and thereby
        // runs a first frame.
        m_engine->running.set(false);

        EXPECT_FALSE(algorithm->capture.hasRequests());
        EXPECT_TRUE(algorithm->capture.captures.empty());
        const std::vector<LogCapture::Line> lines = log.lines();
        // Fatal, because the checks below index lines[0].
        ASSERT_EQ(lines.size(), 1u) << log.text();
        EXPECT_EQ(lines[0].level, c.level);
        EXPECT_EQ(lines[0].text, c.message);
        EXPECT_THAT(lines[0].file, testing::EndsWith("capture_recorder.cpp"));
        EXPECT_EQ(lines[0].function, std::string("recordCaptures"));
        std::vector<std::string> names;
        for (const Delivery &delivery : deliveries)
            names.push_back(delivery.name);
        EXPECT_EQ(names, servable ? std::vector<std::string>{ "served" } : std::vector<std::string>{});
    }
}

// Runs only frame 0, so the capture is recorded but slot 0 never gets the second turn that would
// deliver it.
TEST_F(CaptureRecorderTest, CapturesStillWaitingWhenTheRecorderGoesAreFreedWithoutACallback)
{
    CaptureAlgorithm *algorithm = installOffscreen(16, 8, 2);
    algorithm->capture.requestCapture(request(algorithm, "never"));
    startEngine();
    ASSERT_EQ(algorithm->capture.captures.size(), 1u);
    // The offscreen target is in the capture format already: it is copied without a blit image.
    EXPECT_FALSE(algorithm->capture.captures.front().blitTexture.isValid());
    // Only the handle is kept, not the texture, so that exists() can still be asked about it after
    // the recorder is gone.
    const auto host = algorithm->capture.captures.front().hostTexture.handle();
    EXPECT_TRUE(exists(host));

    m_engine->running.set(false);
    // The renderer hands back the algorithm it held, and reset() destroys it on the spot together
    // with its capture member. The algorithm pointer dangles from here on.
    m_renderer->setRenderAlgorithm(nullptr).reset();
    EXPECT_TRUE(deliveries.empty());
    EXPECT_FALSE(exists(host));
}

// Tracks one host image by its handle: waiting in captures, moved to keptImages on delivery, taken
// out again for the next capture of equal size, and freed once the size no longer fits.
TEST_F(CaptureRecorderTest, AHostImageServesTheNextCaptureOfItsSizeAndIsFreedWhenTheSizeChanges)
{
    CaptureAlgorithm *algorithm = installOffscreen(16, 8, 2);
    algorithm->capture.requestCapture(request(algorithm, "first"));
    startEngine();
    ASSERT_EQ(algorithm->capture.captures.size(), 1u);
    const auto host = algorithm->capture.captures.front().hostTexture.handle();
    runFrame();
    runFrame();
    ASSERT_EQ(deliveries.size(), 1u);
    ASSERT_EQ(algorithm->capture.keptImages.size(), 1u);
    // Delivery in frame 2 moved the image here instead of freeing it; the equal handle shows that
    // it is the same one.
    EXPECT_EQ(algorithm->capture.keptImages.front().hostTexture.handle(), host);

    // Scribbled over, the kept image must be written anew by the next capture, not handed back as it was.
    VelGpu::Texture &kept = algorithm->capture.keptImages.front().hostTexture;
    auto *bytes = static_cast<uint8_t *>(kept.map());
    ASSERT_NE(bytes, nullptr);
    const VelGpu::SubresourceLayout layout = kept.getSubresourceLayout();
    // The mapping starts at the image's memory, so the subresource offset has to be added before
    // the pixels are overwritten.
    std::memset(bytes + layout.offset, 0, layout.size);
    // The reference isn't used after this point: the next recorded capture takes the image out of
    // keptImages.
    kept.unmap();
    algorithm->capture.requestCapture(request(algorithm, "second"));
    runFrame();
    ASSERT_EQ(algorithm->capture.captures.size(), 1u);
    EXPECT_EQ(algorithm->capture.captures.front().hostTexture.handle(), host);
    // A kept image is moved into the new capture, not shared with it, so it can't be given to two
    // captures at once.
    EXPECT_TRUE(algorithm->capture.keptImages.empty());
    runFrame();
    runFrame();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(pixelAt(deliveries[1].image.pixels, 32, 8, 4), Red);
    EXPECT_EQ(pixelAt(deliveries[1].image.pixels, 32, 24, 4), Blue);
    EXPECT_EQ(pixelAt(deliveries[1].image.pixels, 32, 0, 0), Clear);

    // Changing the watcher is enough to resize the target: the next frame records at 20 pixels per
    // layer, so the kept image of 16 no longer fits.
    m_watcher->w = 20;
    algorithm->capture.requestCapture(request(algorithm, "resized"));
    runFrame();
    ASSERT_EQ(algorithm->capture.captures.size(), 1u);
    const auto resizedHost = algorithm->capture.captures.front().hostTexture.handle();
    EXPECT_NE(resizedHost, host);
    EXPECT_FALSE(exists(host)) << "an image of the old size is kept";
    runFrame();
    runFrame();
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[2].width, 20u);
    // The rows are now 2 * 20 = 40 pixels, with the layer centres at x = 10 and x = 30.
    EXPECT_EQ(pixelAt(deliveries[2].image.pixels, 40, 10, 4), Red);
    EXPECT_EQ(pixelAt(deliveries[2].image.pixels, 40, 30, 4), Blue);

    // The recorder's images go with it.
    EXPECT_TRUE(exists(resizedHost));
    m_engine->running.set(false);
    m_renderer->setRenderAlgorithm(nullptr).reset();
    // This image was delivered in frame 8 and sits in keptImages, so the check covers kept images,
    // where the test before this one covers captures still waiting.
    EXPECT_FALSE(exists(resizedHost));
}

// Calls deliverCaptures() directly instead of through a frame, so that the exception reaches the
// test without passing through the engine.
TEST_F(CaptureRecorderTest, AThrowingCallbackPropagatesAndItsCaptureIsFreedNotRetried)
{
    CaptureAlgorithm *algorithm = installOffscreen(16, 8, 1);
    int calls = 0;
    algorithm->capture.requestCapture(
            { 0, [&calls](const uint8_t *, uint32_t, uint32_t, Format, const VelGpu::SubresourceLayout &) {
                 ++calls;
                 throw std::runtime_error("clipboard unavailable");
             } });
    startEngine();
    m_engine->running.set(false);
    ASSERT_EQ(algorithm->capture.captures.size(), 1u);
    const auto host = algorithm->capture.captures.front().hostTexture.handle();
    // No frame turn waits for slot 0 here, so the test itself must make sure that the copy
    // recorded in frame 0 has finished before its pixels are read.
    m_renderer->device()->waitUntilIdle();

    EXPECT_THROW(algorithm->capture.deliverCaptures(0), std::runtime_error);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(algorithm->capture.captures.empty());
    // Unlike a capture that is delivered normally, its host image isn't put aside for reuse.
    EXPECT_FALSE(exists(host));
    // A second turn of the same slot finds nothing left, so the count stays at 1.
    algorithm->capture.deliverCaptures(0);
    EXPECT_EQ(calls, 1);
}

// The capture format of every kind of target format, including one the adapter is made to refuse as
// a blit source and one it is made to refuse as the capture format.
TEST_F(CaptureRecorderTest, CaptureFormatFollowsTheTargetFormatAndTheAdaptersBlitSupport)
{
    // A case names the target's format, the one format the adapter is made to refuse, if any, and
    // the expected result, where UNDEFINED means that the target can't be captured.
    struct Case {
        Format target;
        std::optional<Format> refused;
        Format capture;
    };
    // UNORM targets map to RGBA8 UNORM and SNORM targets to RGBA8 SNORM, while the float and sRGB
    // ones have no capture format even when nothing is refused. The last case refuses the UNORM
    // format for an SNORM target and still expects a result, which shows that only the formats
    // involved matter.
    const std::vector<Case> cases = {
        { Format::R8G8B8A8_UNORM, std::nullopt, Format::R8G8B8A8_UNORM },
        { Format::B8G8R8A8_UNORM, std::nullopt, Format::R8G8B8A8_UNORM },
        { Format::A2B10G10R10_UNORM_PACK32, std::nullopt, Format::R8G8B8A8_UNORM },
        { Format::R8G8B8A8_SNORM, std::nullopt, Format::R8G8B8A8_SNORM },
        { Format::B8G8R8A8_SNORM, std::nullopt, Format::R8G8B8A8_SNORM },
        { Format::R16G16B16A16_SFLOAT, std::nullopt, Format::UNDEFINED },
        { Format::B8G8R8A8_SRGB, std::nullopt, Format::UNDEFINED },
        { Format::B8G8R8A8_UNORM, Format::B8G8R8A8_UNORM, Format::UNDEFINED },
        { Format::B8G8R8A8_UNORM, Format::R8G8B8A8_UNORM, Format::UNDEFINED },
        { Format::B8G8R8A8_SNORM, Format::R8G8B8A8_UNORM, Format::R8G8B8A8_SNORM },
    };
    const VelGpu::Adapter &adapter = *m_renderer->device()->adapter();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << static_cast<uint32_t>(c.target) << ", refused "
                                        << (c.refused ? static_cast<int>(*c.refused) : -1));
        std::optional<ScriptedFault> fault;
        if (c.refused)
            fault.emplace("OKREL_FAULT_NO_BLIT_FORMAT", std::to_string(static_cast<uint32_t>(*c.refused)));
        // Needs only the adapter and a format, so no algorithm is installed and no frame is run.
        EXPECT_EQ(CaptureRecorder::captureFormat(adapter, c.target), c.capture);
    }
}

// The swapchain of a window on a private Xvfb server: its image is captured from and returned to
// the presentation layout.
class SwapchainCaptureTest : public CaptureRecorderTest
{
protected:
    // Starts from the window's options instead of the parent fixture's, so the fault layer has to
    // be switched on again here.
    GpuTestInstanceOptions instanceOptions() const override
    {
        GpuTestInstanceOptions options = XcbTestWindow::instanceOptions();
        options.faultLayer = true;
        return options;
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_display.isRunning());
        CaptureRecorderTest::SetUp();
        // A fatal failure in the parent's SetUp only returns from that function, so it is checked
        // here before m_gpu is used.
        if (HasFatalFailure())
            return;
        m_window = std::make_unique<XcbTestWindow>(m_gpu->instance(), 48, 32);
        m_surface = adoptSurface(m_window->vkSurface());
    }

    void TearDown() override
    {
        m_engine.reset(); // the swapchain goes before its surface
        m_surface = {};
        m_window.reset();
        // Comes last because Vulkan requires a surface to be destroyed before the instance it was
        // created from.
        CaptureRecorderTest::TearDown();
    }

    // Declared ahead of the window and the surface, so the server is started before SetUp runs
    // and, as members are destroyed in reverse order, is stopped after both of them.
    XvfbDisplay m_display{ 320, 240 };
    std::unique_ptr<XcbTestWindow> m_window;
    VelGpu::Surface m_surface;
};

TEST_F(SwapchainCaptureTest, AWindowsImageIsCapturedAndTheWindowStillPresents)
{
    // The window has one layer. Left at the default of 2, the callback would copy 96 pixels from
    // rows that hold 48.
    m_layers = 1;
    m_watcher = std::make_shared<TestExtentWatcher>(48, 32);
    auto owned = std::make_unique<CaptureAlgorithm>(std::vector{ RenderTargetRef{ .kind = RenderTargetRef::Swapchain,
                                                                                  .surface = m_surface.handle(),
                                                                                  .extentWatcher = m_watcher,
                                                                                  .layers = 1,
                                                                                  .flags = RenderTargetRef::TransferSource } });
    CaptureAlgorithm *algorithm = owned.get();
    m_renderer->setRenderAlgorithm(std::move(owned));
    Brisel::SwapchainRenderTarget *target = m_renderer->swapchainManager()->findBySurface(m_surface.handle());
    ASSERT_NE(target, nullptr);

    algorithm->capture.requestCapture(request(algorithm, "window"));
    startEngine();
    // Frames 1 and 2; the second is slot 0's next turn and delivers the capture recorded in frame
    // 0.
    for (int frame = 1; frame < 3; ++frame)
        runFrame();
    ASSERT_EQ(deliveries.size(), 1u);
    const Delivery &delivery = deliveries.front();
    // Whatever the swapchain's format, the capture is RGBA.
    EXPECT_EQ(delivery.format, Format::R8G8B8A8_UNORM);
    EXPECT_EQ(delivery.width, 48u);
    EXPECT_EQ(delivery.height, 32u);
    EXPECT_EQ(pixelAt(delivery.image.pixels, 48, 24, 16), Red);
    EXPECT_EQ(pixelAt(delivery.image.pixels, 48, 0, 0), Clear);

    // Taken after the capture, so the three further frames show that the swapchain images can
    // still be rendered to and presented once one of them has been copied from.
    const int presentedBefore = m_aspect->renderedFrames;
    for (int frame = 0; frame < 3; ++frame)
        runFrame();
    EXPECT_EQ(m_aspect->renderedFrames, presentedBefore + 3);
    EXPECT_TRUE(target->lastPresentSucceeded());
}

} // namespace
} // namespace OkrelTest
