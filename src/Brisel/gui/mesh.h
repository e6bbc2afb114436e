#pragma once

#include <Brisel/gui/gpu_record_equality.h>
#include <Brisel/spatial/geometry.h>
#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelFoundation/object.h>
#include <VelGpu/format.h>
#include <VelGpu/graphics_pipeline_options.h>

#include <cstdint>
#include <variant>
#include <vector>

namespace Brisel {

class Buffer;

// Scene-side description of one piece of geometry: the buffers holding its vertices and 32-bit
// indices, their offsets and layout, and optional bounding data for ray-tracing structures. A mesh
// re-announces every change of its current vertex and index buffers through its own changed.
class Mesh : public VelFoundation::Object
{
public:
    struct TriangleData {
        Buffer *vertexBuffer = nullptr;
        Buffer *indexBuffer = nullptr;
        VelGpu::Format vertexFormat = VelGpu::Format::UNDEFINED; // of the positions
        uint32_t vertexStride = 0;
        uint32_t maxVertex = 0; // highest vertex index

        friend bool operator==(const TriangleData &, const TriangleData &) = default;
    };

    struct AABBData {
        std::vector<MathUtils::AABB> boxes;

        friend bool operator==(const AABBData &, const AABBData &) = default;
    };

    using BoundingData = std::variant<std::monostate, TriangleData, AABBData>;

    Mesh();
    ~Mesh() override;

    // Makes a GPU-only index buffer of the indices (little-endian 32-bit), owned by the mesh as a
    // child, and points indexBuffer at it. An earlier buffer made this way stays a child.
    void createIndexBuffer(const std::vector<uint32_t> &indices);
    // One GPU-only vertex buffer per byte vector, owned as children; vertexBuffers becomes that list.
    void createVertexBuffers(const std::vector<std::vector<uint8_t>> &buffers);

    VelBindings::Signal<Mesh *> changed;
    VelBindings::Signal<Mesh *> aboutToBeDestroyed;

    // Entry i feeds binding i. Null entries are not allowed.
    VelBindings::Property<std::vector<Buffer *>> vertexBuffers;
    // Byte offset into vertex buffer i; missing entries count as 0.
    VelBindings::Property<std::vector<uint64_t>> vertexBufferOffsets;
    // 32-bit indices; null for non-indexed geometry.
    VelBindings::Property<Buffer *> indexBuffer{ nullptr };
    VelBindings::Property<VelGpu::VertexOptions> vertexFormat;
    VelBindings::Property<BoundingData> boundingData;

    std::vector<VelBindings::ConnectionHandle> vertexBufferConnections;
    VelBindings::ConnectionHandle indexBufferConnection;

private:
    void forwardBufferChange(const std::vector<Buffer *> &buffers);
    void onIndexBufferChanged(Buffer *buffer);
};

} // namespace Brisel
