// The render algorithm's graphics pipelines: creation, the cache lookup and eviction.
#include <Brisel/gui/render/algorithm/algorithm.h>

#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/device.h>
#include <VelGpuUtils/resource_deleter.h>
#include <VelGpu/render_pass_command_recorder.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Brisel {

namespace Render {

// On false nothing was set, so the recorder keeps whatever pipeline it had before: the caller must
// skip the draws meant for this one.
bool GraphicsPipeline::bind(VelGpu::RenderPassCommandRecorder &recorder) const
{
    if (!pipeline.isValid())
        return false;
    recorder.setPipeline(pipeline);
    return true;
}

} // namespace Render

namespace {

// The two overloads let the generic eviction in cleanupUnusedPipelines pick the matching bin list
// by the type of the record's pipeline. The bin takes over ownership.
void deferDestruction(VelGpuUtils::ResourceDeleter::Bin &bin, VelGpu::GraphicsPipeline &&pipeline)
{
    bin.graphicsPipelines.push_back(std::move(pipeline));
}

void deferDestruction(VelGpuUtils::ResourceDeleter::Bin &bin, VelGpu::RayTracingPipeline &&pipeline)
{
    bin.rayTracingPipelines.push_back(std::move(pipeline));
}

// The first vertex input of the program for which the format has no attribute at the same location;
// null when every input finds one. gl_VertexIndex is fed by the draw, not the mesh.
const ShaderAttribute *unsuppliedInput(const VelGpu::VertexOptions *format, const ShaderProgram &program)
{
    for (const ShaderAttribute &input : program.attributes()) {
        if (input.name == "gl_VertexIndex")
            continue;
        // Only locations are compared, not formats. With inputs at 0, 1 and 2 and attributes at 0
        // and 2, the input at 1 is returned. A null format supplies nothing, so the first input
        // other than gl_VertexIndex is returned.
        if (!format
            || std::none_of(format->attributes.begin(), format->attributes.end(),
                            [&](const VelGpu::VertexAttribute &a) { return a.location == input.location; }))
            return &input;
    }
    return nullptr;
}

// A null format is allowed and prints the headings alone.
void dumpVertexFormat(spdlog::logger &logger, const VelGpu::VertexOptions *format)
{
    VEL_LOG_WARN(&logger, "VertexFormat:");
    VEL_LOG_WARN(&logger, "    VertexAttributes:");
    if (format)
        for (const VelGpu::VertexAttribute &attribute : format->attributes)
            VEL_LOG_WARN(&logger, "        VertexAttribute (location: {}, binding: {}, format: {}, offset: {})",
                         attribute.location, attribute.binding, static_cast<uint32_t>(attribute.format),
                         attribute.offset);
    VEL_LOG_WARN(&logger, "    VertexBufferLayouts:");
    if (format)
        for (const VelGpu::VertexBufferLayout &layout : format->buffers)
            VEL_LOG_WARN(&logger, "        Binding (binding: {}, stride: {}, rate: {})", layout.binding, layout.stride,
                         layout.inputRate);
}

constexpr uint32_t VertexStage = 0x1; // VK_SHADER_STAGE_VERTEX_BIT

std::string nameOf(const ShaderProgram &program)
{
    return program.objectName.empty() ? std::string("(unnamed)") : program.objectName;
}

} // namespace

uint32_t RenderAlgorithm::effectiveSamples(const RenderStateSet *states) const
{
    // The set's own state wins: a set asking for 4 samples gets 4 even when the algorithm is at 1.
    // A null set falls back to the algorithm's count, so a key can be built before the states are
    // checked.
    const SamplesCount count = states && states->hasMultisampleState() ? states->multisampleState().samples.get()
                                                                        : samples.get();
    return static_cast<uint32_t>(count);
}

Render::GraphicsPipeline *RenderAlgorithm::findOrCreateGraphicsPipeline(const VelGpu::VertexOptions *vertexFormat,
                                                                        ShaderProgram *program,
                                                                        const RenderStateSet *states, uint32_t viewCount)
{
    // The key holds the resolved sample count. When the algorithm's samples change, sets without a
    // multisample state therefore miss the cache and get new pipelines, while the old ones go
    // unused and age out.
    const Render::PipelineKey key(vertexFormat, program, states, effectiveSamples(states), viewCount);
    if (Render::GraphicsPipeline *record = graphicsPipelines.find(key)) {
        // Each lookup starts the countdown afresh, so a pipeline requested every frame is never
        // evicted by cleanupUnusedPipelines.
        record->unusedCountdown = Render::PipelineUnusedCountdown;
        return record;
    }
    // A record without a pipeline is stored too. A failing combination is thus tried and logged
    // once, not at every request, and is tried again only after its record has left the cache.
    return graphicsPipelines.insert(key, createGraphicsPipeline(vertexFormat, program, states, viewCount));
}

Render::GraphicsPipeline RenderAlgorithm::createGraphicsPipeline(const VelGpu::VertexOptions *vertexFormat,
                                                                 ShaderProgram *program, const RenderStateSet *states,
                                                                 uint32_t viewCount)
{
    // Stays empty on each early return below, which is how callers learn of the failure: bind then
    // returns false.
    Render::GraphicsPipeline record;
    if (!program) {
        VEL_LOG_ERROR(logger, "Cannot create a graphics pipeline without a shader program");
        return record;
    }
    // A mismatch is always logged with both sides dumped, but it ends the attempt only when an
    // input has no attribute at its location. A differing format at a supplied location goes on to
    // creation.
    if (!program->isCompatibleWithVertexFormat(vertexFormat)) {
        VEL_LOG_CRITICAL(logger, "Incompatible mesh vertex format and shaderProgram");
        dumpVertexFormat(*logger, vertexFormat);
        program->dump();
        // A format that differs at a location the mesh does supply may still draw; an input the
        // mesh lacks altogether would read outside every vertex buffer.
        if (const ShaderAttribute *input = unsuppliedInput(vertexFormat, *program)) {
            VEL_LOG_ERROR(logger,
                          "Cannot create a graphics pipeline for shader program {}: the mesh has no vertex attribute "
                          "at location {} for the input {}",
                          nameOf(*program), input->location, input->name);
            return record;
        }
    }
    // Without a renderer no program can be known, so that case takes the same error path.
    const ShaderProgramStorage::ShaderProgramResources *resources =
            renderer ? renderer->shaderProgramStorage().resources(program) : nullptr;
    if (!resources) {
        VEL_LOG_ERROR(logger, "Cannot create a graphics pipeline for shader program {}: the renderer does not know it",
                      nameOf(*program));
        return record;
    }
    // A program whose vertex shader could not be read (a missing file, say) has no vertex stage;
    // drivers are not required to survive a graphics pipeline without one.
    const bool hasVertexStage = std::ranges::any_of(resources->shaderModules, [](const auto &stage) {
        // Both conditions count: a vertex stage may be listed while its module is invalid.
        return stage.stage == VertexStage && stage.module.isValid();
    });
    if (!hasVertexStage) {
        VEL_LOG_ERROR(logger, "Cannot create a graphics pipeline for shader program {}: it has no vertex shader",
                      nameOf(*program));
        return record;
    }
    if (!states) {
        VEL_LOG_ERROR(logger, "Cannot create a graphics pipeline for shader program {} without render states",
                      nameOf(*program));
        return record;
    }

    VelGpu::Device &device = *renderer->device();
    // Acquired only after the last check, so the early returns hold no layout reference to give
    // back. If the GPU refuses the pipeline further down, the record keeps this reference until it
    // is evicted or cleanupPipelines runs.
    record.layout = pipelineLayoutCache.acquire(device, *resources);
    record.bindGroupLayouts = resources->bindGroupLayoutHandles;

    VelGpu::GraphicsPipelineOptions options;
    // Only module handles are passed on, so the modules stay with the shader program storage. Each
    // shader must have its entry point named main.
    for (const ShaderProgramStorage::ShaderStageModule &module : resources->shaderModules)
        options.shaderStages.push_back({ module.module.handle(), module.stage, "main", {} });
    options.layout = record.layout;
    // Without a mesh format the vertex options keep their defaults, which suits a program that
    // reads nothing but gl_VertexIndex.
    if (vertexFormat)
        options.vertex = *vertexFormat;
    options.renderTargets = states->colorBlendState().renderTargets.get();

    // Sub-states the set does not specify keep their defaults.
    const DepthStencilState defaultDepthStencil;
    // The default is a named local because this reference may bind to it and is read while the
    // options are filled.
    const DepthStencilState &depthStencil =
            states->hasDepthStencilState() ? states->depthStencilState() : defaultDepthStencil;
    // The properties are read once, here: a pipeline that already exists does not follow later
    // changes to its state set.
    options.depthStencil = { .format = depthStencil.format.get(),
                             .depthTestEnabled = depthStencil.depthTestEnabled.get(),
                             .depthWritesEnabled = depthStencil.depthWritesEnabled.get(),
                             .depthCompareOperation = depthStencil.depthCompareOperation.get(),
                             .stencilTestEnabled = depthStencil.stencilTestEnabled.get(),
                             .stencilFront = depthStencil.stencilFront.get(),
                             .stencilBack = depthStencil.stencilBack.get(),
                             .resolveDepthStencil = depthStencil.resolveDepthStencil.get(),
                             .depthClampEnabled = false };
    const PrimitiveRasterizerState defaultRasterizer;
    const PrimitiveRasterizerState &rasterizer =
            states->hasPrimitiveRasterizerState() ? states->primitiveRasterizerState() : defaultRasterizer;
    options.primitive = { .topology = rasterizer.topology.get(),
                          .primitiveRestart = rasterizer.primitiveRestart.get(),
                          .cullMode = rasterizer.cullMode.get(),
                          .frontFace = rasterizer.frontFace.get(),
                          .polygonMode = rasterizer.polygonMode.get(),
                          .patchControlPoints = rasterizer.patchControlPoints.get(),
                          .depthBias = rasterizer.depthBias.get(),
                          .lineWidth = rasterizer.lineWidth.get(),
                          .rasterizerDiscardEnabled = false };
    // Has to be the same count that findOrCreateGraphicsPipeline puts in the key, otherwise a
    // pipeline cached under 4 samples could have been built with 1. The full mask lets every
    // sample be written.
    options.multisample = { .samples = effectiveSamples(states),
                            .sampleMasks = { 0xFFFFFFFFu },
                            .alphaToCoverageEnabled = false };
    options.viewCount = viewCount;

    record.pipeline = device.createGraphicsPipeline(options);
    if (!record.pipeline.isValid())
        VEL_LOG_ERROR(logger, "The GPU could not create a graphics pipeline for shader program {}", nameOf(*program));
    return record;
}

void RenderAlgorithm::cleanupUnusedPipelines()
{
    // Destroyed with the frame slot's other releases, not here: lavapipe destroys a pipeline only
    // once its queue has drawn what it was given, and this runs just after a frame was submitted.
    VelGpuUtils::ResourceDeleter *deleter = renderer ? renderer->threadResourceDeleter() : nullptr;
    // Generic over the cache, so graphics and ray-tracing pipelines age by the same rule.
    const auto evict = [this, deleter](auto &cache) {
        using Key = Render::PipelineKey;
        // Keys are collected first and erased after the walk, so the cache is not altered while
        // forEach goes through it.
        std::vector<Key> expired;
        cache.forEach([&](const Key &key, auto &record) {
            // The value is tested before it is decremented: a record armed with 2 survives two
            // cleanups and goes at the third. The step below zero does no harm, as the record is
            // erased in the same call.
            if (record.unusedCountdown-- != 0)
                return;
            expired.push_back(key);
            // Moving the pipeline into the current bin postpones its destruction. Records of
            // failed creations have nothing to move but still expire here.
            if (deleter && record.isValid())
                deferDestruction(deleter->currentBin(), std::move(record.pipeline));
            // After a move this only resets the emptied member; without a deleter it destroys the
            // pipeline on the spot.
            record.pipeline = {};
            pipelineLayoutCache.release(record.layout);
        });
        for (const Key &key : expired)
            cache.erase(key);
    };
    evict(graphicsPipelines);
    evict(rayTracingPipelines);
}

void RenderAlgorithm::cleanupPipelines()
{
    // Unlike the eviction above, nothing is put in a bin: pipelines are destroyed immediately, so
    // the GPU must have finished with all of them before this is called.
    const auto release = [this](auto &cache) {
        cache.forEach([&](const Render::PipelineKey &, auto &record) {
            record.pipeline = {};
            pipelineLayoutCache.release(record.layout);
        });
        // Comes after the walk because the records are what tells which layouts to release;
        // cleared earlier, those references would stay counted in pipelineLayoutCache.
        cache.clear();
    };
    release(graphicsPipelines);
    release(rayTracingPipelines);
}

} // namespace Brisel
