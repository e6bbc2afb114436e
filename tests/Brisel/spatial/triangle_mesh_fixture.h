#pragma once

#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>

#include <glm/vec3.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace OkrelTest {

// The resources of a mesh of float positions (tightly packed, location 0) drawn through a shader
// program whose vertex stage reads "vertexPosition", so that a mesh renderer finds its positions.
// shaderPath is the compiled picking_position.vert.
class TriangleMeshResources
{
public:
    TriangleMeshResources(const std::string &shaderPath, const std::vector<glm::vec3> &positions,
                          const std::vector<uint32_t> &indices = {})
    {
        program = std::make_unique<Brisel::SpirVShaderProgram>();
        program->vertexShader.set(shaderPath);
        material = std::make_unique<Brisel::Material>();
        material->shaderProgram.set(program.get());

        mesh = std::make_unique<Brisel::Mesh>();
        VelGpu::VertexOptions format;
        format.buffers.push_back(VelGpu::VertexBufferLayout{0, 12, 0});
        format.attributes.push_back(VelGpu::VertexAttribute{0, 0, VelGpu::Format::R32G32B32_SFLOAT, 0});
        mesh->vertexFormat.set(format);
        setPositions(positions);
        if (!indices.empty())
            mesh->createIndexBuffer(indices);
    }

    void setPositions(const std::vector<glm::vec3> &positions)
    {
        std::vector<uint8_t> bytes(positions.size() * sizeof(glm::vec3));
        if (!bytes.empty())
            std::memcpy(bytes.data(), positions.data(), bytes.size());
        mesh->createVertexBuffers({bytes});
    }

    // A mesh renderer drawing this mesh, owned by the caller (or added to an entity).
    std::unique_ptr<Brisel::MeshRenderer> makeRenderer() const
    {
        auto renderer = std::make_unique<Brisel::MeshRenderer>();
        renderer->mesh.set(mesh.get());
        renderer->material.set(material.get());
        return renderer;
    }

    std::unique_ptr<Brisel::SpirVShaderProgram> program;
    std::unique_ptr<Brisel::Material> material;
    std::unique_ptr<Brisel::Mesh> mesh;
};

// A closed cube from -1 to 1 whose twelve triangles run counter-clockwise seen from outside.
inline void unitCube(std::vector<glm::vec3> &positions, std::vector<uint32_t> &indices)
{
    positions = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    indices = {
        4, 5, 6, 4, 6, 7, // +z
        1, 0, 3, 1, 3, 2, // -z
        5, 1, 2, 5, 2, 6, // +x
        0, 4, 7, 0, 7, 3, // -x
        7, 6, 2, 7, 2, 3, // +y
        0, 1, 5, 0, 5, 4, // -y
    };
}

// A sphere of stacks x slices quads (two triangles each), counter-clockwise seen from outside.
inline void uvSphere(int stacks, int slices, float radius, std::vector<glm::vec3> &positions,
                     std::vector<uint32_t> &indices)
{
    positions.clear();
    indices.clear();
    for (int i = 0; i <= stacks; ++i) {
        const float polar = 3.14159265f * float(i) / float(stacks);
        for (int j = 0; j <= slices; ++j) {
            const float azimuth = 2.0f * 3.14159265f * float(j) / float(slices);
            positions.emplace_back(radius * std::sin(polar) * std::cos(azimuth), radius * std::cos(polar),
                                   radius * std::sin(polar) * std::sin(azimuth));
        }
    }
    const auto vertex = [slices](int i, int j) { return uint32_t(i * (slices + 1) + j); };
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const uint32_t a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
            indices.insert(indices.end(), {a, d, c, a, c, b});
        }
    }
}

} // namespace OkrelTest
