/*
 * Turns each mesh into a draw record: buffer handles, an offset per frame slot and a count, plus a
 * bottom-level acceleration structure where the device supports them. The buffer storage must
 * already hold the mesh's buffers, since updateMeshResources looks them up there. Structures are
 * only created here; their builds wait in pendingAccelerationStructureBuilds. Before a record is
 * refilled or dropped, releaseMeshResources withdraws its waiting build and passes the objects it
 * owns to the deleter.
 */
#include <Brisel/gui/render/mesh_storage.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/renderer.h>

#include <VelGpu/buffer_options.h>
#include <VelGpuUtils/resource_deleter.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <cstring>

namespace Brisel {

namespace {

// Vulkan's values.
constexpr uint32_t IndexTypeUint32 = 1;
// Asks the driver for a structure that is quicker to trace, at the price of a slower build.
constexpr uint32_t PreferFastTrace = 0x4;
// Six floats make 24 bytes, a multiple of 8 as Vulkan requires of a box stride.
constexpr uint64_t BoxStride = 6 * sizeof(float);

// Creates the structure with room for primitiveCount primitives but does not fill it. The caller
// must queue a build with the same geometry and count.
VelGpu::AccelerationStructure createBottomLevel(VelGpu::Device &device, const VelGpu::AccelerationStructureGeometry &geometry,
                                                uint32_t primitiveCount)
{
    return device.createAccelerationStructure({ .label = {},
                                                .type = VelGpu::AccelerationStructureType::BottomLevel,
                                                .flags = PreferFastTrace,
                                                .geometryTypesAndCount = { { geometry, primitiveCount } } });
}

} // namespace

MeshStorage::MeshStorage(Renderer *renderer)
    : m_logger(VelUtils::Logger::logger("mesh", spdlog::level::debug))
    , m_renderer(renderer)
{
}

MeshStorage::~MeshStorage() = default;

void MeshStorage::add(Mesh *mesh)
{
    std::unique_ptr<MeshResources> &record = m_resources[mesh];
    if (!record)
        record = std::make_unique<MeshResources>();
    else
        releaseMeshResources(record.get()); // a frame in flight may still trace the old structure
    updateMeshResources(mesh, record.get());
}

void MeshStorage::remove(Mesh *mesh)
{
    const auto found = m_resources.find(mesh);
    if (found == m_resources.end()) {
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Mesh {}", static_cast<const void *>(mesh));
        return;
    }
    // Moved out of the map so that the record is still there for its GPU objects to be handed
    // over; it is destroyed on return.
    std::unique_ptr<MeshResources> record = std::move(found->second);
    m_resources.erase(found);
    releaseMeshResources(record.get());
}

void MeshStorage::update(Mesh *mesh)
{
    const auto found = m_resources.find(mesh);
    if (found == m_resources.end()) {
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for Mesh {}", mesh->objectName);
        return;
    }
    // Must come before the refill: updateMeshResources does not clear the old structure, so a mesh
    // that lost its bounding data would otherwise keep it.
    releaseMeshResources(found->second.get());
    updateMeshResources(mesh, found->second.get());
}

void MeshStorage::releaseResources()
{
    for (auto &[mesh, record] : m_resources)
        releaseMeshResources(record.get());
    m_resources.clear();
}

MeshStorage::MeshResources *MeshStorage::resources(Mesh *mesh) const
{
    const auto found = m_resources.find(mesh);
    return found == m_resources.end() ? nullptr : found->second.get();
}

uint64_t MeshStorage::drawableBytes(const Buffer &buffer)
{
    const uint64_t size = buffer.size.get();
    const std::vector<uint8_t> &data = buffer.data.get();
    // For a buffer of size 256, 100 bytes of data give 100 and 300 bytes give 256.
    if (!data.empty())
        return std::min<uint64_t>(data.size(), size);
    // Without data, only a host-visible buffer with a mapper callback counts, and then in full.
    // Otherwise the result is 0, so no draw reads undefined contents.
    const bool mapped = buffer.hostVisible.get() && static_cast<bool>(buffer.mapper.get().callback);
    return mapped ? size : 0;
}

// On failure regionSize is left untouched, so callers start it at 0. The handle is borrowed: the
// buffer storage still owns the buffer.
VelGpu::Handle<VelGpu::Buffer_t> MeshStorage::gpuBuffer(Mesh *mesh, Buffer *buffer, uint64_t *regionSize)
{
    const BufferStorage::BufferResources *record = buffer ? m_renderer->bufferStorage().resources(buffer) : nullptr;
    if (!record) {
        VEL_LOG_WARN(m_logger, "Mesh {} uses a buffer the renderer does not know; it draws nothing from it",
                     mesh->objectName);
        return {};
    }
    if (regionSize)
        *regionSize = BufferStorage::regionSize(*record);
    return record->buffer.handle();
}

void MeshStorage::updateMeshResources(Mesh *mesh, MeshResources *record)
{
    const std::vector<Buffer *> &vertexBuffers = mesh->vertexBuffers.get();
    const std::vector<uint64_t> &offsets = mesh->vertexBufferOffsets.get();
    const size_t bindingCount = vertexBuffers.size();
    // assign replaces what an earlier update left, so a binding that is no longer used cannot
    // linger.
    record->vertexBuffers.assign(bindingCount, {});
    record->vertexBufferOffsets.assign(bindingCount, {});
    std::vector<bool> known(bindingCount, false);
    for (size_t i = 0; i < bindingCount; ++i) {
        // The offset list may be shorter than the buffer list; bindings past its end start at 0.
        const uint64_t offset = i < offsets.size() ? offsets[i] : 0;
        uint64_t region = 0;
        record->vertexBuffers[i] = gpuBuffer(mesh, vertexBuffers[i], &region);
        known[i] = record->vertexBuffers[i].isValid();
        const bool halves = vertexBuffers[i] && vertexBuffers[i]->hostVisible.get();
        // A host-visible buffer has one region per frame slot, so slot 1 starts a region later.
        // With offset 64 and a region of 1024 the pair is {64, 1088}; a buffer that is not
        // host-visible gives {64, 64}.
        record->vertexBufferOffsets[i] = { offset, offset + (halves ? region : 0) };
    }

    if (Buffer *indexBuffer = mesh->indexBuffer.get()) {
        uint64_t region = 0;
        // Set even when the buffer turns out to be unknown: the mesh still counts as indexed, with
        // an indexCount of 0.
        record->hasIndexBuffer = true;
        record->indexBuffer = gpuBuffer(mesh, indexBuffer, &region);
        // Indices are 4 bytes each, so 600 drawable bytes make 150 indices, and a trailing part of
        // an index is dropped by the division.
        record->indexCount = record->indexBuffer.isValid() ? drawableBytes(*indexBuffer) / 4 : 0;
        record->indexBufferOffsets = { 0, indexBuffer->hostVisible.get() ? region : 0 };
    } else {
        record->hasIndexBuffer = false;
        record->indexCount = 0;
        record->vertexCount = 0;
        for (const VelGpu::VertexBufferLayout &layout : mesh->vertexFormat.get().buffers) {
            // Input rate 0 is Vulkan's per-vertex rate. Per-instance layouts say nothing about the
            // vertex count, and a binding without a buffer would index past the end of the lists.
            if (layout.inputRate != 0 || layout.binding >= bindingCount)
                continue;
            // With 1200 drawable bytes and a stride of 12 the count is 100. An unknown buffer or a
            // stride of 0 leaves it at 0, which also avoids dividing by zero.
            if (known[layout.binding] && layout.stride != 0)
                record->vertexCount = static_cast<uint32_t>(drawableBytes(*vertexBuffers[layout.binding]) / layout.stride);
            // The first per-vertex layout with a buffer in range decides, even when it gave no
            // count; later ones are not tried.
            break;
        }
    }
    record->indexType = IndexTypeUint32;

    // The draw part of the record is complete by now, so a mesh without a structure can still be
    // drawn.
    if (!m_renderer->supportsAccelerationStructures())
        return;
    const Mesh::BoundingData &bounding = mesh->boundingData.get();
    // Bounding data of neither kind gets no structure.
    if (std::holds_alternative<Mesh::TriangleData>(bounding))
        createTriangleStructure(mesh, record);
    else if (std::holds_alternative<Mesh::AABBData>(bounding))
        createBoxStructure(mesh, record);
}

void MeshStorage::createTriangleStructure(Mesh *mesh, MeshResources *record)
{
    const Mesh::TriangleData &triangles = std::get<Mesh::TriangleData>(mesh->boundingData.get());
    BufferStorage &buffers = m_renderer->bufferStorage();
    BufferStorage::BufferResources *vertices = triangles.vertexBuffer ? buffers.resources(triangles.vertexBuffer) : nullptr;
    if (!vertices || !vertices->buffer.isValid()) {
        VEL_LOG_WARN(m_logger, "Mesh {} has triangle data without vertices on the GPU; it gets no acceleration structure",
                     mesh->objectName);
        return;
    }
    BufferStorage::BufferResources *indices = triangles.indexBuffer ? buffers.resources(triangles.indexBuffer) : nullptr;
    const bool indexed = indices && indices->buffer.isValid();
    // Indexed triangles are as many as their indices make, whatever the highest vertex.
    const auto primitiveCount = static_cast<uint32_t>(indexed ? drawableBytes(*triangles.indexBuffer) / 4 / 3
                                                              : (uint64_t(triangles.maxVertex) + 1) / 3);
    const VelGpu::AccelerationStructureGeometryTrianglesData geometry{
        .vertexFormat = triangles.vertexFormat,
        .vertexData = vertices->buffer.deviceAddress(),
        .vertexStride = triangles.vertexStride,
        .maxVertex = triangles.maxVertex,
        .indexType = indexed ? IndexTypeUint32 : VelGpu::AccelerationStructureGeometryTrianglesData{}.indexType,
        .indexData = indexed ? indices->buffer.deviceAddress() : 0,
    };
    record->accelerationStructure = createBottomLevel(*m_renderer->device(), geometry, primitiveCount);
    if (!record->accelerationStructure.isValid())
        return; // the GPU layer has said why
    // Queued only once the structure is valid, so no request made here has a null destination. The
    // geometry holds GPU addresses, not the data, so the vertex and index buffers must live until
    // the build has run.
    pendingAccelerationStructureBuilds.push_back(
            { { .destination = record->accelerationStructure.handle(),
                .geometry = geometry,
                .buildRanges = { { .primitiveCount = primitiveCount } } } });
}

void MeshStorage::createBoxStructure(Mesh *mesh, MeshResources *record)
{
    const std::vector<MathUtils::AABB> &boxes = std::get<Mesh::AABBData>(mesh->boundingData.get()).boxes;
    if (boxes.empty())
        return; // Vulkan has no empty buffers, and there is nothing to trace
    std::vector<float> packed;
    packed.reserve(boxes.size() * 6);
    // Minimum corner first, then maximum, with no gaps, as Vulkan reads boxes. Two boxes make 12
    // floats or 48 bytes, the second starting at byte 24.
    for (const MathUtils::AABB &box : boxes)
        packed.insert(packed.end(), { box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z });
    constexpr auto usage = VelGpu::BufferUsageFlagBits::TransferSrcBit | VelGpu::BufferUsageFlagBits::TransferDstBit
            | VelGpu::BufferUsageFlagBits::ShaderDeviceAddressBit
            | VelGpu::BufferUsageFlagBits::AccelerationStructureBuildInputReadOnlyBit;
    VelGpu::Device &device = *m_renderer->device();
    // The buffer stays in the record, not in a local, because the queued build reads it later
    // through its device address.
    record->aabbBuffer = device.createBuffer(
            { .size = packed.size() * sizeof(float), .usage = usage, .memoryUsage = VelGpu::MemoryUsage::CpuToGpu },
            packed.data());
    if (!record->aabbBuffer.isValid())
        return;
    const auto primitiveCount = static_cast<uint32_t>(boxes.size());
    const VelGpu::AccelerationStructureGeometryAabbsData geometry{ .data = record->aabbBuffer.deviceAddress(),
                                                                    .stride = BoxStride };
    record->accelerationStructure = createBottomLevel(device, geometry, primitiveCount);
    // The box buffer stays in the record on this path, and releaseMeshResources frees it at the
    // next update or removal.
    if (!record->accelerationStructure.isValid())
        return;
    pendingAccelerationStructureBuilds.push_back(
            { { .destination = record->accelerationStructure.handle(),
                .geometry = geometry,
                .buildRanges = { { .primitiveCount = primitiveCount } } } });
}

void MeshStorage::releaseMeshResources(MeshResources *record)
{
    VelGpuUtils::ResourceDeleter *deleter = m_renderer->threadResourceDeleter();
    if (record->accelerationStructure.isValid()) {
        // The handle is read before the move below, while the record still owns the structure.
        const VelGpu::Handle<VelGpu::AccelerationStructure_t> structure = record->accelerationStructure.handle();
        // A request still waiting would build into a structure that is going away. Each request
        // queued here holds a single build, so comparing the first one is enough.
        std::erase_if(pendingAccelerationStructureBuilds, [&](const AccelerationStructureBuildRequest &request) {
            return !request.empty() && request.front().destination == structure;
        });
        // Without a deleter this thread never recorded a frame of the renderer: no frame can use it.
        if (deleter)
            deleter->currentBin().accelerationStructures.push_back(std::move(record->accelerationStructure));
        // Without a deleter this assignment destroys the structure at once; with one, it leaves
        // the moved-from member plainly empty, ready for a refill.
        record->accelerationStructure = {};
    }
    // Checked apart from the structure, since a box buffer can exist without one when creating the
    // structure failed.
    if (record->aabbBuffer.isValid()) {
        if (deleter)
            deleter->currentBin().buffers.push_back(std::move(record->aabbBuffer));
        record->aabbBuffer = {};
    }
}

} // namespace Brisel
