#pragma once

#include <Brisel/spatial/bounding_volume.h>

#include <VelBindings/connection_handle.h>
#include <VelBindings/property.h>
#include <VelGpu/graphics_pipeline_options.h>

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Brisel {

class MeshRenderer;

// A bounding volume that takes its local bounds from a mesh renderer and resolves ray tests down
// to the mesh's triangles: every triangle through a triangle walk, or only those cached in the
// octree cells the ray crosses. Bounds and cache follow the mesh renderer by themselves. The
// bounds are taken at once; the cache is filled from the mesh at the first ray test (or look at
// it) after a change, so that a model loaded and never picked never pays for it.
//
// Hit distances are world distances along the ray, as for every bounding volume, so hits of
// volumes with different world scales compare directly.
//
// Winding: a single-sided volume is hit only on the faces the renderer draws as front faces,
// which by default (counter-clockwise front faces) are the triangles whose vertices run
// counter-clockwise as seen from the ray's origin. A world matrix that mirrors the mesh, or a
// mesh renderer whose render states declare clockwise front faces, turns this round, as it does
// for the rasterizer.
class TriangleBoundingVolume : public BoundingVolume
{
public:
    // One cached triangle: its vertex numbers and mesh-space positions, in topology order.
    struct Triangle {
        std::array<uint64_t, 3> vertexIndices{};
        std::array<glm::vec3, 3> positions{};
    };
    class TriangleOctree;

    TriangleBoundingVolume();
    // Disconnects from the mesh renderer first, so that one that outlives the volume never calls it.
    ~TriangleBoundingVolume() override;

    // Hits in test order: mesh order without the octree, vertex-number order with it.
    std::vector<SpatialAspect::Hit> hitTest(const MathUtils::Ray &ray) override;
    // Takes the bounds from the mesh renderer again and, when the octree is used, drops it to be
    // filled again with the topology and sides set now.
    virtual void rebuild();

    // The octree of the last rebuild, filled on this first call after it; null when there is none.
    const TriangleOctree *triangleOctree();
    // Fills the octree now, on the calling thread, and builds its tree: at once below
    // backgroundBuildTriangles triangles, else on a thread of its own, and until that is done ray
    // tests find nothing in this volume rather than wait. For a loader that prepares a model off
    // the window's thread and hands it over before a large tree is built. Returns whether a build
    // was started beside the caller; then built is called on its thread once the tree is ready
    // (not when the volume drops the octree first).
    bool prepareOctree(std::function<void()> built = {});
    // As prepareOctree, but a large tree's build is left for startOctreeBuild, and ray tests find
    // nothing in this volume until it has built the tree. For a loader whose model must first be
    // drawn: the build would take the processor from that drawing. Returns whether a build is left.
    bool prepareOctreeForLater();
    // Starts the build prepareOctreeForLater left, beside the caller, and returns whether it started;
    // built as for prepareOctree. Should no thread start, the first ray test builds the tree.
    bool startOctreeBuild(std::function<void()> built = {});
    static constexpr size_t backgroundBuildTriangles = 50000;
    // False while the octree's tree is being built beside the caller, or waits for startOctreeBuild.
    bool octreeReady() const;
    // A build left by prepareOctreeForLater has not been started.
    bool octreeBuildWaiting() const;

    // Read at every hit test (and by the next rebuild for the octree); changing it rebuilds nothing.
    VelBindings::Property<VelGpu::PrimitiveTopology> primitiveTopology{VelGpu::PrimitiveTopology::TriangleList};
    VelBindings::Property<bool> useTriangleOctree{false};
    // False: both sides of each triangle are hit. Changing it rebuilds, as the other settings of
    // the cache do.
    VelBindings::Property<bool> singleSided{true};
    VelBindings::Property<MeshRenderer *> meshRenderer{nullptr};

private:
    void onMeshRendererChanged(MeshRenderer *renderer);
    void fillOctree();

    std::unique_ptr<TriangleOctree> m_octree;
    // Set by a rebuild that left the octree to be filled: the box and topology it takes.
    bool m_octreePending = false;
    MathUtils::AABB m_octreeBounds;
    int32_t m_octreeTopology = 0;
    VelBindings::ConnectionHandle m_meshRendererDestroyedConnection;
    VelBindings::ConnectionHandle m_meshRendererChangedConnection;
};

} // namespace Brisel
