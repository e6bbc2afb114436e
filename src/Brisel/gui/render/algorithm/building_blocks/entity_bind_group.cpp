/*
 * Builds and binds set 0 for one renderable. The constructor hands the base class callbacks that
 * share the slot's offset: creating the groups points them at the pool's buffer and fixes the
 * offset, recording uploads copies the world matrix to that place in the pool's CPU data, and
 * binding passes the offset along. Creation has to come first, because the matrix write does
 * nothing until a slot is set. No GPU copy is recorded here; the matrix reaches the shader once
 * the pool itself is uploaded.
 */
#include <Brisel/gui/render/algorithm/building_blocks/entity_bind_group.h>

#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>
#include <Brisel/gui/render/algorithm/building_blocks/reflection.h>
#include <Brisel/gui/render/algorithm/building_blocks/world_matrix.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/render_pass_command_recorder.h>

#include <glm/gtc/type_ptr.hpp>

#include <cstring>

namespace Brisel::Forward::BuildingBlocks::BindGroups {

using namespace Render::BuildingBlocks::BindGroups;

// The callbacks capture this, so they stay tied to the address the object was constructed at.
EntityBindGroup::EntityBindGroup()
    : BindGroup({ .set = EntitySet,
                  .createBindGroups = [this](BindGroupLayoutHandle, Renderer *renderer,
                                             const Material *material) { return makeBindGroups(renderer, material); },
                  .updateFrame = {},
                  .bind = [this](BindGroupLayoutHandle layout, VelGpu::RenderPassCommandRecorder *pass,
                                 uint32_t frame) { bindWithOffset(layout, pass, frame); },
                  .update = {},
                  .recordUploads = [this](VelGpu::CommandRecorder *, Renderer *, uint32_t) { writeMatrix(); },
                  .release = {} })
{
}

Render::BindGroupCollection EntityBindGroup::makeBindGroups(Renderer *renderer, const Material *material)
{
    // An empty provider throws here, before anything changed.
    ModelMatrixUBO &pool = modelMatrixUbo(modelMatrixUboIndex);
    // With a stride of 256, slot 3 gives 768. Binding and matrix writing both read this stored
    // value, so a changed modelMatrixSlot has no effect until the groups are made again.
    dynamicOffset = static_cast<uint32_t>(modelMatrixSlot * pool.stride);
    m_dynamicOffsets[0] = dynamicOffset;
    hasSlot = true;
    const VelGpu::Handle<VelGpu::Buffer_t> buffer = pool.buffer.handle();
    return createBindGroupsFromReflection(
            renderer, material,
            [](const std::vector<ResourceSet> &sets) {
                return firstResourceSetOfType(sets, Render::StandardResourceType::Entity);
            },
            [buffer](const ResourceSet &, const ResourceBinding &binding,
                     uint32_t) -> std::optional<VelGpu::BindGroupEntry> {
                // The dynamic offset is added to this offset at bind time, so the entry describes
                // one block and not the whole pool buffer.
                return VelGpu::BindGroupEntry{ .binding = binding.binding,
                                               .resource = VelGpu::DynamicUniformBufferBinding{
                                                       .buffer = buffer,
                                                       .offset = binding.block.offset,
                                                       .size = binding.block.size },
                                               .arrayElement = 0 };
            });
}

void EntityBindGroup::bindWithOffset(BindGroupLayoutHandle layout, VelGpu::RenderPassCommandRecorder *pass,
                                     uint32_t frame)
{
    const Render::BindGroupCollection *found = collection(layout);
    // Without one group per frame in flight there may be none for this frame, so nothing is bound.
    if (!found || found->bindGroups.size() != Renderer::FramesInFlight || frame >= Renderer::FramesInFlight)
        return;
    pass->setBindGroup(EntitySet, found->bindGroups[frame].handle(), {}, m_dynamicOffsets);
}

void EntityBindGroup::writeMatrix()
{
    if (!modelMatrixUbo || !hasSlot)
        return;
    ModelMatrixUBO &pool = modelMatrixUbo(modelMatrixUboIndex);
    // A slot that would end past the CPU copy is left unwritten.
    if (dynamicOffset + ModelMatrixUBO::MatrixSize > pool.data.size())
        return;
    if (worldMatrix) {
        std::memcpy(pool.data.data() + dynamicOffset, glm::value_ptr(*worldMatrix), ModelMatrixUBO::MatrixSize);
        return;
    }
    const glm::mat4 matrix = BuildingBlocks::entityWorldMatrix(entity);
    std::memcpy(pool.data.data() + dynamicOffset, glm::value_ptr(matrix), ModelMatrixUBO::MatrixSize);
}

} // namespace Brisel::Forward::BuildingBlocks::BindGroups
