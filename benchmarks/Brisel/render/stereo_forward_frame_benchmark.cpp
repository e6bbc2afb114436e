// The stereo forward algorithm's frame recording:
// - RecordRenderables: the binds and draws of 1,000 renderables into an open scene pass, against the
//   same pipeline, bind-group, scissor and draw calls made directly through the GPU layer.
// - RecordUploads: the bind-group uploads a frame of the same 1,000 renderables records first (each
//   renderable's world matrix into its model-matrix slot, the pool staged and copied), each mesh
//   entity under a node entity holding its transform, as a loaded model has them; against copying
//   the 1,000 matrices into the pool and recording its one upload.
// - SceneFrame: a whole frame at 1280 x 720 per eye on lavapipe (the multiview scene pass of 20
//   rectangles, nothing composed), waited for, against two single-view passes drawing the same into
//   the two layers; with 1 and 4 samples.
// The driver allocates per frame: the run's glibc heap trimming is reported as the counter
// "malloc_trim_threshold" (M_TRIM_THRESHOLD; glibc's default 128 KiB unless MALLOC_TRIM_THRESHOLD_
// is set in the environment).
#include "benchmark_renderer.h"
#include <shader_words.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/mesh_storage.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/render/upload_resources.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/adapter_types.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/device.h>
#include <VelGpu/fence.h>
#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/queue.h>
#include <VelGpu/shader_module.h>

#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returns a finished value, so that it can be used in the initializer of ForwardScene's setup
// member, which runs before the constructor's body.
VelGpu::AdapterFeatures multiviewFeatures()
{
    VelGpu::AdapterFeatures features;
    features.multiView = true;
    return features;
}

std::vector<uint32_t> loadWords(const std::string &name)
{
    return OkrelBenchmark::loadShaderWords(OKREL_BENCHMARK_SHADER_DIR, name);
}

void reportTrimming(benchmark::State &state)
{
    const char *threshold = std::getenv("MALLOC_TRIM_THRESHOLD_");
    // The counter repeats the environment's setting and does not ask the allocator. With the
    // variable unset it is 128 * 1024 = 131072; text that atof cannot read as a number gives 0.
    state.counters["malloc_trim_threshold"] = threshold ? std::atof(threshold) : 128.0 * 1024.0;
}

// Holds a size fixed at construction, so a scene's render targets keep their dimensions for the
// whole run without a window.
struct Extent : Brisel::WindowExtentWatcher {
    Extent(uint32_t w_, uint32_t h_)
        : w(w_)
        , h(h_)
    {
    }
    uint32_t width() override { return w; }
    uint32_t height() override { return h; }
    float scaleFactor() override { return 1.0f; }
    uint32_t w;
    uint32_t h;
};

// The algorithm on a renderer with a two-layer stereo target and a present target, and count mesh
// renderers of one material drawing vertices vertices each.
struct ForwardScene {
    // nodes: each mesh entity is the child of a node entity that holds its transform.
    ForwardScene(const char *vertexShader, const char *fragmentShader, size_t count, uint32_t vertices,
                 uint32_t width, uint32_t height, Brisel::RenderAlgorithm::SamplesCount samples, bool nodes = false)
    {
        Brisel::Renderer *renderer = setup.renderer;
        program.vertexShaderSource.set(loadWords(vertexShader));
        program.fragmentShaderSource.set(loadWords(fragmentShader));
        renderer->shaderProgramStorage().add(&program);
        material.shaderProgram.set(&program);
        renderer->materialStorage().add(&material);
        renderer->meshStorage().add(&mesh);

        auto owned = std::make_unique<Brisel::StereoForwardAlgorithm>();
        // Taken before the move into setRenderAlgorithm below, after which the renderer owns the
        // algorithm and owned is empty.
        algorithm = owned.get();
        // Index 0 is the two-layer stereo target that the scene pass draws into, index 1 the
        // single-layer present target of twice the width: 1280 x 720 per eye gives a present
        // target of 2560 x 720. Other code here relies on this order, through
        // presentRenderTargetIndex and perTargetData(0).
        algorithm->renderTargets.set({ { .kind = Brisel::RenderTargetRef::Offscreen,
                                         .surface = {},
                                         .extentWatcher = std::make_shared<Extent>(width, height),
                                         .layers = 2,
                                         .flags = Brisel::RenderTargetRef::Sampled },
                                       { .kind = Brisel::RenderTargetRef::Offscreen,
                                         .surface = {},
                                         .extentWatcher = std::make_shared<Extent>(2 * width, height),
                                         .layers = 1,
                                         .flags = 0 } });
        algorithm->presentRenderTargetIndex.set(1);
        algorithm->samples.set(samples);
        renderer->setRenderAlgorithm(std::move(owned));
        for (size_t i = 0; i < count; ++i) {
            auto entity = std::make_unique<Brisel::Entity>();
            entity->layerMask.set(1);
            auto *meshRenderer = entity->createComponent<Brisel::MeshRenderer>();
            meshRenderer->drawCommands.set({ { .count = vertices } });
            meshRenderer->mesh.set(&mesh);
            meshRenderer->material.set(&material);
            renderer->addMeshRenderer(meshRenderer);
            // Kept apart from entities because with nodes the mesh entity moves under its node,
            // and entities then holds just the node. The destructor needs the mesh renderers
            // themselves to take them out of the renderer.
            meshRenderers.push_back(meshRenderer);
            // Entity i gets no transform of its own; its node is moved by i along x, so the matrix
            // for i = 5 is a translation by (5, 0, 0). The update therefore has to find the
            // transform through the parent.
            if (nodes) {
                auto node = std::make_unique<Brisel::Entity>();
                node->createComponent<Brisel::Transform>()->localMatrix.set(
                        glm::translate(glm::mat4(1.0f), glm::vec3(float(i), 0.0f, 0.0f)));
                node->addChild(std::move(entity));
                // The old pointer was emptied by addChild's move. Putting the node in its place
                // lets the push_back below store the root of the tree in both cases.
                entity = std::move(node);
            }
            entities.push_back(std::move(entity));
        }
        // The renderer prepares frames only while the engine runs.
        setup.engine.running.set(true);
    }

    ~ForwardScene()
    {
        Brisel::Renderer *renderer = setup.renderer;
        // Frames are stopped first and the device is drained next, because submitted work may
        // still use the resources that the removals below let go. The mesh renderers go before the
        // algorithm that draws them, and the mesh, material and program last, since those are what
        // the renderables refer to.
        setup.engine.running.set(false);
        renderer->device()->waitUntilIdle();
        for (Brisel::MeshRenderer *meshRenderer : meshRenderers)
            renderer->removeMeshRenderer(meshRenderer);
        renderer->setRenderAlgorithm(nullptr);
        renderer->meshStorage().remove(&mesh);
        renderer->materialStorage().remove(&material);
        renderer->shaderProgramStorage().remove(&program);
    }

    // One frame as the render aspect runs it.
    void frame()
    {
        // A frame is rendered only if prepareFrame agrees to it. Nothing here waits for the GPU,
        // so callers that go on to read the algorithm's state or measure a whole frame wait for
        // the device themselves.
        if (setup.renderer->prepareFrame())
            setup.renderer->render();
    }

    // Declared first, so it is built before the other members and destroyed after them: the
    // renderer inside it outlives the program, material, mesh and entities that were registered
    // with it.
    OkrelBenchmark::BenchmarkRenderer setup{ multiviewFeatures() };
    Brisel::SpirVSourceShaderProgram program;
    Brisel::Material material;
    Brisel::Mesh mesh;
    // Not owned: the renderer holds the algorithm, and this pointer is valid until the destructor
    // calls setRenderAlgorithm(nullptr).
    Brisel::StereoForwardAlgorithm *algorithm = nullptr;
    std::vector<std::unique_ptr<Brisel::Entity>> entities;
    std::vector<Brisel::MeshRenderer *> meshRenderers;
};

// Describes the scene pass by hand so that both recording benchmarks open the same one. It names
// no resolve view or sample count, so it fits the scenes made with Samples1. The options borrow
// the view handles, and the stereo resources have to stay alive and unchanged while they are in
// use.
VelGpu::RenderPassCommandRecorderOptions scenePass(const Brisel::Forward::BuildingBlocks::RenderTargetResources &stereo)
{
    VelGpu::ColorAttachment color;
    color.view = stereo.target->imageView(0);
    color.finalLayout = VelGpu::TextureLayout::ColorAttachmentOptimal;
    VelGpu::RenderPassCommandRecorderOptions options;
    options.colorAttachments = { color };
    options.depthStencilAttachment.view = stereo.depthView.handle();
    // With two views, one draw call covers both layers of the target, so the benchmarks record
    // each renderable once and not once per eye.
    options.viewCount = 2;
    return options;
}

void RecordRenderables(benchmark::State &state)
{
    ForwardScene scene("entity.vert", "red.frag", 1000, 3, 64, 64, Brisel::RenderAlgorithm::SamplesCount::Samples1);
    // These frames let the renderer create its pipelines, bind groups and targets before anything
    // is looked up or timed. The wait afterwards makes sure that none of that work is still
    // running on the device during the loop.
    for (int i = 0; i < 3; ++i)
        scene.frame();
    scene.setup.renderer->device()->waitUntilIdle();
    Brisel::StereoForwardAlgorithm *algorithm = scene.algorithm;
    // Gathered once outside the loop, so that recording alone is measured. The list holds pointers
    // to the algorithm's renderables, which is why no frame is run and no mesh renderer added or
    // removed while it is in use.
    const std::vector<Brisel::StereoForwardAlgorithm::RenderData::Renderable *> list = algorithm->gatherRenderables(0);
    const VelGpu::RenderPassCommandRecorderOptions pass = scenePass(*algorithm->perTargetData(0));
    VelGpu::Device *device = scene.setup.renderer->device();
    const Brisel::Render::GraphicsPipeline *pipeline = list.empty() ? nullptr : list.front()->pipelines.front();
    // The list must hold all 1,000 renderables, otherwise the time per item could not be set
    // against the reference. After the skip the loop makes no iterations, so an absent pipeline is
    // not recorded.
    if (list.size() != 1000 || !pipeline || !pipeline->isValid())
        state.SkipWithError("the renderables have no pipeline");

    for (auto _ : state) {
        // Each iteration records into a new command recorder, and the finished command buffer is
        // dropped without being submitted. The time is thus the host's cost of recording,
        // including the recorder's creation and finish, with no drawing in it.
        VelGpu::CommandRecorder recorder = device->createCommandRecorder({});
        VelGpu::RenderPassCommandRecorder passRecorder = recorder.beginRenderPass(pass);
        algorithm->recordRenderables(list, &passRecorder, 0, 0);
        passRecorder.end();
        benchmark::DoNotOptimize(recorder.finish());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
    reportTrimming(state);
}
BENCHMARK(RecordRenderables)->Unit(benchmark::kMicrosecond);

void RecordRenderables_Reference(benchmark::State &state)
{
    ForwardScene scene("entity.vert", "red.frag", 1000, 3, 64, 64, Brisel::RenderAlgorithm::SamplesCount::Samples1);
    for (int i = 0; i < 3; ++i)
        scene.frame();
    scene.setup.renderer->device()->waitUntilIdle();
    Brisel::StereoForwardAlgorithm *algorithm = scene.algorithm;
    // What the algorithm binds, looked up once: the pipeline, and each renderable's entity group and
    // dynamic offset.
    const Brisel::Render::GraphicsPipeline *pipeline = algorithm->renderables.front().pipelines.front();
    if (!pipeline || !pipeline->isValid()) {
        state.SkipWithError("the renderables have no pipeline");
        return;
    }
    // What one renderable adds to the recording. The offsets sit in a ready-made vector, so the
    // timed loop builds none for its setBindGroup calls.
    struct Draw {
        VelGpu::Handle<VelGpu::BindGroup_t> group;
        std::vector<uint32_t> offsets;
    };
    std::vector<Draw> draws;
    for (const auto &renderable : algorithm->renderables) {
        // An entity's bind groups are found by the layout they were made for, here the pipeline's
        // layout for group 0. Exactly two groups are expected, of which the first is recorded; any
        // other result ends the benchmark before it is indexed.
        const auto *collection = renderable.entityBindGroup->collection(pipeline->bindGroupLayouts.at(0));
        if (!collection || collection->bindGroups.size() != 2) {
            state.SkipWithError("a renderable has no bind groups");
            return;
        }
        // The dynamic offset picks the renderable's own slot in the shared model-matrix buffer, so
        // the offset has to stay paired with the group of the same renderable.
        draws.push_back({ collection->bindGroups[0].handle(), { renderable.entityBindGroup->dynamicOffset } });
    }
    const VelGpu::RenderPassCommandRecorderOptions pass = scenePass(*algorithm->perTargetData(0));
    VelGpu::Device *device = scene.setup.renderer->device();

    for (auto _ : state) {
        VelGpu::CommandRecorder recorder = device->createCommandRecorder({});
        VelGpu::RenderPassCommandRecorder passRecorder = recorder.beginRenderPass(pass);
        // Pipeline and viewport are state of the pass and hold for all draws after them, so they
        // are set once. The bind group changes with each renderable, and the scissor is repeated
        // per draw to match the calls the algorithm makes.
        passRecorder.setPipeline(pipeline->pipeline.handle());
        passRecorder.setViewport({ .width = 64.0f, .height = 64.0f });
        for (const Draw &draw : draws) {
            passRecorder.setBindGroup(0, draw.group, {}, draw.offsets);
            passRecorder.setScissor({ 0, 0, 64, 64 });
            passRecorder.draw({ .vertexCount = 3 });
        }
        passRecorder.end();
        benchmark::DoNotOptimize(recorder.finish());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * draws.size()));
    reportTrimming(state);
}
BENCHMARK(RecordRenderables_Reference)->Unit(benchmark::kMicrosecond);

// The scene's algorithm after three frames, idle; null (the benchmark skipped) without slots.
Brisel::StereoForwardAlgorithm *settledUploadScene(ForwardScene &scene, benchmark::State &state)
{
    for (int i = 0; i < 3; ++i)
        scene.frame();
    scene.setup.renderer->device()->waitUntilIdle();
    // Both callers build their scene with 1,000 renderables and use the pools without further
    // checks, so the two conditions are tested here. A caller must return when it gets null: the
    // skip has already been reported.
    if (scene.algorithm->renderables.size() != 1000 || scene.algorithm->entityBindGroups.modelMatrixUbos.empty()) {
        state.SkipWithError("the renderables have no model-matrix slots");
        return nullptr;
    }
    return scene.algorithm;
}

// The uploader's block is emptied after every recording, as the end of a frame does.
void RecordUploads(benchmark::State &state)
{
    ForwardScene scene("entity.vert", "red.frag", 1000, 3, 64, 64, Brisel::RenderAlgorithm::SamplesCount::Samples1,
                       true);
    Brisel::StereoForwardAlgorithm *algorithm = settledUploadScene(scene, state);
    if (!algorithm)
        return;
    VelGpu::Device *device = scene.setup.renderer->device();
    Brisel::Render::UploadResources *uploads = scene.setup.renderer->threadUploadResources();
    for (auto _ : state) {
        VelGpu::CommandRecorder recorder = device->createCommandRecorder({});
        // Writes the world matrices into their slots, stages the pool and records its copy. The
        // commands are not submitted, so no GPU copy reads the staged bytes, and the block can be
        // reused straight after the recording.
        algorithm->recordBindGroupUploads(&recorder, 0);
        // The block is closed before it is reclaimed, so the next iteration stages from the start
        // of an emptied block and the staging memory does not grow with the number of iterations.
        uploads->closeCurrentBlock();
        uploads->reclaimBlocks();
        benchmark::DoNotOptimize(recorder.finish());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * algorithm->renderables.size()));
}
BENCHMARK(RecordUploads)->Unit(benchmark::kMicrosecond);

void RecordUploads_Reference(benchmark::State &state)
{
    ForwardScene scene("entity.vert", "red.frag", 1000, 3, 64, 64, Brisel::RenderAlgorithm::SamplesCount::Samples1,
                       true);
    Brisel::StereoForwardAlgorithm *algorithm = settledUploadScene(scene, state);
    if (!algorithm)
        return;
    // Each renderable's matrix and slot, known beforehand.
    struct Slot {
        glm::mat4 matrix;
        Brisel::ModelMatrixUBO *pool;
        uint32_t offset;
    };
    std::vector<Slot> slots;
    // The world matrices were worked out during the settling frames, so the loop below copies
    // finished values and does no walk from entity to node, which is part of what RecordUploads
    // measures.
    for (const auto &renderable : algorithm->renderables)
        slots.push_back({ renderable.worldMatrix,
                          &algorithm->entityBindGroups.modelMatrixUbos[renderable.entityBindGroup->modelMatrixUboIndex],
                          renderable.entityBindGroup->dynamicOffset });
    VelGpu::Device *device = scene.setup.renderer->device();
    Brisel::Render::UploadResources *uploads = scene.setup.renderer->threadUploadResources();
    for (auto _ : state) {
        VelGpu::CommandRecorder recorder = device->createCommandRecorder({});
        // The copies come before the uploads because recordBufferUpload takes its bytes from
        // pool.data. A glm::mat4 of floats has 64 bytes, so 1,000 slots make 64,000 bytes of
        // matrices per iteration.
        for (const Slot &slot : slots)
            std::memcpy(slot.pool->data.data() + slot.offset, &slot.matrix, sizeof(glm::mat4));
        // Each pool is uploaded whole with one call, however many of its slots were written, so
        // the number of recorded copies depends on the pools and not on the renderables.
        for (Brisel::ModelMatrixUBO &pool : algorithm->entityBindGroups.modelMatrixUbos)
            Brisel::Render::recordBufferUpload(recorder, *uploads, pool.buffer.handle(), pool.data);
        uploads->closeCurrentBlock();
        uploads->reclaimBlocks();
        benchmark::DoNotOptimize(recorder.finish());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * slots.size()));
}
BENCHMARK(RecordUploads_Reference)->Unit(benchmark::kMicrosecond);

constexpr uint32_t EyeWidth = 1280;
constexpr uint32_t EyeHeight = 720;
// Shared by SceneFrame and its reference so that both draw the same amount: 20 rectangles of 6
// vertices are 120 vertices per view, over 1280 x 720 = 921,600 pixels per eye.
constexpr size_t Rectangles = 20;

void SceneFrame(benchmark::State &state)
{
    // The benchmark's argument is cast straight to the enumeration, so a value given to Arg has to
    // be the numeric value of one of its enumerators.
    const auto samples = static_cast<Brisel::RenderAlgorithm::SamplesCount>(state.range(0));
    ForwardScene scene("view_rectangle.vert", "view_color.frag", Rectangles, 6, EyeWidth, EyeHeight, samples);
    scene.algorithm->compositingMode.set(5);
    VelGpu::Device *device = scene.setup.renderer->device();
    for (int i = 0; i < 3; ++i)
        scene.frame();
    for (auto _ : state) {
        scene.frame();
        // Waiting inside the loop makes the time that of a finished frame and not of its
        // submission, and keeps frames from overlapping.
        device->waitUntilIdle();
    }
    reportTrimming(state);
}
// Wall-clock time is used because the benchmark's thread spends much of the frame waiting, and its
// own CPU time would leave out the work of the driver's threads.
BENCHMARK(SceneFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two passes of one view each, one per layer, drawing the same rectangles with a single-view
// pipeline of the same vertex shader and formats.
void SceneFrame_Reference(benchmark::State &state)
{
    const auto samples = static_cast<uint32_t>(state.range(0));
    OkrelBenchmark::BenchmarkRenderer setup{ multiviewFeatures() };
    VelGpu::Device *device = setup.renderer->device();
    using Usage = VelGpu::TextureUsageFlagBits;
    const VelGpu::Extent3D extent{ EyeWidth, EyeHeight, 1 };
    VelGpu::Texture color = device->createTexture({ .format = VelGpu::Format::R8G8B8A8_UNORM,
                                                    .extent = extent,
                                                    .arrayLayers = 2,
                                                    .usage = Usage::ColorAttachmentBit | Usage::SampledBit });
    VelGpu::Texture msaa;
    // At one sample the texture stays empty and the passes draw straight into color. With more,
    // this one is drawn into and resolved into color, so it needs no sampling usage.
    if (samples > 1)
        msaa = device->createTexture({ .format = VelGpu::Format::R8G8B8A8_UNORM,
                                       .extent = extent,
                                       .arrayLayers = 2,
                                       .samples = samples,
                                       .usage = Usage::ColorAttachmentBit });
    const VelGpu::Format depthFormat = VelGpu::Format::D32_SFLOAT;
    // Depth takes the same sample count as the image being drawn into, since the attachments of
    // this pass and its pipeline have to agree on it.
    VelGpu::Texture depth = device->createTexture({ .format = depthFormat,
                                                    .extent = extent,
                                                    .arrayLayers = 2,
                                                    .samples = samples,
                                                    .usage = Usage::DepthStencilAttachmentBit });
    std::vector<VelGpu::TextureView> views;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        // Each view covers a single layer, so a pass can be pointed at one eye's half of the
        // two-layer textures.
        const VelGpu::TextureViewRange range{ .baseArrayLayer = layer, .layerCount = 1 };
        views.push_back(color.createView({ .range = range }));
        views.push_back(depth.createView({ .range = range }));
        if (samples > 1)
            views.push_back(msaa.createView({ .range = range }));
    }
    const VelGpu::ShaderModule vertex = device->createShaderModule(loadWords("view_rectangle.vert"));
    // A constant colour: the view index the algorithm's shader reads belongs to multiview passes.
    const VelGpu::ShaderModule fragment = device->createShaderModule(loadWords("red.frag"));
    // The layout is empty because the two shaders are used without bind groups; the loop below
    // therefore calls setBindGroup nowhere.
    const VelGpu::PipelineLayout layout = device->createPipelineLayout({});
    VelGpu::GraphicsPipelineOptions options;
    options.shaderStages = { { .shaderModule = vertex, .stage = 0x1 }, { .shaderModule = fragment, .stage = 0x10 } };
    options.layout = layout;
    // Colour format, depth format and sample count repeat those of the textures above. They have
    // to be changed together, as a pipeline can be used only in a pass with matching attachments.
    options.renderTargets = { { .format = VelGpu::Format::R8G8B8A8_UNORM } };
    options.depthStencil = { .format = depthFormat, .depthTestEnabled = true, .depthWritesEnabled = true };
    options.multisample = { .samples = samples, .sampleMasks = { 0xFFFFFFFFu } };
    const VelGpu::GraphicsPipeline pipeline = device->createGraphicsPipeline(options);
    VelGpu::Fence fence = device->createFence({});
    // The views lie in the order colour, depth and, with several samples, multisampled colour,
    // layer after layer. With 4 samples, layer 1 has colour at 1 * 3 = 3, depth at 4 and
    // multisampled colour at 5; with 1 sample it has colour at 2 and depth at 3.
    const size_t perLayer = samples > 1 ? 3 : 2;

    for (auto _ : state) {
        VelGpu::CommandRecorder recorder = device->createCommandRecorder({});
        for (uint32_t layer = 0; layer < 2; ++layer) {
            VelGpu::ColorAttachment attachment;
            attachment.finalLayout = VelGpu::TextureLayout::ColorAttachmentOptimal;
            // With several samples the pass draws into the multisampled view and the result is
            // resolved into the single-sample colour view of the same layer. Otherwise the colour
            // view is the attachment itself and no resolve takes place.
            if (samples > 1) {
                attachment.view = views[layer * perLayer + 2].handle();
                attachment.resolveView = views[layer * perLayer].handle();
            } else {
                attachment.view = views[layer * perLayer].handle();
            }
            VelGpu::RenderPassCommandRecorderOptions pass;
            pass.colorAttachments = { attachment };
            pass.depthStencilAttachment.view = views[layer * perLayer + 1].handle();
            pass.samples = samples;
            // One layer of a two-layer texture: the framebuffer would take the texture's layers.
            pass.framebufferArrayLayers = 1;
            VelGpu::RenderPassCommandRecorder passRecorder = recorder.beginRenderPass(pass);
            passRecorder.setPipeline(pipeline.handle());
            passRecorder.setViewport({ .width = float(EyeWidth), .height = float(EyeHeight) });
            for (size_t i = 0; i < Rectangles; ++i) {
                passRecorder.setScissor({ 0, 0, EyeWidth, EyeHeight });
                passRecorder.draw({ .vertexCount = 6 });
            }
            passRecorder.end();
        }
        // The command buffer is a local of the iteration, so it lives until after the fence wait
        // below, while the GPU may still be executing it.
        VelGpu::CommandBuffer commands = recorder.finish();
        setup.renderer->queue()->submit({ .commandBuffers = { commands.handle() }, .signalFence = fence.handle() });
        // The wait puts the drawing of both passes into the measured time, as waitUntilIdle does
        // for SceneFrame. The fence is then reset because one fence serves all iterations and must
        // be unsignalled when it is submitted again.
        fence.wait();
        fence.reset();
    }
    reportTrimming(state);
}
BENCHMARK(SceneFrame_Reference)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
