#pragma once

#include <VelGpu/graphics_pipeline_options.h>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

namespace Brisel {

class Mesh;

// Scratch record of one generator call: interleaved vertices (position, normal, texture coordinate,
// 32 bytes each), triangle-list indices and the matching vertex format.
struct MeshGenerator {
    struct Vertex {
        glm::vec3 position;
        glm::vec3 normal;
        glm::vec2 texCoord;
    };
    static_assert(sizeof(Vertex) == 32);

    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    VelGpu::VertexOptions vertexFormat;

    // Appends a grid of resolution.x by resolution.y vertices spanning width by depth in the local
    // xz-plane, facing +y. Resolutions below 2 add nothing.
    void generatePlane(float width, float depth, glm::u16vec2 resolution, const glm::mat4 &transform);
    // Appends a UV sphere; fewer than 2 rings or 3 slices add nothing.
    void generateSphere(uint16_t rings, uint16_t slices, float radius, const glm::mat4 &transform);
    // Sets the vertex format and gives the mesh new vertex and index buffers (children of the mesh).
    void fillMesh(Mesh *mesh);

    static VelGpu::VertexOptions standardVertexFormat();
};

// Both bake transform into the vertices (normals by its normal matrix, not renormalised).
void generatePlaneMesh(Mesh *mesh, float width, float depth, const glm::u16vec2 resolution, const glm::mat4 transform);
void generateSphereMesh(Mesh *mesh, uint16_t rings, uint16_t slices, float radius, const glm::mat4 transform);

} // namespace Brisel
