// The mesh storage on a lavapipe renderer: the draw record of a mesh (GPU buffers of the buffer
// storage, offsets per frame slot, counts from the data held), meshes naming unknown buffers, and
// bottom-level acceleration structures with their build requests, with the device feature off and
// on.
#include "storage_test_fixture.h"

#include <log_capture.h>

#include <Brisel/gui/mesh.h>
#include <Brisel/gui/render/mesh_storage.h>

#include <VelGpu/adapter.h>
#include <VelGpu/device.h>

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

namespace OkrelTest {
namespace {

using Brisel::MeshStorage;
using testing::ElementsAre;
using testing::IsEmpty;
using StructureHandle = VelGpu::Handle<VelGpu::AccelerationStructure_t>;

// The structure tests put these bits on their vertex and index buffers, because a build reads its
// geometry through device addresses and each buffer must be created with that usage.
constexpr auto StructureInputBits = VelGpu::BufferUsageFlagBits::ShaderDeviceAddressBit
        | VelGpu::BufferUsageFlagBits::AccelerationStructureBuildInputReadOnlyBit;

// Packs each index into four bytes in the host's byte order, so six indices become 24 bytes. The
// count checks below divide by that same four.
std::vector<uint8_t> indexBytes(std::vector<uint32_t> indices)
{
    std::vector<uint8_t> bytes(indices.size() * 4);
    std::memcpy(bytes.data(), indices.data(), bytes.size());
    return bytes;
}

// Describes one interleaved buffer at binding 0 that steps per vertex (input rate 0). The stride
// is the caller's to vary, 0 included, while the single attribute stays a 12-byte position at
// offset 0.
VelGpu::VertexOptions perVertexLayout(uint32_t stride)
{
    return { .buffers = { { .binding = 0, .stride = stride, .inputRate = 0 } },
             .attributes = { { .location = 0, .binding = 0, .format = VelGpu::Format::R32G32B32_SFLOAT, .offset = 0 } } };
}

class MeshStorageTest : public StorageTest
{
protected:
    MeshStorage &storage() { return m_renderer->meshStorage(); }

    // A scene buffer the buffer storage knows, owned by the test.
    Brisel::Buffer *addBuffer(std::vector<uint8_t> data, bool hostVisible, VelGpu::BufferUsageFlags extraUsage = {})
    {
        // The vector owns the buffer through a unique_ptr, so the plain pointer handed back stays
        // good when later calls make the vector grow.
        m_buffers.push_back(makeBuffer(std::move(data), hostVisible, extraUsage));
        // A mesh finds GPU buffers through the buffer storage, so this registration is what tells
        // a known buffer from one that only came out of makeBuffer.
        m_renderer->bufferStorage().add(m_buffers.back().get());
        return m_buffers.back().get();
    }

    // Declared before m_mesh and so destroyed after it: the mesh holds plain pointers to these
    // buffers.
    std::vector<std::unique_ptr<Brisel::Buffer>> m_buffers;
    Brisel::Mesh m_mesh;
};

TEST_F(MeshStorageTest, VertexBindingsGetTheBufferStoragesBuffersWithAnOffsetPerFrameSlot)
{
    Brisel::Buffer *first = addBuffer(std::vector<uint8_t>(512, 1), false);
    Brisel::Buffer *second = addBuffer(std::vector<uint8_t>(1024, 2), true);
    m_mesh.vertexBuffers.set({ first, second });
    // Only one offset is given for two buffers. The second buffer has none and is expected to
    // start at 0.
    m_mesh.vertexBufferOffsets.set({ 16 });
    storage().add(&m_mesh);

    const MeshStorage::MeshResources *record = storage().resources(&m_mesh);
    ASSERT_NE(record, nullptr);
    EXPECT_THAT(record->vertexBuffers, ElementsAre(gpuBuffer(first), gpuBuffer(second)));
    // Each pair holds the offsets for frame slots 0 and 1. The first buffer is not host-visible
    // and uses offset 16 in both slots. The second is host-visible with its slots one after the
    // other, so slot 1 starts a whole buffer size further, at 0 + 1024.
    EXPECT_THAT(record->vertexBufferOffsets,
                ElementsAre(std::pair<uint64_t, uint64_t>(16, 16), std::pair<uint64_t, uint64_t>(0, 1024)));
    // Without an index buffer the flag is false, yet the index type already holds its value.
    EXPECT_FALSE(record->hasIndexBuffer);
    EXPECT_EQ(record->indexType, 1u);

    Brisel::Buffer *indices = addBuffer(indexBytes({ 0, 1, 2, 2, 1, 0 }), true);
    m_mesh.indexBuffer.set(indices);
    storage().update(&m_mesh);
    // The record pointer is not fetched again after the update: the test relies on update()
    // refilling the same record in place.
    EXPECT_TRUE(record->hasIndexBuffer);
    EXPECT_EQ(record->indexBuffer, gpuBuffer(indices));
    EXPECT_EQ(record->indexCount, 6u);
    // Six indices of four bytes make 24 bytes, which is where the second frame slot of this
    // host-visible buffer starts.
    EXPECT_EQ(record->indexBufferOffsets, (std::array<uint64_t, 2>{ 0, 24 }));

    // The buffers stay the buffer storage's: rebuilding and removing the mesh leaves them alone.
    const BufferHandle firstBuffer = gpuBuffer(first);
    storage().update(&m_mesh);
    storage().remove(&m_mesh);
    EXPECT_EQ(storage().resources(&m_mesh), nullptr);
    EXPECT_EQ(gpuBuffer(first), firstBuffer);
    EXPECT_FALSE(inDeleter(firstBuffer));
    // Three frames are enough for an object in the deleter to be destroyed, as the removal of the
    // boxes further down shows. A buffer wrongly released with the mesh would be gone by the last
    // check.
    runFrame();
    runFrame();
    runFrame();
    EXPECT_TRUE(exists(firstBuffer));
}

// One row of the count table: how to fill a buffer, whether it serves as index or vertex buffer,
// and the count the record must then show.
struct CountCase {
    std::string name;
    std::vector<uint8_t> data;
    uint64_t size = 0; // set after the data when not 0
    bool indexed = false;
    bool mapped = false; // host-visible, filled by a mapper
    // Matters only for vertex rows, since the index count divides by the four bytes of an index.
    uint32_t stride = 32;
    uint64_t count = 0;
};

TEST_F(MeshStorageTest, CountsComeFromTheDataHeldOrTheSizeOfAMappedBuffer)
{
    // The usable bytes are the smaller of the data held and the size, or the size alone when a
    // mapper fills the buffer. So 300 bytes of data under a size of 600 give 300 / 4 = 75 indices,
    // and mapped vertices give 960 / 32 = 30. A size with neither data nor mapper counts nothing,
    // and a stride of 0 gives 0 rather than a division by zero.
    const std::vector<CountCase> cases = {
        { .name = "600 bytes of indices", .data = std::vector<uint8_t>(600), .indexed = true, .count = 150 },
        { .name = "indices shrunk below the size",
          .data = std::vector<uint8_t>(300),
          .size = 600,
          .indexed = true,
          .count = 75 },
        { .name = "size below the indices", .data = std::vector<uint8_t>(600), .size = 300, .indexed = true, .count = 75 },
        { .name = "960 bytes of stride 32", .data = std::vector<uint8_t>(960), .count = 30 },
        { .name = "vertices shrunk below the size", .data = std::vector<uint8_t>(480), .size = 960, .count = 15 },
        { .name = "mapped vertices", .size = 960, .mapped = true, .count = 30 },
        { .name = "mapped indices", .size = 960, .indexed = true, .mapped = true, .count = 240 },
        { .name = "size without data or mapper", .size = 960, .count = 0 },
        { .name = "stride 0", .data = std::vector<uint8_t>(960), .stride = 0, .count = 0 },
    };
    for (const CountCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        Brisel::Buffer *buffer = addBuffer(entry.data, entry.mapped);
        // The mapper writes nothing, because only its presence matters here: it makes the size
        // count although no data is held.
        if (entry.mapped)
            buffer->mapper.set({ [](uint8_t *) {} });
        if (entry.size != 0)
            buffer->size.set(entry.size);
        // The buffer was registered with its first state, so the buffer storage has to take in the
        // mapper and the new size before a mesh reads from it.
        m_renderer->bufferStorage().update(buffer);

        Brisel::Mesh mesh;
        mesh.vertexFormat.set(perVertexLayout(entry.stride));
        if (entry.indexed) {
            // An indexed row still gets a vertex buffer, a separate one of fixed length, so that
            // the buffer under test can affect only the index count.
            mesh.vertexBuffers.set({ addBuffer(std::vector<uint8_t>(960), false) });
            mesh.indexBuffer.set(buffer);
        } else {
            mesh.vertexBuffers.set({ buffer });
        }
        storage().add(&mesh);
        const MeshStorage::MeshResources *record = storage().resources(&mesh);
        EXPECT_EQ(entry.indexed ? record->indexCount : record->vertexCount, entry.count);
        // The storage looks meshes up by address and this mesh dies with the iteration. Left in
        // place, its record could be mistaken for that of the next mesh, which may sit at the same
        // address.
        storage().remove(&mesh);
    }
}

TEST_F(MeshStorageTest, TheVertexCountComesFromTheFirstPerVertexLayoutOfABoundBuffer)
{
    Brisel::Buffer *vertices = addBuffer(std::vector<uint8_t>(960), false);
    m_mesh.vertexBuffers.set({ vertices });
    // Per instance, then past the bindings, then the one that counts, then another.
    m_mesh.vertexFormat.set({ .buffers = { { .binding = 0, .stride = 16, .inputRate = 1 },
                                           { .binding = 3, .stride = 8, .inputRate = 0 },
                                           { .binding = 0, .stride = 48, .inputRate = 0 },
                                           { .binding = 0, .stride = 32, .inputRate = 0 } } });
    storage().add(&m_mesh);
    // The third layout is chosen: 960 / 48 = 20. A wrong pick would show, since the strides 16, 8
    // and 32 would give 60, 120 and 30.
    EXPECT_EQ(storage().resources(&m_mesh)->vertexCount, 20u);

    m_mesh.vertexFormat.set({ .buffers = { { .binding = 0, .stride = 16, .inputRate = 1 } } });
    storage().update(&m_mesh);
    // With only a per-instance layout left there is nothing to count vertices from, so the result
    // is 0 and the earlier 20 does not linger.
    EXPECT_EQ(storage().resources(&m_mesh)->vertexCount, 0u);
}

TEST_F(MeshStorageTest, UnknownBuffersGiveANullHandleAndNothingToDraw)
{
    // Created before the mesh is added, so that it catches the warning which add() logs.
    LogCapture log({ "mesh" });
    // These two come straight from makeBuffer and are never added to the buffer storage, which is
    // all that makes them unknown.
    auto unknownVertices = makeBuffer(std::vector<uint8_t>(960), false);
    auto unknownIndices = makeBuffer(indexBytes({ 0, 1, 2 }), false);
    Brisel::Buffer *known = addBuffer(std::vector<uint8_t>(960), false);
    m_mesh.objectName = "stray";
    m_mesh.vertexBuffers.set({ known, unknownVertices.get() });
    // The layout points at binding 1, the unknown buffer. Its 960 bytes at stride 32 would make 30
    // vertices, so a count of 0 can only come from the buffer being unknown.
    m_mesh.vertexFormat.set({ .buffers = { { .binding = 1, .stride = 32, .inputRate = 0 } } });
    storage().add(&m_mesh);

    const MeshStorage::MeshResources *record = storage().resources(&m_mesh);
    // The unknown buffer keeps its place in the list as a null handle, so the known one stays at
    // its own binding number.
    EXPECT_THAT(record->vertexBuffers, ElementsAre(gpuBuffer(known), BufferHandle()));
    EXPECT_EQ(record->vertexCount, 0u);
    EXPECT_EQ(log.count("warning: Mesh stray uses a buffer the renderer does not know"), 1);

    m_mesh.indexBuffer.set(unknownIndices.get());
    storage().update(&m_mesh);
    // The flag tells that the mesh names an index buffer, not that one can be bound. The null
    // handle and the count of 0 tell the rest, even though three indices are held.
    EXPECT_TRUE(record->hasIndexBuffer);
    EXPECT_FALSE(record->indexBuffer.isValid());
    EXPECT_EQ(record->indexCount, 0u);
}

TEST_F(MeshStorageTest, UnknownMeshesAreReportedByNameOnUpdateAndByAddressOnRemoval)
{
    LogCapture log({ "mesh" });
    auto unknown = std::make_unique<Brisel::Mesh>();
    unknown->objectName = "never added";
    storage().update(unknown.get());
    EXPECT_EQ(log.count("warning: Unable to find renderer resource for Mesh never added"), 1);

    // Removal may come after the mesh was destroyed: only its address is known for sure.
    Brisel::Mesh *key = unknown.get();
    std::ostringstream address;
    // The cast picks the stream's pointer formatting, and the text has to be made while the mesh
    // still exists. After the reset the key is only a number to look up.
    address << static_cast<const void *>(key);
    unknown.reset();
    // The mesh is already destroyed here, so remove() may use the pointer as a key and in its
    // message but must not read through it.
    storage().remove(key);
    EXPECT_EQ(log.count("warning: Unable to find renderer resource for Mesh " + address.str()), 1);
}

TEST_F(MeshStorageTest, WithoutTheDeviceFeatureNoStructureIsMadeOrRequested)
{
    // Stops the test if the base fixture ever turns the feature on, because the checks below would
    // then mean nothing.
    ASSERT_FALSE(m_renderer->supportsAccelerationStructures());
    Brisel::Buffer *vertices = addBuffer(std::vector<uint8_t>(36, 0), false);
    m_mesh.vertexBuffers.set({ vertices });
    // Valid bounding data, three vertices of 12 bytes with 2 as the highest, so the missing
    // structure is due to the device feature and not to the input.
    m_mesh.boundingData.set(Brisel::Mesh::TriangleData{ .vertexBuffer = vertices,
                                                         .vertexFormat = VelGpu::Format::R32G32B32_SFLOAT,
                                                         .vertexStride = 12,
                                                         .maxVertex = 2 });
    storage().add(&m_mesh);
    Brisel::Mesh boxes;
    boxes.boundingData.set(Brisel::Mesh::AABBData{ .boxes = { { .min = glm::vec3(0.0f), .max = glm::vec3(1.0f) } } });
    storage().add(&boxes);

    for (Brisel::Mesh *mesh : { &m_mesh, &boxes }) {
        EXPECT_FALSE(storage().resources(mesh)->accelerationStructure.isValid());
        // Not even the box buffer is made, since it would only serve as input to a build.
        EXPECT_FALSE(storage().resources(mesh)->aabbBuffer.isValid());
    }
    EXPECT_THAT(storage().pendingAccelerationStructureBuilds, IsEmpty());
}

// The same renderer on a device with acceleration structures, when lavapipe offers them.
class MeshStructureTest : public MeshStorageTest
{
protected:
    // Takes over the base fixture's choice and adds the ray tracing features with the values the
    // adapter reports, so a feature that is not available is never requested.
    VelGpu::AdapterFeatures deviceFeatures(const VelGpu::AdapterFeatures &available) const override
    {
        VelGpu::AdapterFeatures features = MeshStorageTest::deviceFeatures(available);
        features.accelerationStructure = available.accelerationStructure;
        features.bufferDeviceAddress = available.bufferDeviceAddress;
        features.rayTracingPipeline = available.rayTracingPipeline; // structures are of no use without
        return features;
    }

    void SetUp() override
    {
        MeshStorageTest::SetUp();
        // After a fatal failure in the base SetUp there may be no renderer to ask, hence the order
        // of the two conditions. Skipping here keeps the test body from running.
        if (!HasFatalFailure() && !m_renderer->supportsAccelerationStructures())
            GTEST_SKIP() << "the device has no acceleration structures";
    }

    // Checks that the given request holds exactly one build and returns it. A missing request
    // throws from at() instead of reading past the end. The reference points into the storage's
    // list, so fetch it again after an update or removal.
    const MeshStorage::AccelerationStructureBuild &onlyBuild(size_t request)
    {
        const auto &requests = storage().pendingAccelerationStructureBuilds;
        EXPECT_LT(request, requests.size());
        EXPECT_EQ(requests.at(request).size(), 1u);
        return requests.at(request).front();
    }
};

TEST_F(MeshStructureTest, TriangleDataGetsAStructureSizedForItsTrianglesAndOneBuildRequest)
{
    // Four triangles over six vertices: the count comes from the indices, not the highest vertex.
    Brisel::Buffer *vertices = addBuffer(std::vector<uint8_t>(6 * 12, 0), false, StructureInputBits);
    Brisel::Buffer *indices =
            addBuffer(indexBytes({ 0, 1, 2, 2, 1, 3, 3, 4, 5, 5, 4, 0 }), false, StructureInputBits);
    // The index buffer holds 12 indices, so 12 / 3 = 4 triangles. Going by the highest vertex
    // would give (5 + 1) / 3 = 2, which keeps the two ways of counting apart.
    const Brisel::Mesh::TriangleData triangles{ .vertexBuffer = vertices,
                                                .indexBuffer = indices,
                                                .vertexFormat = VelGpu::Format::R32G32B32_SFLOAT,
                                                .vertexStride = 12,
                                                .maxVertex = 5 };
    m_mesh.vertexBuffers.set({ vertices });
    m_mesh.indexBuffer.set(indices);
    m_mesh.boundingData.set(triangles);
    storage().add(&m_mesh);

    MeshStorage::MeshResources *record = storage().resources(&m_mesh);
    ASSERT_TRUE(record->accelerationStructure.isValid());
    EXPECT_FALSE(record->aabbBuffer.isValid());
    const MeshStorage::AccelerationStructureBuild &build = onlyBuild(0);
    // The request carries the handle of the structure it will fill, so it must never outlive that
    // structure.
    EXPECT_EQ(build.destination, record->accelerationStructure.handle());
    EXPECT_THAT(build.buildRanges, ElementsAre(MeshStorage::AccelerationStructureBuildRange{ .primitiveCount = 4 }));
    const auto *geometry = std::get_if<VelGpu::AccelerationStructureGeometryTrianglesData>(&build.geometry);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->indexType, 1u);
    // The addresses themselves cannot be predicted. Being other than 0 shows that both buffers
    // were found and could give a device address.
    EXPECT_NE(geometry->vertexData, 0u);
    EXPECT_NE(geometry->indexData, 0u);
    EXPECT_EQ(geometry->vertexStride, 12u);
    EXPECT_EQ(geometry->maxVertex, 5u);

    // Without indices the highest vertex tells the count.
    m_mesh.boundingData.set(Brisel::Mesh::TriangleData{ .vertexBuffer = vertices,
                                                         .vertexFormat = VelGpu::Format::R32G32B32_SFLOAT,
                                                         .vertexStride = 12,
                                                         .maxVertex = 5 });
    // Read before the update, which puts a new structure into the same record.
    const StructureHandle first = record->accelerationStructure.handle();
    storage().update(&m_mesh);
    ASSERT_EQ(storage().pendingAccelerationStructureBuilds.size(), 1u); // the first request went with its structure
    // (5 + 1) / 3 = 2. The mesh's own index buffer is still set, so the count follows the buffers
    // named in the bounding data and not those the mesh is drawn with.
    EXPECT_THAT(onlyBuild(0).buildRanges,
                ElementsAre(MeshStorage::AccelerationStructureBuildRange{ .primitiveCount = 2 }));
    EXPECT_EQ(std::get<VelGpu::AccelerationStructureGeometryTrianglesData>(onlyBuild(0).geometry).indexType,
              1000165000u); // Vulkan's value for no indices
    EXPECT_NE(record->accelerationStructure.handle(), first);
    // The replaced structure is handed to the deleter rather than destroyed at once, as a frame in
    // flight may still use it.
    EXPECT_TRUE(inDeleter(first));
}

TEST_F(MeshStructureTest, BoxesAreCopiedIntoABufferOfTheirOwnWithOneBuildRequest)
{
    const std::vector<Brisel::MathUtils::AABB> boxes = { { .min = glm::vec3(-1.0f, -2.0f, -3.0f), .max = glm::vec3(1.0f, 2.0f, 3.0f) },
                                                 { .min = glm::vec3(4.0f), .max = glm::vec3(5.0f, 6.0f, 7.0f) } };
    m_mesh.boundingData.set(Brisel::Mesh::AABBData{ .boxes = boxes });
    storage().add(&m_mesh);

    MeshStorage::MeshResources *record = storage().resources(&m_mesh);
    ASSERT_TRUE(record->accelerationStructure.isValid());
    ASSERT_TRUE(record->aabbBuffer.isValid());
    const auto *floats = static_cast<const float *>(record->aabbBuffer.map());
    ASSERT_NE(floats, nullptr);
    // Two boxes of six floats each, minimum corner first and then maximum, with no padding between
    // them.
    EXPECT_EQ(std::vector<float>(floats, floats + 12),
              (std::vector<float>{ -1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f, 4.0f, 4.0f, 4.0f, 5.0f, 6.0f, 7.0f }));
    record->aabbBuffer.unmap();

    const MeshStorage::AccelerationStructureBuild &build = onlyBuild(0);
    EXPECT_EQ(build.destination, record->accelerationStructure.handle());
    EXPECT_THAT(build.buildRanges, ElementsAre(MeshStorage::AccelerationStructureBuildRange{ .primitiveCount = 2 }));
    const auto *geometry = std::get_if<VelGpu::AccelerationStructureGeometryAabbsData>(&build.geometry);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->data, record->aabbBuffer.deviceAddress());
    // Six floats of four bytes each, matching the tight packing read back above.
    EXPECT_EQ(geometry->stride, 24u);

    // Removal takes the request back and defers both objects past the frames in flight.
    const StructureHandle structure = record->accelerationStructure.handle();
    // Both handles are copied first, because the record that holds them is gone after remove().
    const BufferHandle boxBuffer = record->aabbBuffer.handle();
    storage().remove(&m_mesh);
    EXPECT_THAT(storage().pendingAccelerationStructureBuilds, IsEmpty());
    EXPECT_TRUE(inDeleter(structure));
    EXPECT_TRUE(inDeleter(boxBuffer));
    runFrame();
    // One frame later the structure must still exist. Only after two more may it be gone, together
    // with the box buffer.
    EXPECT_TRUE(exists(structure));
    runFrame();
    runFrame();
    EXPECT_FALSE(exists(structure));
    EXPECT_FALSE(exists(boxBuffer));
}

} // namespace
} // namespace OkrelTest
