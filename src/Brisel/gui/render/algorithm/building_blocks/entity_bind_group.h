#pragma once

#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Brisel {
class Entity;
struct ModelMatrixUBO;
} // namespace Brisel

namespace Brisel::Forward::BuildingBlocks::BindGroups {

// The model matrix of one renderable at set 0: its bind groups point at the renderable's pool
// buffer and the renderable's slot is chosen by a dynamic offset at bind time. recordUploads writes
// the entity's world matrix into the pool's CPU copy; the algorithm uploads each pool once.
class EntityBindGroup : public Render::BuildingBlocks::BindGroups::BindGroup
{
public:
    EntityBindGroup();

    // The pool at a pool index. Must be set before createBindGroups, which otherwise throws
    // std::bad_function_call.
    std::function<ModelMatrixUBO &(uint32_t)> modelMatrixUbo;
    uint32_t modelMatrixUboIndex = 0;
    uint32_t modelMatrixSlot = 0;
    // Whose world matrix fills the slot; stored by the algorithm every frame.
    Entity *entity = nullptr;
    // The world matrix that fills the slot, when the owner keeps it (the forward algorithm stores
    // its renderable's copy every frame); without it the entity's nearest transform is looked up.
    std::optional<glm::mat4> worldMatrix;
    // modelMatrixSlot times the pool's stride, from createBindGroups.
    uint32_t dynamicOffset = 0;
    bool hasSlot = false;

    // What every bind hands over: dynamicOffset alone.
    const std::vector<uint32_t> &dynamicOffsets() const { return m_dynamicOffsets; }

private:
    Render::BindGroupCollection makeBindGroups(Renderer *renderer, const Material *material);
    void bindWithOffset(Render::BuildingBlocks::BindGroups::BindGroupLayoutHandle layout,
                        VelGpu::RenderPassCommandRecorder *pass, uint32_t frame);
    void writeMatrix();

    // The one dynamic offset handed to every bind, kept to bind without an allocation.
    std::vector<uint32_t> m_dynamicOffsets = std::vector<uint32_t>(1, 0);
};

} // namespace Brisel::Forward::BuildingBlocks::BindGroups
