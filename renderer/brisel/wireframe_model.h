#pragma once

#include <cstdint>

namespace Brisel {
class Entity;
} // namespace Brisel

namespace tav::brisel {

// The wireframe of a loaded model: for every entity of the model that draws meshes, an entity
// beside it that draws the same meshes' triangle edges as a line list, with the same materials, in
// the entity's layers plus the wireframe layer. Drawing lines from line primitives, rather than
// turning triangles into lines in the rasteriser, keeps each line in the eye layer of its view:
// some drivers lose the view of multiview triangles drawn as outlines. The wireframe entities share
// the model's vertex buffers and carry no bounding volume, so picking and the model's bounds see
// only the model.
void addWireframe(Brisel::Entity &model, uint32_t wireframeLayerMask);
void removeWireframe(Brisel::Entity &model, uint32_t wireframeLayerMask);
bool hasWireframe(const Brisel::Entity &model, uint32_t wireframeLayerMask);

} // namespace tav::brisel
