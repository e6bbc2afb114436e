// The ImGui overlay's renderer on a lavapipe renderer, driven as an algorithm drives it: set up for a
// target, then each frame preRender, render inside a pass over a cleared image standing in for the
// composed one, postRender. Whole read-back images are compared with expected ones.
#include "renderer_fixture.h"
#include "test_render_target.h"

#include <image_comparison.h>

#include <Brisel/gui/builtin_resources.h>
#include <Brisel/gui/render/algorithm/imgui_overlay.h>
#include <Brisel/gui/render/algorithm/imgui_overlay_renderer.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpuUtils/resource_deleter.h>
#include <VelGui/input_events.h>

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace OkrelTest {
namespace {

using Brisel::ImGui::Overlay;
using Brisel::ImGui::OverlayRenderer;
using VelGpu::Format;

// drawFrame divides these bytes by 255 for the clear value, and an 8-bit UNORM target stores them
// back unchanged: 64 / 255 = 0.251 is read as 64 again. Untouched pixels can therefore be compared
// exactly.
const Rgba8 Composed{ 64, 128, 64, 255 }; // the clear colour standing in for the composed image
const Rgba8 WindowBackground{ 15, 23, 42, 255 };
const ImageTolerance Tolerance{ .channel = 2, .differingPixels = 0 };

// A fixed window like the program's statistics window, with one line of text.
void statisticsWindow(const std::string &text)
{
    // Position and size give the rectangle that expectWindowOverComposedImage checks: 8 + 112 =
    // 120 and 8 + 40 = 48. Change them together. NoSavedSettings keeps an ini file from moving the
    // window.
    ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f));
    ImGui::SetNextWindowSize(ImVec2(112.0f, 40.0f));
    ImGui::Begin("Statistics", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(text.c_str());
    ImGui::End();
}

// The window's brightest channel is 42 and the composed image has only 64 in red and blue, so
// neither passes. An edge pixel needs about half coverage: halfway between window and text, red is
// (15 + 226) / 2 = 120.5, right at the limit.
bool isTextPixel(const Rgba8 &pixel)
{
    // Text is light (226, 232, 240) over the dark window; its edges blend towards the window.
    return pixel[0] > 120 && pixel[1] > 120 && pixel[2] > 120;
}

class ImGuiOverlayRendererTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // Installing an algorithm gives the thread its resource deleter, as in the program.
        install(std::make_unique<TestRenderAlgorithm>());
    }

    // The renderer goes before the overlay and the target it points to, and all of them before the
    // base TearDown. Without these resets the members would live until the fixture's destructor,
    // after the base has already torn down.
    void TearDown() override
    {
        m_overlayRenderer.reset();
        m_overlay.reset();
        m_targets.clear();
        RendererTest::TearDown();
    }

    // The fixture keeps ownership and the caller gets a plain pointer, valid until TearDown. Since
    // the vector holds unique_ptrs, a second target may make it grow without moving the first.
    TestRenderTarget *makeTarget(uint32_t width, uint32_t height, Format depth = Format::D32_SFLOAT)
    {
        auto target = std::make_unique<TestRenderTarget>(m_renderer->device(), Format::R8G8B8A8_UNORM, depth);
        target->create(width, height, 1.0f, 1, 0);
        m_targets.push_back(std::move(target));
        return m_targets.back().get();
    }

    // The callback keeps the pointer and reads the string anew whenever the UI runs, so a test can
    // change the text between frames. The string must outlive the last frame drawn with this
    // overlay.
    void makeOverlay(const std::string *text)
    {
        m_overlay = std::make_unique<Overlay>([text](ImGuiContext *) { statisticsWindow(*text); });
    }

    // Follows the order an algorithm uses: create, initialize with the sample count, then set up
    // for the target. The fixture owns the result, and a second call destroys the renderer made
    // before, which invalidates pointers to it.
    OverlayRenderer *makeRenderer(TestRenderTarget *target, uint32_t samples)
    {
        std::unique_ptr<Brisel::AbstractOverlayRenderer> made = m_overlay->createRenderer(m_renderer);
        // The cast is unchecked: it relies on Overlay::createRenderer making an OverlayRenderer.
        // Tests need the derived type for the pipeline, font texture and frame buffer accessors.
        m_overlayRenderer.reset(static_cast<OverlayRenderer *>(made.release()));
        m_overlayRenderer->initialize(samples);
        m_overlayRenderer->setupForRenderTarget(target);
        return m_overlayRenderer.get();
    }

    // One frame of the renderer over a freshly cleared image of the target; waits for it and reads
    // the target back.
    Image drawFrame(OverlayRenderer &renderer, TestRenderTarget &target, uint32_t frameIndex)
    {
        VelGpu::Device &device = *m_renderer->device();
        // Sample count and formats come from the renderer and its target, so the attachments below
        // match what the renderer's pipeline was set up for. A mismatch would make the pipeline
        // incompatible with the pass.
        const uint32_t samples = renderer.samples;
        const uint32_t width = target.extent.width;
        const uint32_t height = target.extent.height;
        using Usage = VelGpu::TextureUsageFlagBits;
        VelGpu::Texture depth = device.createTexture({ .format = target.depthFormat(),
                                                       .extent = { width, height, 1 },
                                                       .samples = samples,
                                                       .usage = Usage::DepthStencilAttachmentBit });
        VelGpu::TextureView depthView = depth.createView({});
        VelGpu::Texture multisampled;
        VelGpu::TextureView multisampledView;
        VelGpu::ColorAttachment color;
        color.clearValue = { { Composed[0] / 255.0f, Composed[1] / 255.0f, Composed[2] / 255.0f, 1.0f } };
        // The read-back at the end copies from the target's image, so the pass must leave it in a
        // transfer source layout.
        color.finalLayout = VelGpu::TextureLayout::TransferSrcOptimal;
        // With 4 samples the pass draws into a temporary image and resolves it into the target;
        // with 1 it draws into the target directly. Either way the result to read back is the
        // target's image 0.
        if (samples > 1) {
            multisampled = device.createTexture({ .format = target.colorFormat(),
                                                  .extent = { width, height, 1 },
                                                  .samples = samples,
                                                  // the pass leaves it in the read-back layout too
                                                  .usage = Usage::ColorAttachmentBit | Usage::TransferSrcBit });
            multisampledView = multisampled.createView({});
            color.view = multisampledView.handle();
            color.resolveView = target.imageView(0);
        } else {
            color.view = target.imageView(0);
        }
        VelGpu::CommandRecorder recorder = device.createCommandRecorder({ .queue = m_renderer->queue()->handle() });
        // preRender gets the command recorder while no pass is open, render gets the pass itself,
        // and postRender follows pass.end(). Vulkan forbids copies inside a render pass, so work
        // of that kind fits only in the outer two calls.
        renderer.preRender(&recorder, frameIndex);
        VelGpu::DepthStencilAttachment depthAttachment;
        depthAttachment.view = depthView.handle();
        VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(
                { .colorAttachments = { color }, .depthStencilAttachment = depthAttachment, .samples = samples });
        renderer.render(&pass, frameIndex);
        pass.end();
        renderer.postRender(&recorder, frameIndex);
        VelGpu::CommandBuffer commands = recorder.finish();
        VelGpu::Fence fence = device.createFence({ .label = "overlay frame" });
        m_renderer->queue()->submit({ .commandBuffers = { commands.handle() }, .signalFence = fence });
        // The wait must come before the return: the depth image, the multisampled image and the
        // command buffer are locals and would otherwise be destroyed while the GPU still uses
        // them. It also makes the target's contents complete for the read-back.
        fence.wait();
        return { width, height, readRendererLayer(target.image(0), 0, width, height) };
    }

    static size_t count(const Image &image, const std::function<bool(const Rgba8 &)> &predicate)
    {
        return size_t(std::count_if(image.pixels.begin(), image.pixels.end(), predicate));
    }

    // The window covers (8, 8)-(120, 48); the rest of the image must stay the composed one.
    static void expectWindowOverComposedImage(const Image &image)
    {
        // Pixels are stored row by row: in an image 160 wide, (100, 40) is element 40 * 160 + 100
        // = 6500. The image must be larger than 120 by 48 for the fixed points here to make sense.
        auto at = [&](uint32_t x, uint32_t y) { return image.pixels[size_t(y) * image.width + x]; };
        EXPECT_EQ(at(4, 4), Composed);
        EXPECT_EQ(at(image.width - 1, image.height - 1), Composed);
        // The comparison is exact, so the window has to be opaque. At 90 % opacity green would be
        // 23 * 0.9 + 128 * 0.1 = 33.5 instead of 23.
        EXPECT_EQ(at(100, 40), WindowBackground); // inside, below the text
        size_t text = 0;
        size_t outsideChanged = 0;
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                // The window's far edges are exclusive here, while the fringe below includes them.
                // A pixel at x = 120 is thus neither searched for text nor reported as a change
                // outside.
                const bool inside = x >= 8 && x < 120 && y >= 8 && y < 48;
                if (inside && isTextPixel(at(x, y)))
                    ++text;
                // Anti-aliased edges may reach one pixel beyond the window.
                const bool fringe = x >= 7 && x <= 120 && y >= 7 && y <= 48;
                if (!fringe && at(x, y) != Composed)
                    ++outsideChanged;
            }
        }
        EXPECT_GT(text, 20u);
        EXPECT_EQ(outsideChanged, 0u);
    }

    // Declared in this order so that implicit destruction, which runs backwards, matches TearDown:
    // renderer, overlay, targets.
    std::vector<std::unique_ptr<TestRenderTarget>> m_targets;
    std::unique_ptr<Overlay> m_overlay;
    std::unique_ptr<OverlayRenderer> m_overlayRenderer;
};

// The parameter is the sample count. WithParamInterface is mixed in because the base fixture
// already derives from a test class, and only this suite needs parameters.
class ImGuiOverlaySamplesTest : public ImGuiOverlayRendererTest, public testing::WithParamInterface<uint32_t>
{
};

TEST_P(ImGuiOverlaySamplesTest, WindowIsDrawnOverTheComposedImage)
{
    const std::string text = "60.0 fps";
    makeOverlay(&text);
    TestRenderTarget *target = makeTarget(160, 96);
    OverlayRenderer *renderer = makeRenderer(target, GetParam());
    // The first frame lays the window out; the second draws it where it settled. Two equal engine
    // stamps in a row must not give ImGui a time step of 0.
    drawFrame(*renderer, *target, 0);
    const Image image = drawFrame(*renderer, *target, 1);
    EXPECT_TRUE(renderer->drawn);
    // GetIO reads whichever context is current, which is global ImGui state, so the overlay's own
    // context is selected before its time step is checked.
    ImGui::SetCurrentContext(m_overlay->context);
    EXPECT_GE(ImGui::GetIO().DeltaTime, 0.001f);
    EXPECT_LE(ImGui::GetIO().DeltaTime, 1.0f);
    expectWindowOverComposedImage(image);
    // Each sample count has its own expected image, since edges may differ: for 4 the name ends in
    // imgui_window_4_samples.png.
    EXPECT_TRUE(matchesExpectedImage(
            image, "Brisel/gui/render/algorithm/expected/imgui_window_" + std::to_string(GetParam()) + "_samples.png",
            Tolerance));
}

// The generator makes the parameter the test's suffix, so the two runs end in /1 and /4 rather
// than in an index.
INSTANTIATE_TEST_SUITE_P(Samples, ImGuiOverlaySamplesTest, testing::Values(1u, 4u),
                         [](const testing::TestParamInfo<uint32_t> &info) { return std::to_string(info.param); });

TEST_F(ImGuiOverlayRendererTest, DisabledOverlayDrawsNothingAndKeepsItsInput)
{
    const std::string text = "60.0 fps";
    makeOverlay(&text);
    TestRenderTarget *target = makeTarget(160, 96);
    OverlayRenderer *renderer = makeRenderer(target, 1);
    // Disabled before any frame, so the checks below see a renderer that has never drawn. The
    // events are sent while disabled and must still be queued.
    m_overlay->enabled.set(false);
    VelGui::KeyPressEvent press(0, 0, 65, VelGui::ControlModifier);
    m_overlay->event(m_overlay.get(), &press);
    VelGui::TextInputEvent typed("x");
    m_overlay->event(m_overlay.get(), &typed);

    const Image image = drawFrame(*renderer, *target, 0);
    EXPECT_EQ(count(image, [](const Rgba8 &pixel) { return pixel != Composed; }), 0u);
    EXPECT_FALSE(renderer->drawn);
    // The skipped frame must not consume the queue: one key press and the text are still there.
    // Once enabled, the drawn frames empty the key events, as the last check shows.
    EXPECT_EQ(m_overlay->inputState().keyEvents.size(), 1u);
    EXPECT_EQ(m_overlay->inputState().text, "x");
    // A skipped frame does not even allocate: slot 0 still has no vertex buffer.
    EXPECT_FALSE(renderer->frameBuffers().front().vertexBuffer.isValid());

    m_overlay->enabled.set(true);
    drawFrame(*renderer, *target, 1);
    // Drawn twice after enabling, in slot 1 and then slot 0, because the window needs one frame to
    // settle before its pixels are checked.
    expectWindowOverComposedImage(drawFrame(*renderer, *target, 0));
    EXPECT_TRUE(m_overlay->inputState().keyEvents.empty());
}

TEST_F(ImGuiOverlayRendererTest, TargetChangeRebuildsThePipelineForTheNewTarget)
{
    const std::string text = "60.0 fps";
    makeOverlay(&text);
    TestRenderTarget *first = makeTarget(160, 96, Format::D32_SFLOAT);
    OverlayRenderer *renderer = makeRenderer(first, 1);
    drawFrame(*renderer, *first, 0);
    // Copied by value, so the old pipeline can still be looked up by handle once the renderer has
    // dropped it.
    const auto firstPipeline = renderer->pipeline().pipeline.handle();
    ASSERT_TRUE(firstPipeline.isValid());

    // Another size and another depth format: a pipeline for the first would not fit the pass.
    TestRenderTarget *second = makeTarget(200, 120, Format::D16_UNORM);
    renderer->releaseTargetResources();
    EXPECT_FALSE(renderer->pipeline().isValid());
    // Gone at once, unlike after cleanup(), where the pipeline waits in the deleter. Here that is
    // possible because drawFrame has already waited for the frame that used it.
    EXPECT_FALSE(exists(firstPipeline));
    renderer->setupForRenderTarget(second);
    EXPECT_EQ(renderer->renderTarget, second);
    ASSERT_TRUE(renderer->pipeline().isValid());
    drawFrame(*renderer, *second, 1);
    const Image image = drawFrame(*renderer, *second, 0);
    expectWindowOverComposedImage(image);
    EXPECT_TRUE(matchesExpectedImage(image, "Brisel/gui/render/algorithm/expected/imgui_window_new_target.png",
                                     Tolerance));
}

TEST_F(ImGuiOverlayRendererTest, EmptyUiCallbackThrowsAndTheNextFrameDraws)
{
    const std::string text = "60.0 fps";
    makeOverlay(&text);
    TestRenderTarget *target = makeTarget(160, 96);
    OverlayRenderer *renderer = makeRenderer(target, 1);
    // Kept aside to be put back after the throw. Calling an empty std::function raises
    // std::bad_function_call, which passes through the renderer and out of drawFrame before
    // anything is submitted.
    Overlay::UiCallback callback = m_overlay->uiCallback;
    m_overlay->uiCallback = nullptr;
    EXPECT_THROW(drawFrame(*renderer, *target, 0), std::bad_function_call);
    m_overlay->uiCallback = callback;
    // The aborted frame must leave nothing behind that blocks the next one. Again one frame
    // settles the layout and the second is checked.
    drawFrame(*renderer, *target, 1);
    expectWindowOverComposedImage(drawFrame(*renderer, *target, 0));
}

TEST_F(ImGuiOverlayRendererTest, MissingFontOrShaderThrowsWithThePath)
{
    const std::string text;
    makeOverlay(&text);
    TestRenderTarget *target = makeTarget(64, 64);
    // The file system is built from a pointer to the tree's index, so the tree is declared first
    // and outlives both the file system and the renderers using it.
    const std::unique_ptr<Brisel::EmbeddedTree> empty = std::make_unique<Brisel::EmbeddedTree>();
    const Brisel::EmbeddedFileSystem nothing(&empty->index());
    {
        OverlayRenderer renderer(m_overlay.get(), m_renderer);
        // Only the fonts are replaced, and the failure is expected from initialize. The inner
        // scope also destroys this half-initialized renderer before the next one is made for the
        // same overlay.
        renderer.fonts = nothing;
        try {
            renderer.initialize(1);
            ADD_FAILURE() << "no error for a missing font";
        } catch (const std::system_error &error) {
            EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
            EXPECT_NE(std::string(error.what()).find("fonts/Roboto-Medium.ttf"), std::string::npos) << error.what();
        }
    }
    OverlayRenderer renderer(m_overlay.get(), m_renderer);
    renderer.shaders = nothing;
    // Stands outside the try block because it must succeed: shaders are first read in
    // setupForRenderTarget, so a missing one shows up only there.
    renderer.initialize(1);
    try {
        renderer.setupForRenderTarget(target);
        ADD_FAILURE() << "no error for a missing shader";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find("shaders/overlay.vert.spv"), std::string::npos) << error.what();
    }
    // A failed setup leaves no half-made pipeline behind.
    EXPECT_FALSE(renderer.pipeline().isValid());
}

TEST_F(ImGuiOverlayRendererTest, BuffersArePerFrameSlotAndFollowTheDrawData)
{
    std::string text = "60.0 fps";
    makeOverlay(&text);
    TestRenderTarget *target = makeTarget(160, 96);
    OverlayRenderer *renderer = makeRenderer(target, 1);
    drawFrame(*renderer, *target, 0);
    drawFrame(*renderer, *target, 1);
    ASSERT_EQ(renderer->frameBuffers().size(), 2u);
    // These are references into the renderer, so they show each later frame's state. Values to
    // compare against are therefore copied out before the next drawFrame. Only slots 0 and 1 are
    // used, which keeps the container at its size.
    const OverlayRenderer::FrameBuffers &slot0 = renderer->frameBuffers()[0];
    const OverlayRenderer::FrameBuffers &slot1 = renderer->frameBuffers()[1];
    ASSERT_TRUE(slot0.vertexBuffer.isValid());
    EXPECT_NE(slot0.vertexBuffer.handle(), slot1.vertexBuffer.handle());
    EXPECT_NE(slot0.indexBuffer.handle(), slot1.indexBuffer.handle());
    EXPECT_EQ(slot1.vertexBufferHandles, (std::vector{ slot1.vertexBuffer.handle() }));

    // More text: slot 0's buffers are made anew; slot 1, whose frame may still run, keeps its own.
    const auto slot1Vertices = slot1.vertexBuffer.handle();
    const auto slot1Indices = slot1.indexBuffer.handle();
    const uint32_t shortVertices = slot0.vertexCount;
    const uint32_t shortIndices = slot0.indexCount;
    const auto shortIndexBuffer = slot0.indexBuffer.handle();
    text = "60.0 fps, 1234567 vertices";
    drawFrame(*renderer, *target, 0);
    // The longer text has 23 visible glyphs against 7, and ImGui emits four vertices and six
    // indices for each one it draws. Glyphs beyond the window's edge may be dropped, so only
    // growth is checked, not an exact count.
    EXPECT_GT(slot0.vertexCount, shortVertices);
    EXPECT_GT(slot0.indexCount, shortIndices);
    EXPECT_NE(slot0.indexBuffer.handle(), shortIndexBuffer);
    EXPECT_EQ(slot1.vertexBuffer.handle(), slot1Vertices);
    EXPECT_EQ(slot1.indexBuffer.handle(), slot1Indices);
    EXPECT_TRUE(exists(slot1Vertices));

    // Less text: a vertex buffer of the new count, and the larger index buffer kept.
    const auto longVertexBuffer = slot0.vertexBuffer.handle();
    const auto longIndexBuffer = slot0.indexBuffer.handle();
    const uint32_t longIndices = slot0.indexCount;
    text = "60 fps";
    drawFrame(*renderer, *target, 0);
    // "60 fps" has 5 visible glyphs against 7 in "60.0 fps", so 8 vertices fewer than even the
    // first text.
    EXPECT_LT(slot0.vertexCount, shortVertices);
    EXPECT_NE(slot0.vertexBuffer.handle(), longVertexBuffer);
    EXPECT_EQ(slot0.indexBuffer.handle(), longIndexBuffer);
    // indexCount describes the buffer that was kept, not what this frame needs, so it stays at the
    // long text's value. vertexCount, in contrast, follows the frame.
    EXPECT_EQ(slot0.indexCount, longIndices);
    // The replaced buffers wait in the deleter for the frames that may still read them.
    const auto &bin = m_renderer->threadResourceDeleter()->bins().back();
    EXPECT_TRUE(std::any_of(bin.buffers.begin(), bin.buffers.end(),
                            [&](const VelGpu::Buffer &buffer) { return buffer.handle() == longVertexBuffer; }));
}

TEST_F(ImGuiOverlayRendererTest, OverlayDestroyedFirstLeavesLaterFramesEmpty)
{
    const std::string text = "60.0 fps";
    makeOverlay(&text);
    TestRenderTarget *target = makeTarget(160, 96);
    OverlayRenderer *renderer = makeRenderer(target, 1);
    // One more made before the overlay goes and set up only afterwards.
    OverlayRenderer late(m_overlay.get(), m_renderer);
    drawFrame(*renderer, *target, 0);
    m_overlay.reset();
    EXPECT_EQ(renderer->overlay, nullptr);
    const Image image = drawFrame(*renderer, *target, 1);
    EXPECT_EQ(count(image, [](const Rgba8 &pixel) { return pixel != Composed; }), 0u);
    // Cleanup and destruction touch neither the overlay nor its freed context.
    m_overlayRenderer.reset();

    // Both calls must work with a null overlay, and the frame must then leave the composed image
    // untouched.
    late.initialize(1);
    late.setupForRenderTarget(target);
    EXPECT_EQ(count(drawFrame(late, *target, 0), [](const Rgba8 &pixel) { return pixel != Composed; }), 0u);
}

TEST_F(ImGuiOverlayRendererTest, RendererDestroyedFirstIsDisconnected)
{
    const std::string text = "60.0 fps";
    makeOverlay(&text);
    TestRenderTarget *target = makeTarget(160, 96);
    makeRenderer(target, 1);
    // There is nothing to assert afterwards: a connection left behind shows up as a write into
    // freed memory when the overlay goes.
    m_overlayRenderer.reset();
    // The overlay's destruction must call no slot of the freed renderer.
    m_overlay.reset();
}

TEST_F(ImGuiOverlayRendererTest, CleanupThenDestructionReleasesOnce)
{
    const std::string text = "60.0 fps";
    makeOverlay(&text);
    TestRenderTarget *target = makeTarget(160, 96);
    OverlayRenderer *renderer = makeRenderer(target, 1);
    drawFrame(*renderer, *target, 0);
    // The handles are copied now because cleanup() empties the renderer, and exists() needs them
    // afterwards.
    const auto fontTexture = renderer->fontTexture().texture.handle();
    const auto pipeline = renderer->pipeline().pipeline.handle();
    const auto vertices = renderer->frameBuffers()[0].vertexBuffer.handle();
    renderer->cleanup();
    EXPECT_FALSE(renderer->initialized);
    EXPECT_TRUE(renderer->frameBuffers().empty());
    // Deferred: still alive until the deleter's frames have passed.
    EXPECT_TRUE(exists(fontTexture));
    EXPECT_TRUE(exists(pipeline));
    EXPECT_TRUE(exists(vertices));
    // The destructor runs after an explicit cleanup() and must find nothing left to release.
    // deleteAll() then frees what was deferred without waiting for more frames, which is fine
    // since drawFrame waited for the only one.
    m_overlayRenderer.reset();
    m_renderer->threadResourceDeleter()->deleteAll();
    EXPECT_FALSE(exists(fontTexture));
    EXPECT_FALSE(exists(pipeline));
    EXPECT_FALSE(exists(vertices));
    // The overlay goes on without a renderer, and a new one can be made for it.
    const Image image = drawFrame(*makeRenderer(target, 1), *target, 0);
    // Only one frame is drawn with the new renderer, so this asks for any changed pixel rather
    // than for the settled window.
    EXPECT_EQ(count(image, [](const Rgba8 &pixel) { return pixel != Composed; }) > 0, true);
}

} // namespace
} // namespace OkrelTest
