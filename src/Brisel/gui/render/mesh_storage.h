#pragma once

#include <VelGpu/acceleration_structure.h>
#include <VelGpu/acceleration_structure_options.h>
#include <VelGpu/buffer.h>
#include <VelGpu/handle.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
}

namespace Brisel {

class Renderer;
class Buffer;
class Mesh;

// Keeps the draw record of every tracked mesh, on behalf of the renderer, which routes the render
// aspect's add, remove and update calls of that kind here, after the buffers of the same frame. A
// record names the GPU buffers of the mesh's vertex and index buffers, which belong to the buffer
// storage, with their offsets for each frame slot and the count to draw. On a device with
// acceleration structures, a mesh with bounding data also gets a bottom-level structure, sized
// for its primitives, and a request to build it.
//
// Counts come from the data a buffer holds (its size never shrinks with the data); only a
// host-visible buffer filled by its mapper counts its whole size. A buffer the buffer storage
// does not know gives a null handle and a count of 0.
//
// GUI thread only. update and remove may receive destroyed objects: remove uses the pointer as a
// key only.
class MeshStorage
{
public:
    struct MeshResources {
        std::vector<VelGpu::Handle<VelGpu::Buffer_t>> vertexBuffers;
        // Per binding: the offset for frame slot 0 and for frame slot 1.
        std::vector<std::pair<uint64_t, uint64_t>> vertexBufferOffsets;
        uint64_t indexCount = 0;
        uint32_t indexType = 1; // 32-bit indices
        VelGpu::Handle<VelGpu::Buffer_t> indexBuffer;
        std::array<uint64_t, 2> indexBufferOffsets{};
        bool hasIndexBuffer = false;
        // Vertices to draw without an index buffer.
        uint32_t vertexCount = 0;
        VelGpu::AccelerationStructure accelerationStructure;
        // The boxes of an AABB structure, host-visible.
        VelGpu::Buffer aabbBuffer;
    };

    struct AccelerationStructureBuildRange {
        uint32_t primitiveCount = 0;
        uint32_t primitiveOffset = 0;
        uint32_t firstVertex = 0;
        uint32_t transformOffset = 0;
        friend bool operator==(const AccelerationStructureBuildRange &, const AccelerationStructureBuildRange &) = default;
    };
    // One structure to build: its geometry (with the GPU addresses of its data) and ranges.
    struct AccelerationStructureBuild {
        VelGpu::Handle<VelGpu::AccelerationStructure_t> destination;
        VelGpu::AccelerationStructureGeometry geometry;
        std::vector<AccelerationStructureBuildRange> buildRanges;
    };
    using AccelerationStructureBuildRequest = std::vector<AccelerationStructureBuild>;

    explicit MeshStorage(Renderer *renderer);
    ~MeshStorage();
    MeshStorage(const MeshStorage &) = delete;
    MeshStorage &operator=(const MeshStorage &) = delete;

    void add(Mesh *mesh);
    void remove(Mesh *mesh);
    void update(Mesh *mesh);
    // Lets go of everything the storage holds.
    void releaseResources();

    // The record of a mesh, or null when the storage does not know it.
    MeshResources *resources(Mesh *mesh) const;

    // The bytes of a buffer that hold defined contents and may be drawn from: its data, never more
    // than its size, or the whole size of a host-visible buffer its mapper fills.
    static uint64_t drawableBytes(const Buffer &buffer);

    // Structures waiting to be built, in the order they were made.
    std::vector<AccelerationStructureBuildRequest> pendingAccelerationStructureBuilds;

private:
    void updateMeshResources(Mesh *mesh, MeshResources *record);
    void releaseMeshResources(MeshResources *record);
    // The GPU buffer of a buffer the mesh names; null with a warning when it is unknown.
    VelGpu::Handle<VelGpu::Buffer_t> gpuBuffer(Mesh *mesh, Buffer *buffer, uint64_t *regionSize = nullptr);
    void createTriangleStructure(Mesh *mesh, MeshResources *record);
    void createBoxStructure(Mesh *mesh, MeshResources *record);

    std::shared_ptr<spdlog::logger> m_logger;
    Renderer *m_renderer = nullptr;
    std::unordered_map<Mesh *, std::unique_ptr<MeshResources>> m_resources;
};

} // namespace Brisel
