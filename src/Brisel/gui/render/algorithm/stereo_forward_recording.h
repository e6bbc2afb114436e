#pragma once

// How the stereo forward algorithm records its renderables into the scene pass: the culling and
// ordering decisions, and the binds and draws of one list of renderables. The list recorder is a
// template over the pass, so that tests can watch every command through a pass of their own.
// Internal to the algorithm and its tests.

#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/mesh_storage.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/spatial/geometry.h>

#include <VelGpu/gpu_core.h>
#include <VelGpu/render_pass_command_recorder.h>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace Brisel::Private {

using Renderable = StereoForwardAlgorithm::RenderData::Renderable;
using BindGroupBlock = Render::BuildingBlocks::BindGroups::BindGroup;

// Whether a world-space sphere may be seen by at least one of the cameras whose frustum planes are
// given, six per camera. It is outside a camera when it lies wholly behind one of its planes; a
// sphere that touches a plane is inside. Without planes everything is visible.
bool isVisible(const MathUtils::Sphere &sphere, std::span<const glm::vec4> planes);

// Groups the list by material, and within a material by mesh.
void sortByMaterialThenMesh(std::vector<Renderable *> &list);
// Farthest first, by the distance of each world bounding-sphere centre from position along direction.
void sortBackToFront(std::vector<Renderable *> &list, const glm::vec3 &position, const glm::vec3 &direction);

// The sets (bit per set number) that a shader program declares bindings in: a draw with a
// pipeline of the program needs a bind group bound at each of them.
uint32_t requiredSets(const ShaderProgram *program);
// The sets among the pipeline's layouts that the blocks have bind groups for.
uint32_t coveredSets(const std::vector<BindGroupBlock *> &blocks, const Render::GraphicsPipeline &pipeline);

inline VelGpu::Handle<VelGpu::BindGroupLayout_t> layoutForSet(const Render::GraphicsPipeline &pipeline, uint32_t set)
{
    return set < pipeline.bindGroupLayouts.size() ? pipeline.bindGroupLayouts[set]
                                                  : VelGpu::Handle<VelGpu::BindGroupLayout_t>();
}

// Takes the entity block's groups for the renderable's entityBinding from the first of its
// pipelines whose layout for the block's set has a collection of one group per frame in flight;
// takes nothing when the renderable has blocks other than its entity block.
void takeEntityBinding(Renderable &renderable);

// Whether the renderable's entityBinding stands for its own blocks when drawn with a pipeline whose
// layout for the entity set is entityLayout.
inline bool hasEntityBinding(const Renderable &renderable, VelGpu::Handle<VelGpu::BindGroupLayout_t> entityLayout)
{
    const Renderable::EntityBinding &binding = renderable.entityBinding;
    return binding.layout.isValid() && binding.layout == entityLayout && renderable.bindGroups.size() == 1
            && binding.generation == renderable.entityBindGroup->generation();
}

// What one list is recorded against.
struct RenderableRecording {
    const std::vector<BindGroupBlock *> *entityBlocks = nullptr;
    const std::vector<BindGroupBlock *> *globalBlocks = nullptr;
    MeshStorage *meshStorage = nullptr;
    DefaultMaterialStorage *materialStorage = nullptr;
    // The stereo target's rotatedExtent: viewport and full scissor of the scene pass.
    VelGpu::Extent2D extent;
    uint32_t frame = 0;
    uint32_t phase = 0;
    // Empty: no culling.
    std::span<const glm::vec4> cullingPlanes;
    // Called for a skipped renderable whose pipeline reads a set with no bind group bound.
    std::function<void(const Render::GraphicsPipeline &pipeline, uint32_t set)> reportMissingSet;
};

// The pass the algorithm records into.
class GpuPass
{
public:
    explicit GpuPass(VelGpu::RenderPassCommandRecorder *pass)
        : m_pass(pass)
    {
    }
    void setPipeline(const Render::GraphicsPipeline &pipeline) { m_pass->setPipeline(pipeline.pipeline.handle()); }
    void setViewport(const VelGpu::Viewport &viewport) { m_pass->setViewport(viewport); }
    void setVertexBuffer(uint32_t index, VelGpu::Handle<VelGpu::Buffer_t> buffer, uint64_t offset)
    {
        m_pass->setVertexBuffer(index, buffer, offset);
    }
    void setIndexBuffer(VelGpu::Handle<VelGpu::Buffer_t> buffer, uint64_t offset, VelGpu::IndexType type)
    {
        m_pass->setIndexBuffer(buffer, offset, type);
    }
    void bind(const BindGroupBlock &block, VelGpu::Handle<VelGpu::BindGroupLayout_t> layout, uint32_t frame)
    {
        block.bind(layout, m_pass, frame);
    }
    // What the renderable's entity block would bind for the frame.
    void bindEntityGroup(const Renderable &renderable, uint32_t frame)
    {
        const Renderable::EntityBinding &binding = renderable.entityBinding;
        m_pass->setBindGroup(Render::BuildingBlocks::BindGroups::EntitySet, binding.groups[frame], {},
                             binding.dynamicOffsets);
    }
    void setScissor(const VelGpu::Rect2D &scissor) { m_pass->setScissor(scissor); }
    void draw(const VelGpu::DrawCommand &command) { m_pass->draw(command); }
    void drawIndexed(const VelGpu::DrawIndexedCommand &command) { m_pass->drawIndexed(command); }

private:
    VelGpu::RenderPassCommandRecorder *m_pass;
};

// What a draw reads outside the renderable itself lies scattered over the heap: its mesh renderer's
// mesh, material and draw commands, and its entity block's generation. Asking for those of the
// renderables a few places ahead lets their loads overlap with the draws recorded meanwhile instead
// of each draw waiting for its own. The draw commands' storage is asked for later, once the mesh
// renderer's line that points to it has had time to arrive.
// Always inlined: GCC finds a call without side effects and drops it, prefetches and all.
[[gnu::always_inline]] inline void prefetchAhead(const std::vector<Renderable *> &list, size_t index)
{
    constexpr size_t Distance = 4;
    if (index + Distance < list.size()) {
        const Renderable *ahead = list[index + Distance];
        if (const MeshRenderer *meshRenderer = ahead->meshRenderer) {
            __builtin_prefetch(&meshRenderer->mesh.get());
            __builtin_prefetch(&meshRenderer->material.get());
            __builtin_prefetch(&meshRenderer->drawCommands.get());
        }
        __builtin_prefetch(ahead->entityBindGroup.get());
    }
    if (index + Distance / 2 < list.size()) {
        if (const MeshRenderer *meshRenderer = list[index + Distance / 2]->meshRenderer)
            __builtin_prefetch(meshRenderer->drawCommands.get().data());
    }
}

template<typename Pass>
void bindBlocks(Pass &pass, const std::vector<BindGroupBlock *> &blocks, const Render::GraphicsPipeline &pipeline,
                uint32_t frame)
{
    for (const BindGroupBlock *block : blocks)
        pass.bind(*block, layoutForSet(pipeline, block->set()), frame);
}

// Binds and draws the list in order. A pipeline is bound only when it changes; the entity, global
// and material blocks are bound again after a change of pipeline layout, the material blocks alone
// after a change of material; each renderable's own blocks always, straight from its entityBinding
// where that stands for them.
template<typename Pass>
void recordRenderableList(const std::vector<Renderable *> &list, Pass &pass, const RenderableRecording &recording)
{
    static const std::vector<BindGroupBlock *> NoBlocks;
    const Render::GraphicsPipeline *boundPipeline = nullptr;
    const Material *drawnMaterial = nullptr;
    bool sharedBlocksBound = false;

    // What the sets of the current pipeline and material are served by, worked out again only when
    // either changes.
    const Render::GraphicsPipeline *checkedPipeline = nullptr;
    const Material *checkedMaterial = nullptr;
    bool checked = false;
    uint32_t requiredMask = 0;
    uint32_t sharedMask = 0;
    uint32_t materialMask = 0;
    VelGpu::Handle<VelGpu::BindGroupLayout_t> entityLayout;
    const std::vector<BindGroupBlock *> *materialBlocks = &NoBlocks;
    const bool framed = recording.frame < StereoForwardAlgorithm::FramesInFlight;
    const Mesh *lastMeshKey = nullptr;
    const MeshStorage::MeshResources *lastMesh = nullptr;

    const VelGpu::Viewport viewport{ .x = 0.0f,
                                     .y = 0.0f,
                                     .width = static_cast<float>(recording.extent.width),
                                     .height = static_cast<float>(recording.extent.height),
                                     .minDepth = 0.0f,
                                     .maxDepth = 1.0f };
    const VelGpu::Rect2D fullScissor{ 0, 0, recording.extent.width, recording.extent.height };

    for (size_t index = 0; index < list.size(); ++index) {
        prefetchAhead(list, index);
        Renderable *renderable = list[index];
        if (!recording.cullingPlanes.empty()
            && !isVisible(MathUtils::transformSphere(renderable->worldMatrix, renderable->localBoundingSphere),
                          recording.cullingPlanes))
            continue;
        const Render::GraphicsPipeline *pipeline =
                recording.phase < renderable->pipelines.size() ? renderable->pipelines[recording.phase] : nullptr;
        if (!pipeline || !pipeline->isValid())
            continue;
        MeshRenderer *meshRenderer = renderable->meshRenderer;
        // Sorted lists hold runs of one mesh: its record is looked up once per run.
        Mesh *meshKey = meshRenderer->mesh.get();
        if (meshKey != lastMeshKey || !lastMesh) {
            lastMesh = recording.meshStorage->resources(meshKey);
            lastMeshKey = meshKey;
        }
        const MeshStorage::MeshResources *mesh = lastMesh;
        if (!mesh)
            continue;
        Material *material = meshRenderer->material.get();

        if (!checked || pipeline != checkedPipeline || material != checkedMaterial) {
            if (!checked || pipeline != checkedPipeline) {
                sharedMask = coveredSets(*recording.entityBlocks, *pipeline)
                        | coveredSets(*recording.globalBlocks, *pipeline);
                entityLayout = layoutForSet(*pipeline, Render::BuildingBlocks::BindGroups::EntitySet);
            }
            DefaultMaterialStorage::MaterialResources *resources =
                    material ? recording.materialStorage->resources(material) : nullptr;
            materialBlocks = resources ? &resources->bindGroups : &NoBlocks;
            requiredMask = requiredSets(material ? material->shaderProgram.get() : nullptr);
            materialMask = coveredSets(*materialBlocks, *pipeline);
            checkedPipeline = pipeline;
            checkedMaterial = material;
            checked = true;
        }
        const bool direct = framed && hasEntityBinding(*renderable, entityLayout);
        const uint32_t ownMask = direct ? 1u << Render::BuildingBlocks::BindGroups::EntitySet
                                        : coveredSets(renderable->bindGroups, *pipeline);
        const uint32_t missing = requiredMask & ~(sharedMask | materialMask | ownMask);
        if (missing != 0) {
            if (recording.reportMissingSet)
                recording.reportMissingSet(*pipeline, static_cast<uint32_t>(std::countr_zero(missing)));
            continue;
        }

        if (pipeline != boundPipeline) {
            pass.setPipeline(*pipeline);
            pass.setViewport(viewport);
            if (!boundPipeline || boundPipeline->layout != pipeline->layout)
                sharedBlocksBound = false;
            boundPipeline = pipeline;
        }

        for (size_t i = 0; i < mesh->vertexBuffers.size(); ++i) {
            const auto &offsets = mesh->vertexBufferOffsets[i];
            pass.setVertexBuffer(static_cast<uint32_t>(i), mesh->vertexBuffers[i],
                                 recording.frame == 0 ? offsets.first : offsets.second);
        }
        if (mesh->hasIndexBuffer) {
            pass.setIndexBuffer(mesh->indexBuffer, mesh->indexBufferOffsets[recording.frame & 1],
                                static_cast<VelGpu::IndexType>(mesh->indexType));
        }

        if (!sharedBlocksBound) {
            bindBlocks(pass, *recording.entityBlocks, *pipeline, recording.frame);
            bindBlocks(pass, *recording.globalBlocks, *pipeline, recording.frame);
            bindBlocks(pass, *materialBlocks, *pipeline, recording.frame);
            sharedBlocksBound = true;
        } else if (material != drawnMaterial) {
            bindBlocks(pass, *materialBlocks, *pipeline, recording.frame);
        }
        drawnMaterial = material;
        if (direct)
            pass.bindEntityGroup(*renderable, recording.frame);
        else
            bindBlocks(pass, renderable->bindGroups, *pipeline, recording.frame);

        const std::vector<MeshRenderer::DrawCommand> &commands = meshRenderer->drawCommands.get();
        const MeshRenderer::DrawCommand wholeMesh{
            .count = mesh->hasIndexBuffer ? static_cast<uint32_t>(mesh->indexCount) : mesh->vertexCount,
            .instanceCount = 1,
            .first = 0,
            .vertexOffset = 0,
            .firstInstance = 0,
            .scissor = {}
        };
        const std::span<const MeshRenderer::DrawCommand> draws =
                commands.empty() ? std::span<const MeshRenderer::DrawCommand>(&wholeMesh, 1)
                                 : std::span<const MeshRenderer::DrawCommand>(commands);
        for (const MeshRenderer::DrawCommand &command : draws) {
            const MeshRenderer::Scissor &scissor = command.scissor;
            pass.setScissor(scissor.width != 0 && scissor.height != 0
                                    ? VelGpu::Rect2D{ scissor.x, scissor.y, scissor.width, scissor.height }
                                    : fullScissor);
            if (mesh->hasIndexBuffer) {
                pass.drawIndexed({ .indexCount = command.count,
                                   .instanceCount = command.instanceCount,
                                   .firstIndex = command.first,
                                   .vertexOffset = command.vertexOffset,
                                   .firstInstance = command.firstInstance });
            } else {
                // Without indices there is nothing to offset.
                pass.draw({ .vertexCount = command.count,
                            .instanceCount = command.instanceCount,
                            .firstVertex = command.first,
                            .firstInstance = command.firstInstance });
            }
        }
    }
}

} // namespace Brisel::Private
