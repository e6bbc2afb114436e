/*
 * Builds, finds and removes line-drawing companions for the mesh entities of a model. addWireframe
 * walks the model's direct children, turns their triangle indices into edge indices and adds a new
 * sibling for each child that has mesh renderers. The wireframe bits in an entity's layer mask are
 * the sole mark of such a sibling: hasWireframe and removeWireframe look at nothing else, so the
 * three calls need the same mask, and the model's ordinary entities must keep clear of its bits.
 */
#include "wireframe_model.h"

#include "scene_geometry_internal.h"

#include <Brisel/core/entity.h>
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tav::brisel {

namespace {

// A GPU-only index buffer, as the model loader makes them.
using IndexBuffer = Brisel::PresetBuffer<1, 2, 64>;

bool isWireframe(const Brisel::Entity &entity, uint32_t wireframeLayerMask)
{
    // One shared bit is enough. A mask of 0 matches no entity, so it needs at least one bit for an
    // added wireframe to be found again.
    return (entity.layerMask.get() & wireframeLayerMask) != 0;
}

// Each triangle (a, b, c) of little-endian 32-bit indices as the lines a-b, b-c and c-a.
std::vector<uint8_t> edgeIndices(const std::vector<uint8_t> &triangleIndices)
{
    // The division drops trailing bytes that do not fill a triangle: 30 bytes give 30 / 12 = 2
    // triangles, hence 12 line indices.
    const size_t triangles = triangleIndices.size() / (3 * sizeof(uint32_t));
    std::vector<uint32_t> lines;
    lines.reserve(triangles * 6);
    for (size_t triangle = 0; triangle < triangles; ++triangle) {
        uint32_t corners[3];
        std::memcpy(corners, triangleIndices.data() + triangle * sizeof(corners), sizeof(corners));
        // Shared edges are not merged: triangles (0, 1, 2) and (2, 1, 3) give 1-2 and again 2-1.
        lines.insert(lines.end(), { corners[0], corners[1], corners[1], corners[2], corners[2], corners[0] });
    }
    std::vector<uint8_t> bytes(lines.size() * sizeof(uint32_t));
    std::memcpy(bytes.data(), lines.data(), bytes.size());
    return bytes;
}

// The mesh's vertices with its triangles' edges as indices, owned by owner; null for a mesh
// without indexed triangles.
Brisel::Mesh *makeEdgeMesh(const Brisel::Mesh &mesh, Brisel::Entity &owner)
{
    const Brisel::Buffer *triangles = mesh.indexBuffer.get();
    if (!triangles || triangles->data.get().empty())
        return nullptr;
    auto *edges = Private::createObjectChild<Brisel::Mesh>(owner);
    edges->vertexFormat.set(mesh.vertexFormat.get());
    edges->vertexBufferOffsets.set(mesh.vertexBufferOffsets.get());
    // The corner numbers are copied unchanged into the edge list, so they fit only these same
    // vertex buffers, offsets and format.
    edges->vertexBuffers.set(mesh.vertexBuffers.get());
    auto *indices = edges->createChild<IndexBuffer>();
    indices->data.set(edgeIndices(triangles->data.get()));
    edges->indexBuffer.set(indices);
    return edges;
}

} // namespace

void addWireframe(Brisel::Entity &model, uint32_t wireframeLayerMask)
{
    // One marked child is enough to return here, so a repeated call adds no second set.
    if (hasWireframe(model, wireframeLayerMask))
        return;
    std::vector<std::unique_ptr<Brisel::Entity>> wireframes;
    for (const Brisel::Entity *entity : model.children()) {
        const std::vector<Brisel::MeshRenderer *> renderers = entity->components<Brisel::MeshRenderer>();
        if (renderers.empty())
            continue;
        auto wireframe = std::make_unique<Brisel::Entity>();
        for (const Brisel::MeshRenderer *renderer : renderers) {
            const Brisel::Mesh *mesh = renderer->mesh.get();
            Brisel::Mesh *edges = mesh ? makeEdgeMesh(*mesh, *wireframe) : nullptr;
            if (!edges)
                continue;
            auto *lines = wireframe->createComponent<Brisel::MeshRenderer>();
            lines->material.set(renderer->material.get());
            lines->mesh.set(edges);
        }
        // The entity's own layers stay set beside the mark: 0b0001 with mask 0b0100 gives 0b0101.
        wireframe->layerMask.set(entity->layerMask.get() | wireframeLayerMask);
        wireframes.push_back(std::move(wireframe));
    }
    // Added after the walk: the model's children are not changed while they are walked.
    for (std::unique_ptr<Brisel::Entity> &wireframe : wireframes)
        model.addChild(std::move(wireframe));
}

void removeWireframe(Brisel::Entity &model, uint32_t wireframeLayerMask)
{
    // Collected first, because removing a child while walking the list of children would change
    // that list.
    std::vector<Brisel::Entity *> wireframes;
    for (Brisel::Entity *entity : model.children()) {
        if (isWireframe(*entity, wireframeLayerMask))
            wireframes.push_back(entity);
    }
    for (Brisel::Entity *wireframe : wireframes)
        model.removeChild(wireframe).reset();
}

bool hasWireframe(const Brisel::Entity &model, uint32_t wireframeLayerMask)
{
    for (const Brisel::Entity *entity : model.children()) {
        if (isWireframe(*entity, wireframeLayerMask))
            return true;
    }
    return false;
}

} // namespace tav::brisel
