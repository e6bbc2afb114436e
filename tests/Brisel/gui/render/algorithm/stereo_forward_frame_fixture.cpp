/*
 * Builds a small scene for frame tests, runs it through a forward algorithm that can copy its
 * targets, and hands the copied pixels back as images. A test first installs the algorithm with
 * its offscreen targets, then adds materials and mesh renderers, and then runs frames or captures
 * a target. The fixture owns the entities, materials and programs, while the renderer is given
 * plain pointers to them, so they have to be taken out of the renderer before they are destroyed.
 * A capture travels from the request through the frame's command recorder to a callback in a later
 * submit.
 */
#include "stereo_forward_frame_fixture.h"

#include <Brisel/core/aspect_engine.h>
#include <Brisel/core/entity.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/mesh_storage.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace OkrelTest {

VelGpu::Handle<VelGpu::GpuSemaphore_t>
CapturingForwardAlgorithm::submitCommandBuffers(uint32_t frameIndex,
                                                const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &waits,
                                                VelGpu::Handle<VelGpu::Fence_t> fence)
{
    // Finished captures of this frame index are handed out before new ones are recorded under the
    // same index.
    capture.deliverCaptures(frameIndex);
    VelGpu::CommandRecorder recorder = renderer->device()->createCommandRecorder({});
    recordFrame(recorder, frameIndex);
    // Recorded after the frame in the same recorder, so the copies come behind the frame's own
    // drawing commands.
    if (capture.hasRequests())
        capture.recordCaptures(&recorder, frameIndex);
    ++submittedFrames;
    return submitFrame(recorder, frameIndex, waits, fence);
}

// Reads a whole SPIR-V file as 32-bit words. Bytes beyond the last full word are dropped, so 10
// bytes give 2 words. A file that cannot be opened gives an empty list and a failed expectation,
// and the test carries on.
std::vector<uint32_t> StereoForwardFrameTest::loadWords(const std::string &name)
{
    std::ifstream file(std::string(OKREL_FORWARD_FRAME_SHADER_DIR) + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

void StereoForwardFrameTest::TearDown()
{
    // Has to come before the base class's teardown, since the release still calls the renderer.
    releaseScene();
    RendererTest::TearDown();
}

void StereoForwardFrameTest::releaseScene()
{
    // Without a renderer or an engine there is nothing to unregister from, and just the containers
    // below are emptied.
    if (m_renderer && m_engine) {
        m_renderer->setRenderAlgorithm(nullptr);
        for (const auto &entity : m_entities) {
            if (auto *meshRenderer = entity->component<Brisel::MeshRenderer>())
                m_renderer->removeMeshRenderer(meshRenderer);
        }
        // Users go before what they use: mesh renderers first, then materials, then the programs
        // those materials point to.
        for (const auto &material : m_materials)
            m_renderer->materialStorage().remove(material.get());
        for (const auto &program : m_programs)
            m_renderer->shaderProgramStorage().remove(program.get());
        if (m_meshAdded)
            m_renderer->meshStorage().remove(&m_mesh);
        for (const auto &mesh : m_meshes)
            m_renderer->meshStorage().remove(mesh.get());
    }
    // Destroys the mesh renderers too, as they are components of these entities, so it waits until
    // the renderer has let go of them.
    m_entities.clear();
    m_meshAdded = false;
    m_meshes.clear();
}

CapturingForwardAlgorithm *StereoForwardFrameTest::install(const Targets &targets)
{
    using Brisel::RenderTargetRef;
    auto algorithm = std::make_unique<CapturingForwardAlgorithm>();
    // Target 0 has one layer per eye. Compositing samples it, and the transfer flag lets a capture
    // copy it.
    std::vector<RenderTargetRef> refs = { { .kind = RenderTargetRef::Offscreen,
                                            .surface = {},
                                            .extentWatcher = std::make_shared<TestExtentWatcher>(
                                                    targets.stereoWidth, targets.height),
                                            .layers = 2,
                                            .flags = RenderTargetRef::TransferSource | RenderTargetRef::Sampled } };
    // With a stereo present target no second target is made and the present index keeps its
    // default 0, so both indices name the two-layer target.
    if (!targets.presentStereo) {
        refs.push_back({ .kind = RenderTargetRef::Offscreen,
                         .surface = {},
                         .extentWatcher = std::make_shared<TestExtentWatcher>(targets.presentWidth, targets.height),
                         .layers = 1,
                         .flags = RenderTargetRef::TransferSource });
        algorithm->presentRenderTargetIndex.set(1);
    }
    algorithm->renderTargets.set(std::move(refs));
    algorithm->samples.set(targets.samples);
    // Taken before the move, which leaves the local pointer empty. The renderer owns the algorithm
    // from then on.
    m_algorithm = algorithm.get();
    m_renderer->setRenderAlgorithm(std::move(algorithm));
    // The shared mesh is added once, even when a test installs several algorithms.
    if (!m_meshAdded) {
        m_renderer->meshStorage().add(&m_mesh);
        m_meshAdded = true;
    }
    return m_algorithm;
}

Brisel::Material *StereoForwardFrameTest::addMaterial(const std::string &vertexShader, const std::string &fragmentShader)
{
    auto program = std::make_unique<Brisel::SpirVSourceShaderProgram>();
    program->vertexShaderSource.set(loadWords(vertexShader));
    program->fragmentShaderSource.set(loadWords(fragmentShader));
    m_renderer->shaderProgramStorage().add(program.get());
    auto material = std::make_unique<Brisel::Material>();
    material->shaderProgram.set(program.get());
    m_renderer->materialStorage().add(material.get());
    // Moving the owner does not move the object, so the addresses already given to the storages
    // stay valid.
    m_programs.push_back(std::move(program));
    m_materials.push_back(std::move(material));
    return m_materials.back().get();
}

Brisel::MeshRenderer *StereoForwardFrameTest::addMeshRenderer(Brisel::Material *material, uint32_t count,
                                                              uint32_t layerMask, Brisel::Mesh *mesh)
{
    auto entity = std::make_unique<Brisel::Entity>();
    entity->layerMask.set(layerMask);
    auto *meshRenderer = entity->createComponent<Brisel::MeshRenderer>();
    meshRenderer->drawCommands.set({ { .count = count } });
    // A null mesh stands for the fixture's shared one.
    meshRenderer->mesh.set(mesh ? mesh : &m_mesh);
    meshRenderer->material.set(material);
    m_entities.push_back(std::move(entity));
    m_renderer->addMeshRenderer(meshRenderer);
    return meshRenderer;
}

void StereoForwardFrameTest::removeMeshRenderer(Brisel::MeshRenderer *meshRenderer)
{
    // The erase below destroys the component, so the renderer must forget it first. After that the
    // pointer is compared but not followed.
    m_renderer->removeMeshRenderer(meshRenderer);
    std::erase_if(m_entities, [meshRenderer](const auto &entity) {
        return entity->template component<Brisel::MeshRenderer>() == meshRenderer;
    });
}

void StereoForwardFrameTest::runFrames(int count)
{
    // Starting the engine counts as the first frame: runFrames(6) on a stopped engine starts it
    // and then runs five more.
    int i = 0;
    if (!m_engine->running.get()) {
        m_engine->running.set(true);
        ++i;
    }
    for (; i < count; ++i)
        runFrame();
}

Image StereoForwardFrameTest::capture(uint32_t listIndex)
{
    std::optional<Image> image;
    const uint32_t layers = m_renderer->renderTarget(listIndex)->layers;
    m_algorithm->capture.requestCapture(
            { .renderTargetIndex = listIndex,
              .callback = [&image, layers](const uint8_t *data, uint32_t width, uint32_t height, VelGpu::Format,
                                           const VelGpu::SubresourceLayout &layout) {
                  // The layers lie side by side, so two layers 8 pixels wide give rows of 16
                  // pixels, or 64 bytes. Rows are copied one at a time because the source's row
                  // pitch may be larger than that.
                  Image result{ layers * width, height, {} };
                  result.pixels.resize(size_t(result.width) * height);
                  for (uint32_t y = 0; y < height; ++y)
                      std::memcpy(result.pixels.data() + size_t(y) * result.width, data + y * layout.rowPitch,
                                  size_t(result.width) * 4);
                  image = std::move(result);
              } });
    // The pixels arrive when a later submit delivers them, so frames run until the callback has
    // filled the image, four at most.
    for (int i = 0; i < 4 && !image; ++i)
        runFrames(1);
    EXPECT_TRUE(image.has_value()) << "no capture of target " << listIndex;
    // On failure the caller gets an image without pixels, which is why tests check the pixel count
    // before indexing.
    return image.value_or(Image{});
}

} // namespace OkrelTest
