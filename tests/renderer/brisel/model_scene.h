/*
 * Loads a model file through the renderer's mesh loader and reads the resulting entity tree back
 * as plain values that a test can compare. The fixture supplies what the loader needs, and its
 * load returns the root entity. The free functions start from that root to collect entities,
 * renderers or objects, then unpack a mesh's byte buffers into floats, indices and positions. They
 * return raw pointers into the model, so the root must outlive their results.
 */
#pragma once

#include "model_files.h"

#include <renderer/brisel/mesh_loader.h>

#include <Brisel/core/entity.h>
#include <Brisel/core/layer_manager.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/material.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>
#include <Brisel/gui/shader_program.h>
#include <Brisel/gui/texture.h>
#include <Brisel/spatial/triangle_bounding_volume.h>
#include <VelBindings/property.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace OkrelTest {

// The renderer's side of a model load: its three layers (after one of its own, so that no mask is
// bit 0), its exposure-gain and contrast properties and its drawn-vertex counter.
class ModelSceneTest : public testing::Test
{
protected:
    ModelSceneTest()
    {
        // "Background" is added first and so takes the first place, ahead of the three layers the
        // loader is to find.
        for (const char *name : { "Background", "Skybox", "Alpha", "Opaque" })
            layers.addLayer(name);
    }

    std::unique_ptr<Brisel::Entity> load(const std::filesystem::path &path)
    {
        return tav::brisel::MeshLoader::load(path, &layers, &evGain, &contrast, drawnVertices);
    }

    uint32_t mask(const char *name) const { return layers.layerMask({ name }); }

    // The loader receives the addresses of the layers and both properties, so a loaded model
    // should not outlive the fixture.
    Brisel::LayerManager layers;
    VelBindings::Property<float> evGain{ 0.0f };
    VelBindings::Property<float> contrast{ 0.5f };
    uint64_t drawnVertices = 0;
    ModelFolder folder;
};

// Takes the root's direct children only; deeper descendants are not visited.
inline std::vector<Brisel::Entity *> nodeEntities(const Brisel::Entity &root)
{
    std::vector<Brisel::Entity *> entities;
    for (Brisel::Entity *child : root.children())
        entities.push_back(child);
    return entities;
}

// Every mesh renderer of the model, node by node.
inline std::vector<Brisel::MeshRenderer *> meshRenderers(const Brisel::Entity &root)
{
    std::vector<Brisel::MeshRenderer *> renderers;
    for (Brisel::Entity *entity : root.children())
        for (Brisel::MeshRenderer *renderer : entity->components<Brisel::MeshRenderer>())
            renderers.push_back(renderer);
    return renderers;
}

// The object children of the root that are a T, in order of creation.
template<typename T>
std::vector<T *> objectsOf(const Brisel::Entity &root)
{
    std::vector<T *> found;
    // The qualified call reaches the base class's list, whose elements are owning pointers,
    // instead of the entity list that root.children() gives.
    for (const auto &child : root.VelFoundation::Object::children())
        if (auto *match = dynamic_cast<T *>(child.get()))
            found.push_back(match);
    return found;
}

// Returns the first buffer bound at the given set and binding, or null when no entry matches both.
inline const Brisel::Buffer *uniformBlock(const Brisel::Material &material, uint32_t set = 3, uint32_t binding = 0)
{
    for (const auto &entry : material.uniformBuffers.get())
        if (entry.set == set && entry.binding == binding)
            return entry.buffer;
    return nullptr;
}

// Bytes beyond the last whole float are dropped: 10 bytes give 2 floats.
inline std::vector<float> floatsOf(const std::vector<uint8_t> &bytes)
{
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// Reads the buffer as 32-bit indices, so the mesh must have an index buffer of that width.
inline std::vector<uint32_t> indicesOf(const Brisel::Mesh &mesh)
{
    const std::vector<uint8_t> &bytes = mesh.indexBuffer.get()->data.get();
    std::vector<uint32_t> indices(bytes.size() / sizeof(uint32_t));
    std::memcpy(indices.data(), bytes.data(), indices.size() * sizeof(uint32_t));
    return indices;
}

// Three floats at the given offset of every vertex.
inline std::vector<glm::vec3> attributeOf(const Brisel::Mesh &mesh, uint64_t offset)
{
    const std::vector<uint8_t> &bytes = mesh.vertexBuffers.get().at(0)->data.get();
    const uint32_t stride = mesh.vertexFormat.get().buffers.at(0).stride;
    std::vector<glm::vec3> values;
    // With a stride of 32, 96 bytes give reads at 0, 32 and 64 plus the offset. The stride must
    // not be zero, and offset + 12 must fit within it, or the last read would pass the buffer's
    // end.
    for (uint64_t at = 0; at + stride <= bytes.size(); at += stride) {
        glm::vec3 value;
        std::memcpy(&value, bytes.data() + at + offset, sizeof(value));
        values.push_back(value);
    }
    return values;
}

// The positions of the drawn triangles, three per triangle.
inline std::vector<glm::vec3> trianglePositions(const Brisel::Mesh &mesh)
{
    const std::vector<glm::vec3> positions = attributeOf(mesh, 0);
    std::vector<glm::vec3> corners;
    // Indices 0, 1, 2, 0, 2, 3 over four vertices yield six corners; at() throws on an index past
    // the vertices.
    for (uint32_t index : indicesOf(mesh))
        corners.push_back(positions.at(index));
    return corners;
}

// Gives an empty string when the material has no program.
inline std::string vertexShaderOf(const Brisel::Material &material)
{
    const Brisel::ShaderProgram *program = material.shaderProgram.get();
    return program ? program->vertexShader.get() : std::string();
}

} // namespace OkrelTest
