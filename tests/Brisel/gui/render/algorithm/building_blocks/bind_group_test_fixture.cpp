/*
 * Loads compiled shaders, registers programs and materials with the renderer, fetches pipelines
 * from the render algorithm, and draws one-row images that are read back for comparison. A test
 * goes from program() to material() and pipeline(), then hands draw() a callback that binds its
 * groups and, if needed, one that records uploads. The fixture owns the programs and materials it
 * creates, so the raw pointers it returns are valid only while it lives. Byte comparison goes
 * through unorm() and near(), which turn float colours into expected texels and allow for
 * rounding.
 */
#include "bind_group_test_fixture.h"

#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/one_shot_submission.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/queue.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

namespace OkrelTest {

void BindGroupTest::TearDown()
{
    // The renderer is missing when set-up failed early. Otherwise materials leave their storage
    // and the pipelines are cleaned up while the renderer still exists, before the base fixture
    // tears it down.
    if (m_renderer) {
        for (const std::unique_ptr<Brisel::Material> &material : m_materials)
            m_renderer->materialStorage().remove(material.get());
        if (m_algorithm)
            m_algorithm->cleanupPipelines();
    }
    StorageTest::TearDown();
}

std::vector<uint32_t> BindGroupTest::loadWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_BIND_GROUP_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // SPIR-V is a stream of 32-bit words, so the byte count is divided by four. A file that can't
    // be opened gives no bytes and no words, which the check below reports under the shader's
    // name.
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

Brisel::ShaderProgram *BindGroupTest::program(const std::string &fragment)
{
    auto program = std::make_unique<Brisel::SpirVSourceShaderProgram>();
    program->objectName = fragment;
    program->vertexShaderSource.set(loadWords("fullscreen.vert"));
    program->fragmentShaderSource.set(loadWords(fragment + ".frag"));
    m_renderer->shaderProgramStorage().add(program.get());
    return m_programs.emplace_back(std::move(program)).get();
}

Brisel::Material *BindGroupTest::material(Brisel::ShaderProgram *program)
{
    auto material = std::make_unique<Brisel::Material>();
    material->objectName = "material of " + program->objectName;
    material->shaderProgram.set(program);
    m_renderer->materialStorage().add(material.get());
    return m_materials.emplace_back(std::move(material)).get();
}

const Brisel::Render::GraphicsPipeline *BindGroupTest::pipeline(Brisel::ShaderProgram *program)
{
    const Brisel::Render::GraphicsPipeline *record =
            m_algorithm->findOrCreateGraphicsPipeline(&m_noVertices, program, &m_states, 1);
    // This failure doesn't stop the test and the result may still be null, so callers assert on
    // the pointer before they dereference it.
    EXPECT_TRUE(record && record->isValid()) << program->objectName;
    return record;
}

VelGpu::Buffer BindGroupTest::uniformBuffer(const std::vector<float> &data)
{
    std::vector<uint8_t> bytes(data.size() * sizeof(float));
    std::memcpy(bytes.data(), data.data(), bytes.size());
    return Brisel::Render::createUniformBuffer(*m_renderer->device(), *m_renderer->queue(), bytes);
}

std::vector<Rgba8> BindGroupTest::draw(uint32_t width, const Brisel::Render::GraphicsPipeline &pipeline,
                                       const std::function<void(VelGpu::RenderPassCommandRecorder &)> &bind,
                                       const std::function<void(VelGpu::CommandRecorder &)> &uploads)
{
    VelGpu::Device &device = *m_renderer->device();
    VelGpu::TextureOptions options;
    options.label = "bind group test target";
    options.extent = { width, 1, 1 };
    options.usage = VelGpu::TextureUsageFlagBits::ColorAttachmentBit | VelGpu::TextureUsageFlagBits::TransferSrcBit;
    const VelGpu::Texture target = device.createTexture(options);
    const VelGpu::TextureView view = target.createView();

    VelGpu::ColorAttachment attachment;
    attachment.view = view;
    attachment.clearValue = { { 0.0f, 0.0f, 0.0f, 0.0f } };
    // The pass itself leaves the target in the layout a transfer reads from, so no separate
    // transition is recorded before the readback.
    attachment.finalLayout = VelGpu::TextureLayout::TransferSrcOptimal;
    Brisel::Render::Private::submitOnce(device, *m_renderer->queue(), [&](VelGpu::CommandRecorder &recorder) {
        if (uploads) {
            uploads(recorder);
            // Without this barrier the shaders could read uniform or texture memory before the
            // copies have landed. It is recorded ahead of the pass, and only when there are
            // uploads to wait for.
            recorder.memoryBarrier({ .srcStages = VelGpu::PipelineStage::Transfer,
                                     .dstStages = VelGpu::PipelineStage::AllGraphics,
                                     .memoryBarriers = { { .srcMask = VelGpu::Access::TransferWrite,
                                                           .dstMask = VelGpu::Access::MemoryRead } } });
        }
        VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass({ .colorAttachments = { attachment } });
        pass.setViewport({ 0, 0, float(width), 1.0f, 0, 1 });
        pass.setScissor({ 0, 0, width, 1 });
        // If the pipeline can't be bound nothing is drawn, and the row comes back as the
        // transparent black it was cleared to.
        if (pipeline.bind(pass)) {
            bind(pass);
            pass.draw({ .vertexCount = 3 });
        }
        pass.end();
    });
    return readRendererLayer(target, 0, width, 1);
}

Brisel::RenderStateSetOptions BindGroupTest::colorStates()
{
    Brisel::RenderStateSetOptions options;
    options.colorBlend.renderTargets = { { VelGpu::Format::R8G8B8A8_UNORM, 0xF, {} } };
    return options;
}

Rgba8 unorm(float r, float g, float b, float a)
{
    // Rounds to the nearest step: 0.2 gives 51 and 0.5, which is 127.5 steps, gives 128. Inputs
    // must lie in 0..1, as nothing clamps them before the narrowing cast.
    const auto byte = [](float value) { return static_cast<uint8_t>(std::lround(value * 255.0f)); };
    return { byte(r), byte(g), byte(b), byte(a) };
}

bool near(const Rgba8 &a, const Rgba8 &b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        // Widened to int so that the difference can go negative: 51 against 52 passes, 51 against
        // 53 doesn't.
        if (std::abs(int(a[i]) - int(b[i])) > 1)
            return false;
    }
    return true;
}

} // namespace OkrelTest
