#pragma once

#include <Brisel/core/component.h>
#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/spatial/geometry.h>
#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelGpu/format.h>

#include <glm/vec3.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace Brisel {

class Buffer;
class Material;
class Mesh;

// Makes an entity visible: pairs a mesh with a material, carries the pipeline's fixed-function
// states and the draw commands. It also tells where the drawn vertex positions are and what local
// box they span, for bounds, culling and picking.
class MeshRenderer : public Component
{
public:
    struct Scissor {
        int32_t x = 0;
        int32_t y = 0;
        uint32_t width = 0; // 0 width or height: the render area of the pass
        uint32_t height = 0;
        friend bool operator==(const Scissor &, const Scissor &) = default;
    };

    struct DrawCommand {
        uint32_t count = 0; // vertices, or indices when the mesh is indexed
        uint32_t instanceCount = 1;
        uint32_t first = 0; // first vertex, or first index when indexed
        int32_t vertexOffset = 0; // added to each index
        uint32_t firstInstance = 0;
        Scissor scissor;
        friend bool operator==(const DrawCommand &, const DrawCommand &) = default;
    };

    // Arguments of indirect draws live in buffer; nothing draws them yet beyond following the buffer.
    struct IndirectDrawCommand {
        uint64_t offset = 0;
        Buffer *buffer = nullptr;
        uint32_t drawCount = 0;
        uint32_t stride = 0;
        Buffer *countBuffer = nullptr;
        uint64_t countBufferOffset = 0;
        uint32_t maxDrawCount = 0;
        bool indexed = false;
        friend bool operator==(const IndirectDrawCommand &, const IndirectDrawCommand &) = default;
    };

    // Where the positions of the drawn mesh are: a three-component format, the vertex buffer they
    // are in (-1 when they cannot be found), their offset within a vertex and the vertex stride.
    struct TriangleParsingInfo {
        VelGpu::Format positionFormat = VelGpu::Format::R32G32B32_SFLOAT;
        int32_t bindingIndex = -1;
        uint64_t attributeOffset = 0;
        uint64_t stride = 0;
        bool indexed = false;
        friend bool operator==(const TriangleParsingInfo &, const TriangleParsingInfo &) = default;
    };

    MeshRenderer();
    ~MeshRenderer() override;

    // Cached until the mesh renderer, its mesh, material or render states change.
    TriangleParsingInfo triangleParsingInfo();
    // The explicit extent when one is set, else the box of the vertex positions the draw commands
    // use, in the mesh's local space: empty (inverted) when they read no vertex, and so are the
    // bounding volumes then.
    MathUtils::AABB geometryExtent();
    MathUtils::AABB localBoundingBox();
    MathUtils::Sphere localBoundingSphere();
    std::pair<MathUtils::Sphere, MathUtils::AABB> localBoundingVolumes();

    VelBindings::Property<Mesh *> mesh{ nullptr };
    VelBindings::Property<Material *> material{ nullptr };
    VelBindings::Property<RenderStateSet> renderStates;
    // Neither announces nor invalidates: set them before mesh and material.
    VelBindings::Property<glm::vec3> extentMin{ glm::vec3(0.0f) };
    VelBindings::Property<glm::vec3> extentMax{ glm::vec3(0.0f) };
    VelBindings::Property<bool> geometryParsingEnabled{ true };
    // Empty: one draw of the whole mesh.
    VelBindings::Property<std::vector<DrawCommand>> drawCommands;
    VelBindings::Property<std::vector<IndirectDrawCommand>> indirectDrawCommands;

    VelBindings::Signal<MeshRenderer *> changed;
    VelBindings::Signal<MeshRenderer *> aboutToBeDestroyed;

    VelBindings::ConnectionHandle materialConnection;
    VelBindings::ConnectionHandle meshConnection;
    VelBindings::ConnectionHandle renderStatesConnection;

    bool triangleParsingInfoDirty = false;

private:
    void markChanged();
    TriangleParsingInfo findPositions() const;

    TriangleParsingInfo m_triangleParsingInfo;
};

} // namespace Brisel
