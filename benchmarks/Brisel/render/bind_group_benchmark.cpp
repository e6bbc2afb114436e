// Binding the bind groups of 1,000 draws in a render pass: each draw's entity block at its own
// dynamic offset and its material's block, through the building blocks, against the same
// setBindGroup calls recorded directly through the GPU layer. Only the binds are timed: the pass is
// begun and ended with the timer paused.
#include "benchmark_renderer.h"
#include <shader_words.h>

#include <Brisel/gui/material.h>
#include <Brisel/gui/render/algorithm/algorithm.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/material_bind_group_handler.h>
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/buffer_options.h>
#include <VelGpu/command_recorder.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpu/texture.h>
#include <VelGpu/texture_view.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Brisel::Render::BuildingBlocks::BindGroups;
using Brisel::Forward::BuildingBlocks::BindGroups::EntityBindGroup;

constexpr uint32_t Draws = 1000;

std::vector<uint32_t> loadWords(const std::string &name)
{
    return OkrelBenchmark::loadShaderWords(OKREL_BENCHMARK_SHADER_DIR, name);
}

// Makes pipelines and nothing else.
class PipelineOnlyAlgorithm : public Brisel::RenderAlgorithm
{
public:
    Brisel::RenderTarget *renderTarget(uint32_t) override { return nullptr; }
    bool canRender(uint32_t) override { return false; }
    void updateFrameData(uint32_t) override { }
    VelGpu::Handle<VelGpu::GpuSemaphore_t> submitCommandBuffers(uint32_t, const std::vector<VelGpu::Handle<VelGpu::GpuSemaphore_t>> &,
                                                                VelGpu::Handle<VelGpu::Fence_t>) override
    {
        return {};
    }
    void onCommandBuffersSubmitted(uint32_t) override { }
    void releaseResources() override { cleanupPipelines(); }
};

// 1,000 renderables sharing one pool and one material, with their bind groups made.
struct Scene {
    // The order matters: the program and material are registered first, then the pipeline is made
    // from them, and its bind group layouts are what the entity and material bind groups are
    // created against.
    Scene()
    {
        renderer = setup.renderer;
        program.vertexShaderSource.set(loadWords("bind_groups.vert"));
        program.fragmentShaderSource.set(loadWords("bind_groups.frag"));
        renderer->shaderProgramStorage().add(&program);
        material.shaderProgram.set(&program);
        renderer->materialStorage().add(&material);
        auto owned = std::make_unique<PipelineOnlyAlgorithm>();
        // The renderer takes ownership on the next line; this plain pointer is kept to ask the
        // algorithm for the pipeline.
        algorithm = owned.get();
        renderer->setRenderAlgorithm(std::move(owned));
        Brisel::RenderStateSetOptions options;
        options.colorBlend.renderTargets = { { VelGpu::Format::R8G8B8A8_UNORM, 0xF, {} } };
        states = std::make_unique<Brisel::RenderStateSet>(options);
        pipeline = algorithm->findOrCreateGraphicsPipeline(&noVertices, &program, states.get(), 1);

        VelGpu::Device &device = *renderer->device();
        const uint64_t alignment = device.adapter()->properties().limits.minUniformBufferOffsetAlignment;
        // Dynamic uniform offsets must be multiples of the device's minimum alignment, so the
        // distance between two matrices is derived from that limit and not from the matrix size
        // alone.
        pool.stride = Brisel::ModelMatrixUBO::strideFor(alignment);
        pool.buffer = device.createBuffer(
                { .label = "model matrices",
                  .size = Brisel::ModelMatrixUBO::Size,
                  .usage = VelGpu::BufferUsageFlagBits::TransferDstBit | VelGpu::BufferUsageFlagBits::UniformBufferBit,
                  .memoryUsage = VelGpu::MemoryUsage::GpuOnly });
        for (uint32_t i = 0; i < Draws; ++i) {
            auto &entity = entities.emplace_back(std::make_unique<EntityBindGroup>());
            // Every frame index gets the same pool. The lambda holds the address of this scene, so
            // a scene must stay where it was constructed.
            entity->modelMatrixUbo = [this](uint32_t) -> Brisel::ModelMatrixUBO & { return pool; };
            // The slot wraps around, so it stays inside the buffer when there are more draws than
            // slots. With 256 slots, for example, draw 255 would use slot 255 and draw 256 slot 0
            // again.
            entity->modelMatrixSlot = i % pool.slotCount();
            entity->createBindGroups(pipeline->bindGroupLayouts[0], renderer, &material);
        }
        record = renderer->materialStorage().resources(&material);
        // One handler is added for each resource set of the program that belongs to the material.
        // They must be in the record before createBindGroups is called on it.
        for (const SelectedSet &set : materialResourceSets(program.resourceSets()))
            record->add(std::make_unique<MaterialBindGroupHandler>(set, &material));
        record->createBindGroups(renderer, pipeline->bindGroupLayouts, &material);

        VelGpu::TextureOptions targetOptions;
        targetOptions.label = "bind group benchmark target";
        targetOptions.extent = { 64, 64, 1 };
        targetOptions.usage = VelGpu::TextureUsageFlagBits::ColorAttachmentBit;
        target = device.createTexture(targetOptions);
        view = target.createView();
    }

    // Teardown goes from user to used: the device finishes its work, the bind groups go before the
    // buffer they refer to, and the material and program are taken out of the renderer's storages
    // while they still exist, since those were given their addresses.
    ~Scene()
    {
        renderer->device()->waitUntilIdle();
        for (auto &entity : entities)
            entity->releaseBindGroups(nullptr);
        renderer->materialStorage().remove(&material);
        pool.buffer = {};
        renderer->setRenderAlgorithm(nullptr);
        renderer->shaderProgramStorage().remove(&program);
    }

    // The checks run left to right, so the pipeline is known to exist before its layouts are read.
    // Each entity needs two bind groups, one for each frame index that run passes, and exactly one
    // material handler is expected, which the reference relies on by taking just the first. Only
    // the first entity is examined, standing for the rest.
    bool ready() const
    {
        return pipeline && pipeline->isValid() && record && record->bindGroups.size() == 1
                && entities.front()->collection(pipeline->bindGroupLayouts[0])
                && entities.front()->collection(pipeline->bindGroupLayouts[0])->bindGroups.size() == 2;
    }

    // Runs bind over 1,000 draws in a pass per iteration; the pass itself is untimed.
    template<typename Bind>
    void run(benchmark::State &state, Bind &&bind)
    {
        // Leaves before the callback is called, so callbacks may index layouts and groups without
        // checking them again.
        if (!ready()) {
            state.SkipWithError("the bind groups could not be made");
            return;
        }
        VelGpu::ColorAttachment attachment;
        attachment.view = view;
        attachment.finalLayout = VelGpu::TextureLayout::ColorAttachmentOptimal;
        uint32_t frame = 0;
        for (auto _ : state) {
            state.PauseTiming();
            VelGpu::CommandRecorder recorder = renderer->device()->createCommandRecorder({ .queue = renderer->queue()->handle() });
            VelGpu::RenderPassCommandRecorder pass = recorder.beginRenderPass({ .colorAttachments = { attachment } });
            // The pipeline is bound while the timer is still paused, so its cost does not enter
            // the time of the bind groups.
            pipeline->bind(pass);
            state.ResumeTiming();
            for (uint32_t i = 0; i < Draws; ++i)
                bind(pass, i, frame);
            state.PauseTiming();
            pass.end();
            // The commands are finished but not submitted, so the benchmark measures recording on
            // the CPU and no GPU work.
            VelGpu::CommandBuffer commands = recorder.finish();
            // Switches between 0 and 1, so successive iterations use the two bind groups of each
            // entity and material in turn.
            frame ^= 1;
            state.ResumeTiming();
        }
        // One item is one draw, which here means an entity bind and a material bind together.
        state.SetItemsProcessed(state.iterations() * Draws);
    }

    // Declared first and therefore destroyed last: the view, the target and the other members
    // below go while the device and renderer still exist.
    OkrelBenchmark::BenchmarkRenderer setup;
    Brisel::Renderer *renderer = nullptr;
    Brisel::SpirVSourceShaderProgram program;
    Brisel::Material material;
    PipelineOnlyAlgorithm *algorithm = nullptr;
    // Left at its defaults: the pipeline is created without any vertex buffers or attributes being
    // described.
    VelGpu::VertexOptions noVertices;
    std::unique_ptr<Brisel::RenderStateSet> states;
    Brisel::Render::GraphicsPipeline *pipeline = nullptr;
    Brisel::ModelMatrixUBO pool;
    std::vector<std::unique_ptr<EntityBindGroup>> entities;
    // Obtained from the renderer's material storage and not owned here; the destructor does not
    // touch it after removing the material.
    Brisel::DefaultMaterialStorage::MaterialResources *record = nullptr;
    VelGpu::Texture target;
    VelGpu::TextureView view;
};

void BindEntityAndMaterial(benchmark::State &state)
{
    Scene scene;
    // Without a pipeline the list stays empty; run then skips the benchmark, so layouts[0] is not
    // reached.
    const std::vector<BindGroupLayoutHandle> layouts = scene.pipeline ? scene.pipeline->bindGroupLayouts : std::vector<BindGroupLayoutHandle>();
    scene.run(state, [&](VelGpu::RenderPassCommandRecorder &pass, uint32_t draw, uint32_t frame) {
        scene.entities[draw]->bind(layouts[0], &pass, frame);
        // Each handler names its own set, and that number picks the matching layout from the
        // pipeline's list.
        for (BindGroup *handler : scene.record->bindGroups)
            handler->bind(layouts[handler->set()], &pass, frame);
    });
}
BENCHMARK(BindEntityAndMaterial);

void BindEntityAndMaterial_Reference(benchmark::State &state)
{
    Scene scene;
    // The same groups and offsets, looked up beforehand.
    std::vector<VelGpu::Handle<VelGpu::BindGroup_t>> entityGroups[2];
    // One single-element list per draw, built ahead so that the timed loop does not have to
    // assemble it.
    std::vector<std::vector<uint32_t>> offsets;
    VelGpu::Handle<VelGpu::BindGroup_t> materialGroups[2];
    // The lookups dereference the pipeline, record and collections, so they run only when these
    // exist. Otherwise the lists stay empty and run reports the error before using them.
    if (scene.ready()) {
        const BindGroupLayoutHandle entityLayout = scene.pipeline->bindGroupLayouts[0];
        for (const auto &entity : scene.entities) {
            // The groups are stored by frame first and draw second, so entityGroups[1][5] is what
            // draw 5 binds in every second iteration.
            for (uint32_t frame = 0; frame < 2; ++frame)
                entityGroups[frame].push_back(entity->collection(entityLayout)->bindGroups[frame].handle());
            offsets.push_back({ entity->dynamicOffset });
        }
        const BindGroup *handler = scene.record->bindGroups.front();
        for (uint32_t frame = 0; frame < 2; ++frame)
            materialGroups[frame] =
                    handler->collection(scene.pipeline->bindGroupLayouts[handler->set()])->bindGroups[frame].handle();
    }
    scene.run(state, [&](VelGpu::RenderPassCommandRecorder &pass, uint32_t draw, uint32_t frame) {
        // Set 0 gets the draw's own dynamic offset, which selects its matrix in the shared buffer.
        pass.setBindGroup(0, entityGroups[frame][draw], {}, offsets[draw]);
        // The set number is written out here, while the lookup above asks the handler for it; the
        // two must agree if the shader's material set is moved.
        pass.setBindGroup(3, materialGroups[frame]);
    });
}
BENCHMARK(BindEntityAndMaterial_Reference);

} // namespace
