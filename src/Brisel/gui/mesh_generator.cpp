/*
 * Builds planes and spheres as interleaved vertices and triangle indices in a MeshGenerator and
 * hands them to a mesh. The generate methods append, offsetting their indices by the vertices
 * already there, so several shapes can share one generator before fillMesh copies the vectors into
 * new child buffers. The free functions run one shape through a fresh generator.
 */
#include "mesh_generator.h"

#include "buffer.h"
#include "mesh.h"

#include <Brisel/core/math_utils.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace Brisel {

namespace {

constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
constexpr float halfPi = 1.5707964f;

// Copies raw memory, so T has to be trivially copyable.
template<typename T>
std::vector<uint8_t> bytesOf(const std::vector<T> &values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

} // namespace

VelGpu::VertexOptions MeshGenerator::standardVertexFormat()
{
    VelGpu::VertexOptions format;
    // Has to match Vertex: 12 bytes of position, 12 of normal and 8 of texture coordinate give the
    // offsets 0, 12 and 24 and the stride of 32.
    format.buffers = { { 0, 32, 0 } };
    format.attributes = {
        { 0, 0, VelGpu::Format::R32G32B32_SFLOAT, 0 },
        { 1, 0, VelGpu::Format::R32G32B32_SFLOAT, 12 },
        { 2, 0, VelGpu::Format::R32G32_SFLOAT, 24 },
    };
    return format;
}

void MeshGenerator::generatePlane(float width, float depth, glm::u16vec2 resolution, const glm::mat4 &transform)
{
    const uint32_t columns = resolution.x;
    const uint32_t rows = resolution.y;
    // A single row or column would make the steps below divide by zero.
    if (columns < 2 || rows < 2)
        return;
    // The inverse transpose keeps normals perpendicular to the surface when transform scales the
    // axes unevenly.
    const glm::mat3 normalMatrix = MathUtils::inverseTransposeOfUpper3x3(transform);
    const glm::vec3 normal = normalMatrix * glm::vec3(0.0f, 1.0f, 0.0f);
    const auto base = static_cast<uint32_t>(vertices.size());

    for (uint32_t i = 0; i < rows; ++i) {
        // Centres the rows on the origin: a depth of 4 with 3 rows gives z = -2, 0, 2 and v = 0,
        // 0.5, 1.
        const float z = static_cast<float>(i) * (depth / static_cast<float>(rows - 1)) - depth / 2.0f;
        const float v = static_cast<float>(i) * (1.0f / static_cast<float>(rows - 1));
        for (uint32_t j = 0; j < columns; ++j) {
            const float x = (width / static_cast<float>(columns - 1)) * static_cast<float>(j) - width / 2.0f;
            const float u = (1.0f / static_cast<float>(columns - 1)) * static_cast<float>(j);
            vertices.push_back({ glm::vec3(transform * glm::vec4(x, 0.0f, z, 1.0f)), normal, glm::vec2(u, v) });
        }
    }
    for (uint32_t i = 0; i + 1 < rows; ++i) {
        for (uint32_t j = 0; j + 1 < columns; ++j) {
            // With 3 columns and base 0, the first cell has the corners 0, 1, 3 and 4 and yields
            // the triangles 0 3 1 and 3 4 1, counter-clockwise seen from +y.
            const uint32_t topLeft = base + i * columns + j;
            const uint32_t bottomLeft = base + (i + 1) * columns + j;
            indices.insert(indices.end(), { topLeft, bottomLeft, topLeft + 1, bottomLeft, bottomLeft + 1, topLeft + 1 });
        }
    }
}

void MeshGenerator::generateSphere(uint16_t rings, uint16_t slices, float radius, const glm::mat4 &transform)
{
    const uint32_t ringCount = rings;
    const uint32_t sliceCount = slices;
    if (ringCount < 2 || sliceCount < 3)
        return;
    const glm::mat3 normalMatrix = MathUtils::inverseTransposeOfUpper3x3(transform);
    const auto base = static_cast<uint32_t>(vertices.size());

    for (uint32_t i = 0; i <= ringCount; ++i) {
        // Runs from the +y pole down to the -y pole: with 4 rings, i = 1 gives 45 degrees and v =
        // 0.75.
        const float latitude = halfPi - static_cast<float>(i) * (pi / static_cast<float>(ringCount));
        const float v = 1.0f - static_cast<float>(i) * (1.0f / static_cast<float>(ringCount));
        // The seam is stored twice, at j = 0 with u = 0 and at j = sliceCount with u = 1; sharing
        // it would squeeze the whole texture backwards into the last slice.
        for (uint32_t j = 0; j <= sliceCount; ++j) {
            const float longitude = static_cast<float>(j) * (twoPi / static_cast<float>(sliceCount));
            const float u = static_cast<float>(j) * (1.0f / static_cast<float>(sliceCount));
            // Has unit length, so it serves as the normal too and only the position is scaled by
            // radius.
            const glm::vec3 direction(std::cos(longitude) * std::cos(latitude), std::sin(latitude),
                                      std::sin(longitude) * std::cos(latitude));
            vertices.push_back({ glm::vec3(transform * glm::vec4(radius * direction, 1.0f)), normalMatrix * direction,
                                 glm::vec2(u, v) });
        }
    }

    const uint32_t n = sliceCount + 1;
    // All vertices of a pole's row coincide, so one triangle per slice closes the cap: with 4
    // slices n is 5 and the first triangle is 5 0 6.
    for (uint32_t k = 0; k < sliceCount; ++k)
        indices.insert(indices.end(), { base + n + k, base, base + n + k + 1 });
    // Joins the rings between the caps; with 2 rings it does not run and the caps meet at the
    // equator.
    for (uint32_t ring = 1; ring + 1 < ringCount; ++ring) {
        for (uint32_t k = 0; k < sliceCount; ++k) {
            const uint32_t t = base + ring * n + k;
            const uint32_t b = base + (ring + 1) * n + k;
            indices.insert(indices.end(), { t, t + 1, b, b, t + 1, b + 1 });
        }
    }
    for (uint32_t k = 0; k < sliceCount; ++k)
        indices.insert(indices.end(), { base + (ringCount - 1) * n + k + 1, base + ringCount * n, base + (ringCount - 1) * n + k });
}

void MeshGenerator::fillMesh(Mesh *mesh)
{
    vertexFormat = standardVertexFormat();
    mesh->vertexFormat.set(vertexFormat);

    // The buffers are filled before the mesh points at them, so its listeners find complete data.
    // The mesh's vertexBufferOffsets are left as they are.
    auto *vertexBuffer = mesh->addChild(std::make_unique<PresetBuffer<1, 2, 128>>());
    vertexBuffer->data.set(bytesOf(vertices));
    auto *indexBuffer = mesh->addChild(std::make_unique<PresetBuffer<1, 2, 64>>());
    indexBuffer->data.set(bytesOf(indices));

    mesh->indexBuffer.set(indexBuffer);
    mesh->vertexBuffers.set({ vertexBuffer });
}

void generatePlaneMesh(Mesh *mesh, float width, float depth, const glm::u16vec2 resolution, const glm::mat4 transform)
{
    MeshGenerator generator;
    generator.generatePlane(width, depth, resolution, transform);
    generator.fillMesh(mesh);
}

void generateSphereMesh(Mesh *mesh, uint16_t rings, uint16_t slices, float radius, const glm::mat4 transform)
{
    MeshGenerator generator;
    generator.generateSphere(rings, slices, radius, transform);
    generator.fillMesh(mesh);
}

} // namespace Brisel
