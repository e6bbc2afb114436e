/*
 * Checks which changes a Mesh announces, which buffers it owns and when it stops listening to
 * them. The counting tests attach countChanges and compare exact totals, so an extra signal fails
 * as surely as a missing one. Buffers made by the create functions become children and are deleted
 * with the mesh, while buffers assigned from outside are followed just as long as they are
 * referenced.
 */
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Brisel;

namespace {

// The counter is captured by reference and goes on counting after the return, so callers read
// their own variable. The returned value is merely the count at the moment of connecting.
int countChanges(Mesh &mesh, int &counter)
{
    mesh.changed.connect([&counter, &mesh](Mesh *m) {
        ++counter;
        EXPECT_EQ(m, &mesh);
    });
    return counter;
}

} // namespace

TEST(Mesh, NewMeshDefaults)
{
    const Mesh mesh;
    EXPECT_TRUE(mesh.vertexBuffers.get().empty());
    EXPECT_TRUE(mesh.vertexBufferOffsets.get().empty());
    EXPECT_EQ(mesh.indexBuffer.get(), nullptr);
    EXPECT_TRUE(mesh.vertexFormat.get().buffers.empty());
    EXPECT_TRUE(mesh.vertexFormat.get().attributes.empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(mesh.boundingData.get()));
}

TEST(Mesh, CreateIndexBufferMakesAChildBufferOfLittleEndianIndices)
{
    Mesh mesh;
    int changes = 0;
    countChanges(mesh, changes);
    mesh.createIndexBuffer({ 0, 1, 2 });
    Buffer *buffer = mesh.indexBuffer.get();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->parent(), &mesh);
    EXPECT_EQ(buffer->size.get(), 12u);
    EXPECT_EQ(buffer->data.get(), (std::vector<uint8_t>{ 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0 }));
    EXPECT_EQ(buffer->memoryUsage.get(), VelGpu::MemoryUsage::GpuOnly);
    EXPECT_EQ(buffer->usage.get().toInt(), 0x42u);
    // The new buffer must be filled before it is assigned. Once assigned, its own signals would be
    // forwarded too and raise the count above one.
    EXPECT_EQ(changes, 1);

    // A second one replaces the first, which stays a child.
    mesh.createIndexBuffer({ 3 });
    EXPECT_NE(mesh.indexBuffer.get(), buffer);
    EXPECT_EQ(mesh.children().size(), 2u);
}

TEST(Mesh, CreateVertexBuffersKeepsTheirOrder)
{
    Mesh mesh;
    int changes = 0;
    countChanges(mesh, changes);
    // Different sizes and fill bytes make a swapped order visible.
    mesh.createVertexBuffers({ std::vector<uint8_t>(96, 1), std::vector<uint8_t>(64, 2) });
    const std::vector<Buffer *> &buffers = mesh.vertexBuffers.get();
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0]->size.get(), 96u);
    EXPECT_EQ(buffers[1]->size.get(), 64u);
    EXPECT_EQ(buffers[0]->usage.get().toInt(), 0x82u);
    EXPECT_EQ(buffers[1]->parent(), &mesh);
    // Two buffers cost one announcement, because the list is assigned once and complete.
    EXPECT_EQ(changes, 1);

    mesh.createVertexBuffers({});
    EXPECT_TRUE(mesh.vertexBuffers.get().empty());
}

TEST(Mesh, ForwardsChangesOfItsCurrentBuffersOnly)
{
    Mesh mesh;
    Buffer a;
    Buffer b;
    Buffer index;
    int changes = 0;
    countChanges(mesh, changes);

    mesh.vertexBuffers.set({ &a, &b });
    mesh.indexBuffer.set(&index);
    EXPECT_EQ(changes, 2);

    a.data.set(std::vector<uint8_t>(8, 0)); // grows: the buffer announces twice
    EXPECT_EQ(changes, 4);
    index.size.set(4);
    EXPECT_EQ(changes, 5);

    mesh.vertexBuffers.set({ &a });
    EXPECT_EQ(changes, 6);
    // The buffer b has left the list, so its change must not arrive. The count of 6 includes the
    // shortening of the list itself.
    b.size.set(100);
    EXPECT_EQ(changes, 6);

    mesh.indexBuffer.set(nullptr);
    EXPECT_EQ(changes, 7);
    index.size.set(8);
    EXPECT_EQ(changes, 7);

    // Listed twice, connected twice.
    mesh.vertexBuffers.set({ &a, &a });
    const int before = changes;
    // A single size signal travels through both connections and is counted twice.
    a.size.set(1000);
    EXPECT_EQ(changes, before + 2);
}

TEST(Mesh, EveryOtherPropertyAnnouncesAndEqualValuesDoNot)
{
    Mesh mesh;
    int changes = 0;
    countChanges(mesh, changes);
    VelGpu::VertexOptions format;
    format.buffers = { { 0, 12, 0 } };
    format.attributes = { { 0, 0, VelGpu::Format::R32G32B32_SFLOAT, 0 } };
    mesh.vertexFormat.set(format);
    mesh.vertexBufferOffsets.set({ 16 });
    mesh.boundingData.set(Mesh::AABBData{ { MathUtils::AABB{ glm::vec3(0.0f), glm::vec3(1.0f) } } });
    EXPECT_EQ(changes, 3);
    // The same values are assigned again, partly from freshly built vectors, so the comparison has
    // to go by content for the count to stay at 3.
    mesh.vertexFormat.set(format);
    mesh.vertexBufferOffsets.set({ 16 });
    mesh.boundingData.set(Mesh::AABBData{ { MathUtils::AABB{ glm::vec3(0.0f), glm::vec3(1.0f) } } });
    EXPECT_EQ(changes, 3);

    // The buffers named in the bounding data are not followed by the mesh.
    Buffer positions;
    mesh.boundingData.set(Mesh::TriangleData{ &positions, nullptr, VelGpu::Format::R32G32B32_SFLOAT, 12, 2 });
    EXPECT_EQ(changes, 4);
    // Assigning the bounding data was announced, but the buffer inside it is a plain reference: a
    // change to it leaves the count at 4.
    positions.size.set(36);
    EXPECT_EQ(changes, 4);
}

TEST(Mesh, DestructionAnnouncesThenDeletesItsBuffersAndStopsForwarding)
{
    auto mesh = std::make_unique<Mesh>();
    mesh->createVertexBuffers({ std::vector<uint8_t>(4, 0) });
    Buffer external;
    mesh->indexBuffer.set(&external);
    std::vector<std::string> events;
    mesh->aboutToBeDestroyed.connect([&](Mesh *) { events.push_back("mesh"); });
    // Recording both signals in one list shows their order. The mesh announces its end before its
    // children are deleted, so a handler can still use its buffers.
    mesh->vertexBuffers.get()[0]->aboutToBeDestroyed.connect([&](Buffer *) { events.push_back("buffer"); });
    // Destroys the mesh while the external buffer lives on, which is what makes the final size
    // change a test of the disconnection.
    mesh.reset();
    EXPECT_EQ(events, (std::vector<std::string>{ "mesh", "buffer" }));
    external.size.set(12); // would reach the dead mesh if still connected
}
