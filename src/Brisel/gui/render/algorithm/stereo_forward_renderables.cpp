// The renderables of the stereo forward algorithm: one per mesh renderer, with the phases that draw
// it, a pipeline per phase, its own bind groups and a model-matrix slot in a shared pool.
#include <Brisel/gui/render/algorithm/stereo_forward_algorithm.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/transform.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/light_bind_group.h>
#include <Brisel/gui/render/algorithm/building_blocks/material_bind_group_handler.h>
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_pools.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/algorithm/building_blocks/render_target_resources.h>
#include <Brisel/gui/render/algorithm/building_blocks/world_matrix.h>
#include <Brisel/gui/render/algorithm/stereo_forward_recording.h>
#include <Brisel/gui/render/buffer_upload.h>
#include <Brisel/gui/render/default_material_storage.h>
#include <Brisel/gui/render/render_target.h>
#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/shader_program.h>

#include <VelBindings/property_observer.h>
#include <VelGpu/adapter.h>
#include <VelGpu/device.h>

#include <algorithm>
#include <stdexcept>

namespace Brisel {

using Forward::BuildingBlocks::RenderTargetResources;
using Forward::BuildingBlocks::BindGroups::EntityBindGroup;
using Render::BuildingBlocks::BindGroups::BindGroup;

namespace {

// A set number past the pipeline's layouts gives a default handle instead of an out-of-range read:
// with two layouts, sets 0 and 1 return theirs and set 2 the default one.
// createRenderableBindGroups hands the result on for whichever set each block names.
Render::BuildingBlocks::BindGroups::BindGroupLayoutHandle layoutForSet(const Render::GraphicsPipeline &pipeline,
                                                                      uint32_t set)
{
    return set < pipeline.bindGroupLayouts.size() ? pipeline.bindGroupLayouts[set]
                                                  : Render::BuildingBlocks::BindGroups::BindGroupLayoutHandle();
}

// Whether the set's blocks have bind groups for one of the pipeline's layouts already.
bool hasCollectionFor(const std::vector<BindGroup *> &blocks, const Render::GraphicsPipeline &pipeline)
{
    // back() on an empty vector is undefined. Answering false costs nothing, since the caller then
    // loops over no blocks.
    if (blocks.empty())
        return false;
    // Only the last block is asked, on behalf of the whole list: createRenderableBindGroups fills
    // the blocks in list order in one loop, so the last one gets its groups after the others.
    const BindGroup *last = blocks.back();
    return std::any_of(pipeline.bindGroupLayouts.begin(), pipeline.bindGroupLayouts.end(),
                       [last](const auto &layout) { return layout.isValid() && last->collection(layout); });
}

// Each block gives up its bind groups first and then what else it holds, all through the deleter.
// The list and the blocks themselves stay, so createRenderableBindGroups can fill the same blocks
// again right afterwards.
void releaseBlocks(const std::vector<BindGroup *> &blocks, VelGpuUtils::ResourceDeleter *deleter)
{
    for (BindGroup *block : blocks) {
        block->releaseBindGroups(deleter);
        block->release(deleter);
    }
}

} // namespace

// An observer of one world-matrix property that queues itself on the algorithm's list of moved
// followers at the first change after each frame's update. It names its renderable by index in
// renderables, which removeMeshRenderer keeps right. The property forgets it when the transform goes;
// the entity tree has changed shape then, so the renderable looks its transform up again.
struct StereoForwardAlgorithm::RenderData::WorldMatrixFollower {
    // The observer gets this follower's own address as its callback context, so the follower must
    // stay where it was built. The renderable therefore holds it by pointer, and moving the
    // renderable leaves it in place.
    WorldMatrixFollower(VelBindings::Property<glm::mat4> &matrix, std::vector<WorldMatrixFollower *> &movedList,
                        size_t renderableIndex)
        : observer(matrix, this, &changed)
        , moved(movedList)
        , renderable(renderableIndex)
    {
    }
    // The observer and the moved list both hold the follower's address; a copy would be known to
    // neither. Deleting the copy operations also keeps the compiler from generating moves.
    WorldMatrixFollower(const WorldMatrixFollower &) = delete;
    WorldMatrixFollower &operator=(const WorldMatrixFollower &) = delete;
    ~WorldMatrixFollower()
    {
        // A queued follower must leave the list before it dies, or the next updateRenderables
        // would follow a dangling pointer. The flag spares the linear search when it isn't queued.
        if (queued)
            std::erase(moved, this);
    }

    static void changed(void *context)
    {
        auto *follower = static_cast<WorldMatrixFollower *>(context);
        // Ten changes between two updates leave one entry: the first queues the follower, the
        // other nine return here, and updateRenderables reads only the final matrix.
        if (follower->queued)
            return;
        follower->queued = true;
        follower->moved.push_back(follower);
    }

    VelBindings::PropertyObserver<glm::mat4> observer;
    // The algorithm's m_movedFollowers. It has to outlive the follower, whose destructor may erase
    // from it.
    std::vector<WorldMatrixFollower *> &moved;
    // An index rather than a pointer, because renderables may reallocate as it grows.
    size_t renderable;
    // True exactly while the follower is in the moved list; updateRenderables clears the flag for
    // each entry before it empties the list.
    bool queued = false;
};

// These members are defaulted here, after WorldMatrixFollower is defined, because the owning
// pointer to it can only delete a complete type.
StereoForwardAlgorithm::RenderData::Renderable::Renderable() = default;
StereoForwardAlgorithm::RenderData::Renderable::~Renderable() = default;
StereoForwardAlgorithm::RenderData::Renderable::Renderable(Renderable &&) noexcept = default;
StereoForwardAlgorithm::RenderData::Renderable &
StereoForwardAlgorithm::RenderData::Renderable::operator=(Renderable &&) noexcept = default;

uint64_t StereoForwardAlgorithm::minUniformBufferOffsetAlignment() const
{
    return renderer->device()->adapter()->properties().limits.minUniformBufferOffsetAlignment;
}

// Only sets up the record and takes its matrix slot. Pipelines and bind groups wait for the next
// updateRenderables, which finds the renderable marked dirty by updatePhaseMask.
void StereoForwardAlgorithm::addMeshRenderer(MeshRenderer *meshRenderer)
{
    RenderData::Renderable renderable;
    renderable.entityBindGroup = std::make_unique<EntityBindGroup>();
    // A plain pointer to the block that entityBindGroup owns. The block lives on the heap, so the
    // pointer survives the move into renderables below. As the list's single entry it also meets
    // hasEntityBinding's condition of exactly one block.
    renderable.bindGroups.push_back(renderable.entityBindGroup.get());
    renderable.meshRenderer = meshRenderer;
    // Reads the entity through meshRenderer, which must be set by now.
    updatePhaseMask(renderable);
    renderable.localBoundingSphere = meshRenderer->localBoundingSphere();
    const Forward::BuildingBlocks::ModelMatrixSlot slot =
            Forward::BuildingBlocks::takeModelMatrixSlot(entityBindGroups.modelMatrixUbos, minUniformBufferOffsetAlignment());
    renderable.modelMatrixUboIndex = slot.pool;
    renderable.modelMatrixSlot = slot.slot;
    renderables.push_back(std::move(renderable));
}

// A linear search. The result points into the vector, so it is good only until the next renderable
// is added or removed; null means the mesh renderer was never added or is gone.
StereoForwardAlgorithm::RenderData::Renderable *StereoForwardAlgorithm::findRenderable(const MeshRenderer *meshRenderer)
{
    const auto found = std::find_if(renderables.begin(), renderables.end(),
                                    [meshRenderer](const auto &r) { return r.meshRenderer == meshRenderer; });
    return found == renderables.end() ? nullptr : &*found;
}

void StereoForwardAlgorithm::updateMeshRenderer(MeshRenderer *meshRenderer)
{
    RenderData::Renderable *renderable = findRenderable(meshRenderer);
    if (!renderable)
        return;
    updatePhaseMask(*renderable);
    renderable->localBoundingSphere = meshRenderer->localBoundingSphere();
    // UINT64_MAX serves as a generation that matches no real one, so the next updateRenderables
    // calls followNearestTransform even if the entity tree kept its shape.
    renderable->transformGeneration = UINT64_MAX; // its entity may be another one now
}

void StereoForwardAlgorithm::removeMeshRenderer(MeshRenderer *meshRenderer)
{
    // The mesh renderer may already be destroyed: it is only compared.
    const auto found = std::find_if(renderables.begin(), renderables.end(),
                                    [meshRenderer](const auto &r) { return r.meshRenderer == meshRenderer; });
    if (found == renderables.end())
        return;
    // The slot and the blocks are given back while the renderable still exists; the erase below
    // ends it and invalidates the iterator, which is also why the index is computed first.
    Forward::BuildingBlocks::freeModelMatrixSlot(entityBindGroups.modelMatrixUbos,
                                                 { found->modelMatrixUboIndex, found->modelMatrixSlot });
    releaseBlocks(found->bindGroups, renderer->threadResourceDeleter());
    const auto index = static_cast<size_t>(found - renderables.begin());
    // The removed renderable's follower is destroyed here and takes itself off the moved list if
    // it was queued.
    renderables.erase(found);
    // Later renderables have shifted down by one: after removing index 2 of five, those at 3 and 4
    // sit at 2 and 3. A follower with its old index would write its matrix into a neighbour's
    // renderable, or past the end.
    for (size_t i = index; i < renderables.size(); ++i) {
        if (RenderData::WorldMatrixFollower *follower = renderables[i].worldMatrixFollower.get())
            follower->renderable = i;
    }
}

void StereoForwardAlgorithm::updatePhaseMask(RenderData::Renderable &renderable)
{
    const std::vector<RenderPhase> &phases = renderPhases.get();
    // With null entries updateRenderablePipelines sees any pipeline it finds as a change and makes
    // the bind groups anew. Until then recordRenderableList skips the renderable, as it does for
    // any null pipeline.
    renderable.pipelines.assign(phases.size(), nullptr);
    // The default binding has no valid layout, so hasEntityBinding refuses it until
    // takeEntityBinding fills it again.
    renderable.entityBinding = {};
    renderable.dirty = true;
    // Without an entity there is no layer mask to match against the phases, so the renderable ends
    // up in none of them.
    Entity *entity = renderable.meshRenderer->entity.get();
    if (entity)
        computePhaseMask(phases, entity->layerMask.get(), renderable.phaseMask);
    else
        renderable.phaseMask.reset();
}

void StereoForwardAlgorithm::compactModelMatrixPools()
{
    Forward::BuildingBlocks::compactModelMatrixPools(entityBindGroups.modelMatrixUbos,
                                                     renderer->threadResourceDeleter());
}

// Brings the renderables up to date for a frame: first the matrix pools, then the matrices that
// moved, then transforms after a change of the entity tree, and last the pipelines of dirty
// renderables. A clean renderable in an unchanged tree costs two comparisons and a countdown
// refresh.
void StereoForwardAlgorithm::updateRenderables()
{
    compactModelMatrixPools();
    for (ModelMatrixUBO &pool : entityBindGroups.modelMatrixUbos) {
        if (!pool.buffer.isValid()) {
            // Built on first use and shared by every pool that needs a buffer, which thus starts
            // out zeroed.
            static const std::vector<uint8_t> zeros(ModelMatrixUBO::Size, 0);
            pool.buffer = Render::createUniformBuffer(*renderer->device(), *renderer->queue(), zeros);
        }
    }

    RenderTargetResources *stereo = perTargetData(static_cast<uint32_t>(stereoRenderTargetIndex.get()));
    const std::vector<RenderPhase> &phases = renderPhases.get();
    // Only the transforms that moved are read: the others' matrices are still the renderables' copies.
    for (RenderData::WorldMatrixFollower *follower : m_movedFollowers) {
        // Cleared even when the property is gone, since every entry leaves the list below. A flag
        // left set would make changed() ignore all later moves.
        follower->queued = false;
        // A null property means the transform was destroyed. The renderable keeps its old matrix
        // for the moment, and the generation check below looks for another transform.
        if (const VelBindings::Property<glm::mat4> *matrix = follower->observer.property())
            renderables[follower->renderable].worldMatrix = matrix->get();
    }
    // Emptied before followNearestTransform can replace followers, so that no pointer to a
    // destroyed one stays behind.
    m_movedFollowers.clear();
    const uint64_t structureGeneration = Entity::structureGeneration();
    for (size_t index = 0; index < renderables.size(); ++index) {
        RenderData::Renderable &renderable = renderables[index];
        // The walk to the nearest transform is repeated only after the tree has changed shape;
        // plain movement arrives through the followers above.
        if (renderable.transformGeneration != structureGeneration)
            followNearestTransform(renderable, index, structureGeneration);
        if (!renderable.dirty) {
            keepPipelines(renderable);
            continue;
        }
        if (stereo)
            updateRenderablePipelines(renderable, phases, *stereo->target);
        renderable.dirty = false;
    }
}

// A clean renderable doesn't ask findOrCreateGraphicsPipeline for its pipelines again, so their
// countdown is set back to its full value here. Null entries belong to phases that have no
// pipeline for it.
void StereoForwardAlgorithm::keepPipelines(RenderData::Renderable &renderable)
{
    for (Render::GraphicsPipeline *pipeline : renderable.pipelines) {
        if (pipeline)
            pipeline->unusedCountdown = Render::PipelineUnusedCountdown;
    }
}

void StereoForwardAlgorithm::followNearestTransform(RenderData::Renderable &renderable, size_t index,
                                                    uint64_t structureGeneration)
{
    // Noted before the early return, so that a renderable without any transform isn't searched
    // again until the tree changes.
    renderable.transformGeneration = structureGeneration;
    Transform *transform = Forward::BuildingBlocks::nearestTransform(renderable.meshRenderer->entity.get());
    if (!transform) {
        // With no transform to follow, the renderable is drawn with the identity matrix.
        renderable.worldMatrixFollower.reset();
        renderable.worldMatrix = glm::mat4(1.0f);
        return;
    }
    // A follower whose transform went has lost its property, even when another transform now sits at
    // the same address.
    RenderData::WorldMatrixFollower *follower = renderable.worldMatrixFollower.get();
    if (!follower || follower->observer.property() != &transform->worldMatrix)
        renderable.worldMatrixFollower =
                std::make_unique<RenderData::WorldMatrixFollower>(transform->worldMatrix, m_movedFollowers, index);
    // The follower reports only later changes, so the current matrix has to be copied once here.
    renderable.worldMatrix = transform->worldMatrix.get();
}

void StereoForwardAlgorithm::updateRenderablePipelines(RenderData::Renderable &renderable,
                                                       const std::vector<RenderPhase> &phases, RenderTarget &target)
{
    MeshRenderer *meshRenderer = renderable.meshRenderer;
    Mesh *mesh = meshRenderer->mesh.get();
    Material *material = meshRenderer->material.get();
    // The renderable's groups are made at most once per call, from the first changed pipeline that
    // isn't null; later phases of the same call don't release and rebuild them.
    bool bindGroupsMade = false;
    for (size_t i = 0; i < phases.size(); ++i) {
        if (i >= MaxRenderPhases)
            throw std::out_of_range("invalid bitset position");
        if (!renderable.phaseMask.test(i))
            continue;
        // The mesh renderer's own states win; the phase fills in what it leaves out.
        RenderStateSet states = meshRenderer->renderStates.get();
        states.applyMissingStates(phases[i].renderStates);
        std::vector<VelGpu::RenderTargetOptions> colorTargets = states.colorBlendState().renderTargets.get();
        // With no colour targets given, the pipeline gets a single one in the render target's own
        // format, without blending options.
        if (colorTargets.empty()) {
            colorTargets.push_back({ .format = target.colorFormat(), .writeMask = 0xF, .blending = {} });
        } else {
            for (VelGpu::RenderTargetOptions &colorTarget : colorTargets) {
                // UNDEFINED means the render target's format; an explicit format is kept. The
                // depth format below follows the same rule.
                if (colorTarget.format == VelGpu::Format::UNDEFINED)
                    colorTarget.format = target.colorFormat();
            }
        }
        states.colorBlendState().renderTargets.set(std::move(colorTargets));
        if (states.depthStencilState().format.get() == VelGpu::Format::UNDEFINED)
            states.depthStencilState().format.set(target.depthFormat());

        // The states must be complete by now, as they go into the pipeline lookup. A missing mesh
        // or material is passed as null, and a null result is handled below.
        Render::GraphicsPipeline *pipeline =
                findOrCreateGraphicsPipeline(mesh ? &mesh->vertexFormat.get() : nullptr,
                                             material ? material->shaderProgram.get() : nullptr, &states, target.layers);
        // An unchanged pipeline keeps the groups already made for it.
        if (pipeline == renderable.pipelines[i])
            continue;
        renderable.pipelines[i] = pipeline;
        if (!bindGroupsMade && pipeline) {
            createRenderableBindGroups(renderable, pipeline, material);
            bindGroupsMade = true;
        }
    }
    // Comes last because createRenderableBindGroups may just have replaced the entity block's
    // groups; a binding taken earlier would hold the released ones.
    Private::takeEntityBinding(renderable);
}

void StereoForwardAlgorithm::createRenderableBindGroups(RenderData::Renderable &renderable,
                                                        Render::GraphicsPipeline *pipeline, Material *material)
{
    // The old groups must go before new ones are created in the same blocks.
    releaseBlocks(renderable.bindGroups, renderer->threadResourceDeleter());
    renderable.entityBindGroup->modelMatrixUboIndex = static_cast<uint32_t>(renderable.modelMatrixUboIndex);
    renderable.entityBindGroup->modelMatrixSlot = static_cast<uint32_t>(renderable.modelMatrixSlot);
    // Looks the pool up by index at each call instead of keeping a reference to it. It captures
    // the algorithm, which must therefore outlive the block's use of this function.
    renderable.entityBindGroup->modelMatrixUbo = [this](uint32_t index) -> ModelMatrixUBO & {
        return entityBindGroups.modelMatrixUbos[index];
    };
    for (BindGroup *block : renderable.bindGroups)
        block->createBindGroups(layoutForSet(*pipeline, block->set()), renderer, material);

    // Global and entity blocks are shared by all renderables. The first renderable to bring a new
    // layout fills them, and the following ones with that layout find the collection and skip the
    // work.
    for (const std::vector<BindGroup *> *blocks : { &globalBindGroups.bindGroups, &entityBindGroups.bindGroups }) {
        if (hasCollectionFor(*blocks, *pipeline))
            continue;
        for (BindGroup *block : *blocks)
            block->createBindGroups(layoutForSet(*pipeline, block->set()), renderer, material);
    }

    if (!material)
        return;
    DefaultMaterialStorage::MaterialResources *resources = renderer->materialStorage().resources(material);
    // Material groups are shared as well: renderables with the same material get past this check
    // only while its resources lack groups for the pipeline's layouts.
    if (resources && resources->needsBindGroups(pipeline->bindGroupLayouts))
        createMaterialBindGroups(*resources, pipeline, material);
}

void StereoForwardAlgorithm::createMaterialBindGroups(DefaultMaterialStorage::MaterialResources &resources,
                                                      Render::GraphicsPipeline *pipeline, Material *material)
{
    ShaderProgram *program = material->shaderProgram.get();
    if (!program)
        return;
    // Every material set of the program but the one left to the application.
    for (const Render::BuildingBlocks::BindGroups::SelectedSet &set :
         Render::BuildingBlocks::BindGroups::materialResourceSets(program->resourceSets())) {
        resources.add(std::make_unique<Render::BuildingBlocks::BindGroups::MaterialBindGroupHandler>(set, material));
    }
    // Called once all handlers are added, so that this single call covers each of them.
    resources.createBindGroups(renderer, pipeline->bindGroupLayouts, material);
}

} // namespace Brisel
