#pragma once

#include <VelGpu/format.h>

#include <glm/vec3.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace Brisel {

class MeshRenderer;

// Walks, on the CPU, every triangle of the geometry a mesh renderer draws and hands each to
// onTriangle. Positions are decoded from any three-component integer or float format; indices
// are 32-bit. A walk never reads outside the vertex or index data: a triangle that names a vertex
// beyond the end of the vertex data is skipped.
class TriangleVisitor
{
public:
    using IndexSpan = std::span<const uint32_t>;

    // Topology values are those of VelGpu::PrimitiveTopology: 3 list, 4 strip, 5 fan, 8 list
    // with adjacency. Any other topology visits nothing.
    explicit TriangleVisitor(int32_t primitiveTopology);
    virtual ~TriangleVisitor();

    virtual void visitVertexData(VelGpu::Format format, const std::vector<uint8_t> &vertexData, uint64_t stride,
                                 uint64_t offset, IndexSpan indices);
    virtual void visit(MeshRenderer *meshRenderer);

    // A, B, C are the triangle's vertices in the winding the rasterizer sees (for a strip, odd
    // triangles have their last two vertices swapped); they arrive last vertex first. The
    // indices are index-buffer values, or running vertex numbers for non-indexed geometry.
    virtual void onTriangle(uint64_t indexC, const glm::vec3 &positionC, uint64_t indexB, const glm::vec3 &positionB,
                            uint64_t indexA, const glm::vec3 &positionA) = 0;

    int32_t primitiveTopology() const { return m_primitiveTopology; }

private:
    const int32_t m_primitiveTopology;
};

} // namespace Brisel
