// The render algorithm's pipeline caches on a lavapipe renderer: one GPU pipeline for equal inputs,
// eviction at the eleventh cleanup without use, layouts shared between programs with equal
// reflection, the messages of a mismatched vertex format, depth-only pipelines, and failed pipelines
// that stay cached and are never bound. Live GPU pipelines and layouts are counted.
#include "renderer_fixture.h"

#include <image_comparison.h>
#include <log_capture.h>

#include <Brisel/gui/render/algorithm/pipeline_cache.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/fence.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>
#include <VelGpuUtils/resource_deleter.h>

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {
namespace {

using Brisel::RenderAlgorithm;
using Brisel::RenderStateSet;
using Brisel::RenderStateSetOptions;
using Brisel::Render::GraphicsPipeline;
using testing::HasSubstr;

// Edge length of the square targets in this suite. Pixel checks use (4, 4) near the centre and (0,
// 0) in the corner of the 8 x 8 area.
constexpr uint32_t Size = 8;

// Reads the whole file as bytes and copies them into 32-bit words. The division by four drops a
// trailing partial word. A file that cannot be opened yields an empty vector and a non-fatal
// failure naming it, so the caller still goes on with no words.
std::vector<uint32_t> loadWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_PIPELINE_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

// Position (vec3) and texture coordinate (vec2) interleaved, as the mesh shader reads them.
VelGpu::VertexOptions meshFormat()
{
    // The numbers depend on each other: the vec3 takes 12 bytes, so the texture coordinate starts
    // at offset 12, and its 8 bytes bring the stride to 20. A test that changes one attribute's
    // format has to move the stride too.
    VelGpu::VertexOptions format;
    format.attributes = { { 0, 0, VelGpu::Format::R32G32B32_SFLOAT, 0 }, { 1, 0, VelGpu::Format::R32G32_SFLOAT, 12 } };
    format.buffers = { { 0, 20, 0 } };
    return format;
}

// One RGBA8 target with all four channels written and the default blending. Each call returns a
// new value, so two sets built from it share no storage and can compare equal by content alone.
RenderStateSetOptions colorStates()
{
    RenderStateSetOptions options;
    options.colorBlend.renderTargets = { { VelGpu::Format::R8G8B8A8_UNORM, 0xF, {} } };
    return options;
}

class PipelineCacheTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        // A fatal assertion in the base SetUp leaves that function but not this one. Without the
        // check the code below would use a renderer that may not exist. Returning here also leaves
        // m_algorithm null, which TearDown relies on.
        if (HasFatalFailure())
            return;
        m_algorithm = install(std::make_unique<TestRenderAlgorithm>());
        // The baselines are read after the algorithm is installed, so the tests count what they
        // create themselves as a difference from these numbers.
        m_pipelines = liveGraphicsPipelines();
        m_layouts = livePipelineLayouts();
    }

    void TearDown() override
    {
        // Null when SetUp stopped early; there are then no baselines to compare with. Otherwise
        // this is a leak check for each test: drop the cached records, let the deferred pipeline
        // releases run, then expect both counts back where they began. Counting before the frames
        // complete would still see the pipelines.
        if (m_algorithm) {
            m_algorithm->cleanupPipelines();
            completeFramesInFlight();
            EXPECT_EQ(liveGraphicsPipelines(), m_pipelines);
            EXPECT_EQ(livePipelineLayouts(), m_layouts);
        }
        RendererTest::TearDown();
    }

    // Every frame slot reports its fence waited for: the releases of the frames before go.
    void completeFramesInFlight()
    {
        VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter();
        ASSERT_NE(deleter, nullptr);
        // Advancing comes first, so that releases queued just now belong to a frame that has
        // ended. Reporting the slots then lets them run without any real frame being drawn.
        deleter->advanceFrame();
        for (uint32_t slot = 0; slot < Brisel::Renderer::FramesInFlight; ++slot)
            deleter->frameCompleted(slot);
    }

    // An in-memory program, known to the renderer unless told otherwise. The fixture keeps it
    // beyond the renderer.
    Brisel::ShaderProgram *program(const std::string &vertex, const std::string &fragment = {}, bool known = true)
    {
        // Builds the name that the error messages are expected to quote, such as "inputs.vert +
        // red.frag"; the fragment part is left out when there is no fragment shader.
        auto program = std::make_unique<Brisel::SpirVSourceShaderProgram>();
        // No vertex name: a program whose vertex shader could not be read.
        program->objectName = (vertex.empty() ? "(no vertex shader)" : vertex) + (fragment.empty() ? "" : " + " + fragment);
        // An empty name leaves the source unset instead of loading an empty file, which would
        // count as a test failure in loadWords.
        if (!vertex.empty())
            program->vertexShaderSource.set(loadWords(vertex));
        if (!fragment.empty())
            program->fragmentShaderSource.set(loadWords(fragment));
        // Registration is separate from creation so that a test can hand the algorithm a complete
        // program that the renderer has not been told about.
        if (known)
            m_renderer->shaderProgramStorage().add(program.get());
        // The fixture takes ownership and the caller gets a plain pointer. It stays valid when the
        // vector grows, because only the unique_ptr moves, not the program. Programs are kept in
        // creation order, which lets a test reach the first one as m_programs[0].
        return m_programs.emplace_back(std::move(program)).get();
    }

    // The returned record belongs to the algorithm's cache. It must not be touched once a cleanup
    // has evicted it, so tests copy the handles they still want to check beforehand. A null format
    // stands for a shader that reads no vertex attributes.
    GraphicsPipeline *find(const VelGpu::VertexOptions *format, Brisel::ShaderProgram *program,
                           const RenderStateSet *states, uint32_t viewCount = 1)
    {
        return m_algorithm->findOrCreateGraphicsPipeline(format, program, states, viewCount);
    }

    // Clears a colour target to black and draws a full-screen triangle with each record that
    // binds; returns the target's pixels.
    std::vector<Rgba8> drawWith(const std::vector<const GraphicsPipeline *> &records)
    {
        VelGpu::Device &device = *m_renderer->device();
        VelGpu::TextureOptions options;
        options.label = "pipeline test target";
        options.extent = { Size, Size, 1 };
        // The target is rendered to and then copied back to the CPU, hence both usages. The final
        // layout set on the attachment below leaves the image ready for that copy.
        options.usage = VelGpu::TextureUsageFlagBits::ColorAttachmentBit | VelGpu::TextureUsageFlagBits::TransferSrcBit;
        const VelGpu::Texture target = device.createTexture(options);
        const VelGpu::TextureView view = target.createView();

        VelGpu::ColorAttachment attachment;
        attachment.view = view;
        attachment.clearValue = { { 0.0f, 0.0f, 0.0f, 1.0f } };
        attachment.finalLayout = VelGpu::TextureLayout::TransferSrcOptimal;
        VelGpu::CommandRecorder recorder = device.createCommandRecorder({ .queue = m_renderer->queue()->handle() });
        VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass({ .colorAttachments = { attachment } });
        // Viewport and scissor are set once and serve each record of the pass. No vertex buffer is
        // bound, so a record that does bind has to come from a program that makes its own
        // vertices, like fullscreen.vert.
        pass.setViewport({ 0, 0, float(Size), float(Size), 0, 1 });
        pass.setScissor({ 0, 0, Size, Size });
        // Records are drawn in list order over one another. The result of bind decides about the
        // draw: a record without a pipeline returns false, and drawing anyway would use whatever
        // was bound before, or nothing.
        for (const GraphicsPipeline *record : records)
            if (record->bind(pass))
                pass.draw({ .vertexCount = 3 });
        pass.end();
        // The wait has to come before the read-back, and before the local texture and view are
        // destroyed at the end of the function.
        submitAndWait(device, recorder);
        return readRendererLayer(target, 0, Size, Size);
    }

    // Blocks until the GPU has finished. The command buffer is held in a local until after the
    // wait, so it outlives its own execution, and callers may let go of the resources they
    // recorded as soon as this returns.
    void submitAndWait(VelGpu::Device &device, VelGpu::CommandRecorder &recorder)
    {
        const VelGpu::CommandBuffer commandBuffer = recorder.finish();
        VelGpu::Fence done = device.createFence({ .label = "pipeline test" });
        m_renderer->queue()->submit({ .commandBuffers = { commandBuffer.handle() }, .signalFence = done });
        done.wait();
    }

    TestRenderAlgorithm *m_algorithm = nullptr;
    uint32_t m_pipelines = 0;
    uint32_t m_layouts = 0;
    std::vector<std::unique_ptr<Brisel::ShaderProgram>> m_programs;
};

// The program is built twice as well, so the second lookup shares no object with the first. A
// cache keyed by address would make a second pipeline here.
TEST_F(PipelineCacheTest, EqualInputsBuiltSeparatelyShareOneGpuPipeline)
{
    const VelGpu::VertexOptions format = meshFormat();
    const RenderStateSet states(colorStates());
    GraphicsPipeline *first = find(&format, program("inputs.vert", "red.frag"), &states);
    ASSERT_TRUE(first->isValid());

    const VelGpu::VertexOptions sameFormat = meshFormat();
    const RenderStateSet sameStates(colorStates());
    // A fresh record already stands at 10, so the countdown is lowered by hand; otherwise a hit
    // that forgot to re-arm it would go unnoticed.
    first->unusedCountdown = 3;
    GraphicsPipeline *second = find(&sameFormat, program("inputs.vert", "red.frag"), &sameStates);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->unusedCountdown, 10) << "a hit re-arms the countdown";
    EXPECT_EQ(m_algorithm->graphicsPipelines.size(), 1u);
    EXPECT_EQ(liveGraphicsPipelines(), m_pipelines + 1);
    EXPECT_EQ(livePipelineLayouts(), m_layouts + 1);
}

// Three pipelines but one layout: the view count and the sample count are part of the pipeline,
// while the layout depends on the program's reflection, which is the same in the three lookups.
TEST_F(PipelineCacheTest, ViewCountAndEffectiveSampleCountEachMakeTheirOwnPipeline)
{
    const VelGpu::VertexOptions format = meshFormat();
    Brisel::ShaderProgram *red = program("inputs.vert", "red.frag");
    const RenderStateSet states(colorStates());
    GraphicsPipeline *single = find(&format, red, &states);
    GraphicsPipeline *stereo = find(&format, red, &states, 2);
    // The states hold no sample count of their own, so the algorithm's value is the effective one.
    // The same three pointers as for the first lookup must therefore lead to another record.
    m_algorithm->samples.set(RenderAlgorithm::SamplesCount::Samples4);
    GraphicsPipeline *multisampled = find(&format, red, &states);
    for (const GraphicsPipeline *record : { single, stereo, multisampled })
        EXPECT_TRUE(record->isValid());
    EXPECT_NE(stereo, single);
    EXPECT_NE(multisampled, single);
    EXPECT_NE(multisampled, stereo);
    EXPECT_EQ(liveGraphicsPipelines(), m_pipelines + 3);
    EXPECT_EQ(livePipelineLayouts(), m_layouts + 1);

    // A set with its own sample count is not moved by the algorithm's.
    RenderStateSet ownCount(colorStates());
    // Going through Samples2 makes the write of Samples1 a real change of value. The set then
    // counts as having a multisample state, which the assertion confirms, although it ends at one
    // sample.
    ownCount.multisampleState().samples.set(RenderAlgorithm::SamplesCount::Samples2);
    ownCount.multisampleState().samples.set(RenderAlgorithm::SamplesCount::Samples1);
    ASSERT_TRUE(ownCount.hasMultisampleState());
    // Looked up while the algorithm asks for four samples and again after it went back to one. The
    // same record both times shows that the set's own count decided in both lookups.
    GraphicsPipeline *own = find(&format, red, &ownCount);
    m_algorithm->samples.set(RenderAlgorithm::SamplesCount::Samples1);
    EXPECT_EQ(find(&format, red, &ownCount), own);
}

// The countdown starts at 10 and each cleanup takes one off: after cleanup 1 it is 9, after
// cleanup 10 it is 0 and the pipeline is still there. The cleanup that finds it at 0 evicts the
// record, which is the eleventh.
TEST_F(PipelineCacheTest, UnusedPipelineAndItsLayoutGoAtTheEleventhCleanup)
{
    const VelGpu::VertexOptions format = meshFormat();
    const RenderStateSet states(colorStates());
    GraphicsPipeline *unused = find(&format, program("inputs.vert", "red.frag"), &states);
    // Copied out now because the record itself is gone after the eviction, while the checks below
    // still ask about its handles.
    const auto pipeline = unused->pipeline.handle();
    const auto layout = unused->layout;
    // A record its caller re-arms every frame stays however long.
    GraphicsPipeline *kept = find(nullptr, program("fullscreen.vert", "red.frag"), &states);
    ASSERT_TRUE(unused->isValid());
    ASSERT_TRUE(kept->isValid());
    ASSERT_NE(kept->layout, layout);

    for (int cleanup = 1; cleanup <= 10; ++cleanup) {
        m_algorithm->cleanupUnusedPipelines();
        // Re-arming follows the cleanup, so this record swings between 10 and 9 and does not come
        // near 0.
        kept->unusedCountdown = Brisel::Render::PipelineUnusedCountdown;
        ASSERT_TRUE(exists(pipeline)) << "cleanup " << cleanup;
        EXPECT_EQ(unused->unusedCountdown, 10 - cleanup);
    }
    EXPECT_EQ(liveGraphicsPipelines(), m_pipelines + 2);
    EXPECT_EQ(livePipelineLayouts(), m_layouts + 2);

    m_algorithm->cleanupUnusedPipelines();
    kept->unusedCountdown = Brisel::Render::PipelineUnusedCountdown;
    // The pipeline goes with the releases of the frames in flight, never at once: lavapipe would
    // wait for its queue to draw what it was given first.
    EXPECT_TRUE(exists(pipeline));
    // The layout is not deferred like the pipeline: it goes with the last record that refers to
    // it, before any frame is completed.
    EXPECT_FALSE(exists(layout));
    completeFramesInFlight();
    EXPECT_FALSE(exists(pipeline));
    EXPECT_EQ(liveGraphicsPipelines(), m_pipelines + 1);
    EXPECT_EQ(livePipelineLayouts(), m_layouts + 1);
    EXPECT_EQ(m_algorithm->graphicsPipelines.size(), 1u);

    // Twenty cleanups are well beyond the eleven that evict an unused record, so surviving them is
    // due to the re-arming.
    for (int cleanup = 0; cleanup < 20; ++cleanup) {
        m_algorithm->cleanupUnusedPipelines();
        kept->unusedCountdown = Brisel::Render::PipelineUnusedCountdown;
    }
    EXPECT_TRUE(kept->isValid());
    EXPECT_EQ(liveGraphicsPipelines(), m_pipelines + 1);
}

// Both programs use inputs.vert, and their fragment shaders differ in their words but not in what
// reflection finds. They therefore need two pipelines and can share a layout, whose reference
// count follows the number of records using it.
TEST_F(PipelineCacheTest, ProgramsWithEqualReflectionShareOneLayoutUntilBothPipelinesAreGone)
{
    const VelGpu::VertexOptions format = meshFormat();
    const RenderStateSet states(colorStates());
    GraphicsPipeline *red = find(&format, program("inputs.vert", "red.frag"), &states);
    GraphicsPipeline *green = find(&format, program("inputs.vert", "green.frag"), &states);
    ASSERT_NE(red, green) << "programs fed from memory differ by their words";
    ASSERT_TRUE(red->isValid());
    ASSERT_TRUE(green->isValid());
    EXPECT_EQ(red->layout, green->layout);
    EXPECT_EQ(m_algorithm->pipelineLayoutCache.referenceCount(red->layout), 2u);
    EXPECT_EQ(liveGraphicsPipelines(), m_pipelines + 2);
    EXPECT_EQ(livePipelineLayouts(), m_layouts + 1);
    // Without the camera block the reflection differs: a layout of its own.
    GraphicsPipeline *plain = find(nullptr, program("fullscreen.vert", "green.frag"), &states);
    EXPECT_NE(plain->layout, red->layout);
    EXPECT_EQ(livePipelineLayouts(), m_layouts + 2);

    const auto layout = red->layout;
    // Eleven cleanups evict what is not re-armed. Only green is, so red and plain both go, and
    // plain takes its own layout along, while the shared one drops from two references to one.
    for (int cleanup = 0; cleanup < 11; ++cleanup) {
        m_algorithm->cleanupUnusedPipelines();
        green->unusedCountdown = Brisel::Render::PipelineUnusedCountdown;
    }
    completeFramesInFlight();
    EXPECT_EQ(liveGraphicsPipelines(), m_pipelines + 1) << "red and the plain pipeline went";
    EXPECT_TRUE(exists(layout));
    EXPECT_EQ(m_algorithm->pipelineLayoutCache.referenceCount(layout), 1u);

    // Green was re-armed after the last cleanup of the loop above, so it needs a full eleven
    // again. The frames need not complete for the layout checks, since layouts are destroyed
    // directly; TearDown lets the pipeline release run.
    for (int cleanup = 0; cleanup < 11; ++cleanup)
        m_algorithm->cleanupUnusedPipelines();
    EXPECT_FALSE(exists(layout));
    EXPECT_EQ(livePipelineLayouts(), m_layouts);
    EXPECT_EQ(m_algorithm->pipelineLayoutCache.size(), 0u);
}

TEST_F(PipelineCacheTest, AttributeOfAnotherFormatIsLoggedAndThePipelineStillMade)
{
    VelGpu::VertexOptions format = meshFormat();
    // The stride below grows from 20 to 24 with it, 12 bytes for each of the two attributes, so
    // the format is consistent in itself and differs from the shader in this one point.
    format.attributes[1].format = VelGpu::Format::R32G32B32_SFLOAT; // the shader reads a vec2
    format.buffers[0].stride = 24;
    Brisel::ShaderProgram *mesh = program("inputs.vert", "red.frag");
    const RenderStateSet states(colorStates());

    // Opened after the program is built, so that the comparison of the full text below sees just
    // what the lookup logs.
    const LogCapture capture({ "render algorithm", "shader program" });
    GraphicsPipeline *record = find(&format, mesh, &states);
    EXPECT_TRUE(record->isValid());
    // The program's inputs are dumped in reflection order.
    std::string inputs;
    // The expected lines are made from the program itself because the order in which reflection
    // lists the inputs is not something this test fixes. The assertion on two attributes guards
    // against an empty list matching an empty dump.
    for (const Brisel::ShaderAttribute &input : mesh->attributes())
        inputs += "warning:     Attribute (name: " + input.name + ", location: " + std::to_string(input.location)
                + ", format: " + std::to_string(static_cast<uint32_t>(input.format)) + ")\n";
    ASSERT_EQ(mesh->attributes().size(), 2u);
    // The whole text is compared, so an additional or missing line fails too. 103 is the
    // two-component format the shader reads, 106 the three-component one supplied; in the dump
    // both attributes show 106.
    EXPECT_EQ(capture.text(),
              "warning: Shader Attribute (name: texCoord, location: 1) expects format: 103 but VertexFormat attribute "
              "at matching location has format: 106\n"
              "critical: Incompatible mesh vertex format and shaderProgram\n"
              "warning: VertexFormat:\n"
              "warning:     VertexAttributes:\n"
              "warning:         VertexAttribute (location: 0, binding: 0, format: 106, offset: 0)\n"
              "warning:         VertexAttribute (location: 1, binding: 0, format: 106, offset: 12)\n"
              "warning:     VertexBufferLayouts:\n"
              "warning:         Binding (binding: 0, stride: 24, rate: 0)\n"
              "warning: Attributes:\n"
                      + inputs);
}

TEST_F(PipelineCacheTest, FailedPipelineIsReportedOnceStaysCachedAndIsNeverBound)
{
    VelGpu::VertexOptions positionsOnly = meshFormat();
    // Leaves location 0 alone, so the shader's texCoord input at location 1 has no attribute to
    // read from. That is a failure, unlike an attribute of another format, which is just logged.
    positionsOnly.attributes.pop_back();
    const VelGpu::VertexOptions format = meshFormat();
    const RenderStateSet states(colorStates());

    struct Case {
        const char *name;
        const VelGpu::VertexOptions *format;
        Brisel::ShaderProgram *program;
        const RenderStateSet *states;
        const char *error;
    };
    // Each entry is built to fail for one reason, with its other inputs in order, so that the
    // expected message is the one reported. The entries are evaluated in order, which makes the
    // first entry's program m_programs[0].
    const std::vector<Case> cases = {
        { "no attribute for an input", &positionsOnly, program("inputs.vert", "red.frag"), &states,
          "error: Cannot create a graphics pipeline for shader program inputs.vert + red.frag: the mesh has no "
          "vertex attribute at location 1 for the input texCoord" },
        { "program unknown to the renderer", &format, program("inputs.vert", "green.frag", false), &states,
          "error: Cannot create a graphics pipeline for shader program inputs.vert + green.frag: the renderer does "
          "not know it" },
        { "no vertex shader", &format, program("", "red.frag"), &states,
          "error: Cannot create a graphics pipeline for shader program (no vertex shader) + red.frag: it has no "
          "vertex shader" },
        { "no states", nullptr, program("fullscreen.vert", "red.frag"), nullptr,
          "error: Cannot create a graphics pipeline for shader program fullscreen.vert + red.frag without render "
          "states" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case starts its count at zero. One error in total together with
        // one match of the expected text means nothing else was reported as an error.
        const LogCapture capture({ "render algorithm" });
        GraphicsPipeline *record = find(c.format, c.program, c.states);
        EXPECT_FALSE(record->isValid());
        EXPECT_EQ(capture.count("error: "), 1);
        EXPECT_EQ(capture.count(c.error), 1) << capture.text();
        // The failed record has to be found again like a good one. If it were dropped, each frame
        // would try the pipeline again and log the same error.
        EXPECT_EQ(find(c.format, c.program, c.states), record) << "cached, not retried";
        EXPECT_EQ(capture.count("error: "), 1) << "reported once";
        EXPECT_EQ(liveGraphicsPipelines(), m_pipelines);
    }
    const LogCapture capture({ "render algorithm" });
    // The first case's inputs once more, now to check the other message: a hit returns before the
    // vertex format is compared with the program.
    GraphicsPipeline *missing = find(&positionsOnly, m_programs[0].get(), &states);
    EXPECT_EQ(capture.count("critical: Incompatible mesh vertex format and shaderProgram"), 0)
            << "a cached failure logs nothing more";

    // A failed record binds nothing and its draw is skipped; a good one draws.
    GraphicsPipeline *red = find(nullptr, program("fullscreen.vert", "red.frag"), &states);
    ASSERT_TRUE(red->isValid());
    // The cleared black comes back unchanged, so the draw was skipped. The next call adds red
    // after the failed record and finds it in the centre and the corner, so the failed one does
    // not disturb later draws in the same pass.
    const std::vector<Rgba8> skipped = drawWith({ missing });
    EXPECT_EQ(pixelAt(skipped, Size, 4, 4), (Rgba8{ 0, 0, 0, 255 }));
    const std::vector<Rgba8> drawn = drawWith({ missing, red });
    EXPECT_EQ(pixelAt(drawn, Size, 4, 4), (Rgba8{ 255, 0, 0, 255 }));
    EXPECT_EQ(pixelAt(drawn, Size, 0, 0), (Rgba8{ 255, 0, 0, 255 }));
}

TEST_F(PipelineCacheTest, EmptyColourBlendListGivesAPipelineWithoutColourTargets)
{
    // The colour blend list stays empty, which asks for no colour target, and the program has no
    // fragment shader; depth is the sole output.
    RenderStateSetOptions options;
    options.depthStencil.format = VelGpu::Format::D32_SFLOAT;
    options.depthStencil.depthWritesEnabled = true;
    const RenderStateSet depthOnly(options);
    GraphicsPipeline *record = find(nullptr, program("fullscreen.vert"), &depthOnly);
    ASSERT_TRUE(record->isValid());

    // Drawn into a pass with a depth attachment and no colour attachment, which a pipeline with a
    // colour target would not match (the validation layer would fail the test).
    VelGpu::Device &device = *m_renderer->device();
    VelGpu::TextureOptions textureOptions;
    textureOptions.label = "depth target";
    textureOptions.format = VelGpu::Format::D32_SFLOAT;
    textureOptions.extent = { Size, Size, 1 };
    textureOptions.usage = VelGpu::TextureUsageFlagBits::DepthStencilAttachmentBit;
    const VelGpu::Texture depth = device.createTexture(textureOptions);
    const VelGpu::TextureView view = depth.createView();
    VelGpu::RenderPassCommandRecorderOptions passOptions;
    passOptions.depthStencilAttachment.view = view;
    // Size and layer count are stated outright because this pass has no colour attachment, unlike
    // the one in drawWith.
    passOptions.framebufferWidth = Size;
    passOptions.framebufferHeight = Size;
    passOptions.framebufferArrayLayers = 1;
    VelGpu::CommandRecorder recorder = device.createCommandRecorder({ .queue = m_renderer->queue()->handle() });
    VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass(passOptions);
    pass.setViewport({ 0, 0, float(Size), float(Size), 0, 1 });
    pass.setScissor({ 0, 0, Size, Size });
    // Asserted rather than used as a condition: a failed bind would skip the draw and let the test
    // pass without trying the pipeline in this pass.
    ASSERT_TRUE(record->bind(pass));
    pass.draw({ .vertexCount = 3 });
    pass.end();
    // Nothing is read back. The submit must complete before the depth texture and its view, locals
    // of this test, are destroyed.
    submitAndWait(device, recorder);
}

} // namespace
} // namespace OkrelTest
