/*
 * Generates planes and spheres and checks the resulting vertices, indices, vertex format and
 * buffers. Each test fills a Mesh, and readBack turns its raw buffer bytes into typed vectors for
 * comparison with values worked out by hand. Winding is tested through face normals against an
 * outward direction that the caller supplies. Resolutions that are too small must still leave
 * valid, empty buffers behind.
 */
#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_generator.h>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cstring>

using namespace Brisel;

namespace {

struct Generated {
    std::vector<MeshGenerator::Vertex> vertices;
    std::vector<uint32_t> indices;
};

// Reads back what a generator wrote into the mesh's buffers.
Generated readBack(const Mesh &mesh)
{
    Generated result;
    // The mesh must have at least one vertex buffer and an index buffer, even when both are empty:
    // at(0) throws on an empty list, and the index buffer pointer is used unchecked.
    const std::vector<uint8_t> &vertexBytes = mesh.vertexBuffers.get().at(0)->data.get();
    const std::vector<uint8_t> &indexBytes = mesh.indexBuffer.get()->data.get();
    // A vertex takes 32 bytes: 12 for the position, 12 for the normal and 8 for the texture
    // coordinates.
    EXPECT_EQ(vertexBytes.size() % 32, 0u);
    EXPECT_EQ(indexBytes.size() % 4, 0u);
    result.vertices.resize(vertexBytes.size() / 32);
    result.indices.resize(indexBytes.size() / 4);
    // An empty vector may return null from data(), which memcpy does not allow even for zero
    // bytes.
    if (!vertexBytes.empty())
        std::memcpy(result.vertices.data(), vertexBytes.data(), vertexBytes.size());
    if (!indexBytes.empty())
        std::memcpy(result.indices.data(), indexBytes.data(), indexBytes.size());
    return result;
}

void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Every triangle's face normal points along the outward direction the caller gives for it.
template<typename Outward>
void expectCounterClockwiseFromOutside(const Generated &g, Outward outward)
{
    // Written as t + 2 < size because size - 2 would wrap around for an empty list.
    for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        const glm::vec3 a = g.vertices[g.indices[t]].position;
        const glm::vec3 b = g.vertices[g.indices[t + 1]].position;
        const glm::vec3 c = g.vertices[g.indices[t + 2]].position;
        // This cross product points towards a viewer who sees a, b, c counter-clockwise.
        const glm::vec3 faceNormal = glm::cross(b - a, c - a);
        // The outward function gets the triangle's centroid. The comparison is strict, so a
        // triangle without area fails too.
        EXPECT_GT(glm::dot(faceNormal, outward((a + b + c) / 3.0f)), 0.0f) << "triangle " << t / 3;
    }
}

} // namespace

TEST(MeshGenerator, PlaneOfTwoByTwoVertices)
{
    Mesh mesh;
    generatePlaneMesh(&mesh, 12.0f, 12.0f, glm::u16vec2(2, 2), glm::mat4(1.0f));
    const Generated g = readBack(mesh);
    ASSERT_EQ(g.vertices.size(), 4u);
    // The plane is centred on the origin, so a width of 12 runs from -6 to 6. Vertices go row by
    // row, with x changing fastest.
    const glm::vec3 positions[] = { { -6, 0, -6 }, { 6, 0, -6 }, { -6, 0, 6 }, { 6, 0, 6 } };
    const glm::vec2 texCoords[] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(g.vertices[i].position, positions[i]);
        EXPECT_EQ(g.vertices[i].normal, glm::vec3(0, 1, 0));
        EXPECT_EQ(g.vertices[i].texCoord, texCoords[i]);
    }
    // For 0, 2, 1 the edges are (0, 0, 12) and (12, 0, 0), whose cross product (0, 144, 0) points
    // up as the normals do.
    EXPECT_EQ(g.indices, (std::vector<uint32_t>{ 0, 2, 1, 2, 3, 1 }));
    expectCounterClockwiseFromOutside(g, [](glm::vec3) { return glm::vec3(0, 1, 0); });
}

TEST(MeshGenerator, PlaneVertexFormatAndBuffers)
{
    Mesh mesh;
    int changes = 0;
    mesh.changed.connect([&] { ++changes; });
    generatePlaneMesh(&mesh, 2.0f, 2.0f, glm::u16vec2(3, 2), glm::mat4(1.0f));
    const Generated g = readBack(mesh);
    // Three columns by two rows make 6 vertices and two cells; at two triangles a cell that is 12
    // indices.
    EXPECT_EQ(g.vertices.size(), 6u);
    EXPECT_EQ(g.indices.size(), 12u);
    // The second cell starts at index 6. Its corner is vertex 1, the vertex one row on is 1 + 3 =
    // 4, and its neighbour in the row is 2.
    EXPECT_EQ(std::vector<uint32_t>(g.indices.begin() + 6, g.indices.begin() + 9), (std::vector<uint32_t>{ 1, 4, 2 }));

    const VelGpu::VertexOptions &format = mesh.vertexFormat.get();
    ASSERT_EQ(format.buffers.size(), 1u);
    EXPECT_EQ(format.buffers[0].binding, 0u);
    EXPECT_EQ(format.buffers[0].stride, 32u);
    EXPECT_EQ(format.buffers[0].inputRate, 0u);
    ASSERT_EQ(format.attributes.size(), 3u);
    // Each row gives location, binding, format and offset. The offsets 0, 12 and 24 follow the
    // order position, normal, texture coordinates.
    const uint32_t expected[3][4] = { { 0, 0, 106, 0 }, { 1, 0, 106, 12 }, { 2, 0, 103, 24 } };
    for (size_t i = 0; i < 3; ++i) {
        const VelGpu::VertexAttribute &a = format.attributes[i];
        EXPECT_EQ(a.location, expected[i][0]);
        EXPECT_EQ(a.binding, expected[i][1]);
        EXPECT_EQ(static_cast<uint32_t>(a.format), expected[i][2]);
        EXPECT_EQ(a.offset, expected[i][3]);
    }

    Buffer *vertices = mesh.vertexBuffers.get()[0];
    Buffer *indices = mesh.indexBuffer.get();
    EXPECT_EQ(vertices->size.get(), 6u * 32u);
    EXPECT_EQ(indices->size.get(), 12u * 4u);
    EXPECT_EQ(vertices->usage.get().toInt(), 0x82u);
    EXPECT_EQ(indices->usage.get().toInt(), 0x42u);
    EXPECT_EQ(vertices->parent(), &mesh);
    EXPECT_EQ(indices->parent(), &mesh);
    EXPECT_GT(changes, 0);

    // Generating again points the mesh at two new buffers; the old ones stay its children.
    generatePlaneMesh(&mesh, 2.0f, 2.0f, glm::u16vec2(2, 2), glm::mat4(1.0f));
    // The old buffer is still alive as a child, so its address cannot have been reused and the
    // comparison means something.
    EXPECT_NE(mesh.vertexBuffers.get()[0], vertices);
    EXPECT_EQ(mesh.children().size(), 4u);
}

TEST(MeshGenerator, TransformsPositionsAndNormals)
{
    // Local y becomes -z and local z becomes y: the plane faces -z.
    glm::mat4 turn(1.0f);
    // glm indexes a matrix by column, so turn[1] is the image of local y and turn[2] that of local
    // z: (x, y, z) becomes (x, z, -y).
    turn[1] = glm::vec4(0, 0, -1, 0);
    turn[2] = glm::vec4(0, 1, 0, 0);
    Mesh plane;
    generatePlaneMesh(&plane, 2.0f, 2.0f, glm::u16vec2(2, 2), turn);
    const Generated p = readBack(plane);
    for (const MeshGenerator::Vertex &v : p.vertices) {
        expectNear(v.normal, glm::vec3(0, 0, -1));
        EXPECT_EQ(v.position.z, 0.0f);
    }
    expectCounterClockwiseFromOutside(p, [](glm::vec3) { return glm::vec3(0, 0, -1); });

    // Uniform scale 2: normals by the normal matrix, not renormalised.
    Mesh sphere;
    generateSphereMesh(&sphere, 6, 8, 1.0f, glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
    const Generated s = readBack(sphere);
    for (const MeshGenerator::Vertex &v : s.vertices) {
        // The normal matrix is the inverse transpose, which for a scale of 2 is a scale of 1/2, so
        // unit normals end at length 0.5.
        EXPECT_NEAR(glm::length(v.normal), 0.5f, 1e-5f);
        EXPECT_NEAR(glm::length(v.position), 2.0f, 1e-5f);
    }
}

TEST(MeshGenerator, SphereOfTheBallCursor)
{
    Mesh mesh;
    const float radius = 1.5f;
    generateSphereMesh(&mesh, 24, 24, radius, glm::mat4(1.0f));
    const Generated g = readBack(mesh);
    // 24 rings and 24 slices need 25 rows of 25 vertices, as each row repeats its first position
    // at the seam.
    ASSERT_EQ(g.vertices.size(), 625u);
    // The two caps have 24 triangles each and the 22 rings between them 48 each: 48 + 1056 = 1104
    // triangles, or 3312 indices.
    EXPECT_EQ(g.indices.size(), 3312u);
    expectNear(g.vertices[0].position, glm::vec3(0, radius, 0));
    // The last row starts at 24 * 25 = 600.
    expectNear(g.vertices[600].position, glm::vec3(0, -radius, 0));
    EXPECT_EQ(g.vertices[0].texCoord, glm::vec2(0, 1));
    EXPECT_EQ(g.vertices[600].texCoord, glm::vec2(0, 0));
    for (const MeshGenerator::Vertex &v : g.vertices) {
        EXPECT_NEAR(glm::length(v.position), radius, 1e-5f);
        expectNear(v.normal, v.position / radius);
    }
    // The seam repeats the ring's first position.
    expectNear(g.vertices[24 + 25].position, g.vertices[25].position);
    // Asserted, because the loop below uses the indices to read vertices without a check.
    for (uint32_t index : g.indices)
        ASSERT_LT(index, 625u);
    // Pole triangles are degenerate in area only at the pole itself; test the others' winding.
    Generated body = g;
    // Keeps the vertices and refills the indices with only those triangles that have a measurable
    // area.
    body.indices.clear();
    for (size_t t = 0; t < g.indices.size(); t += 3) {
        const glm::vec3 a = g.vertices[g.indices[t]].position;
        const glm::vec3 b = g.vertices[g.indices[t + 1]].position;
        const glm::vec3 c = g.vertices[g.indices[t + 2]].position;
        if (glm::length(glm::cross(b - a, c - a)) > 1e-6f)
            body.indices.insert(body.indices.end(), { g.indices[t], g.indices[t + 1], g.indices[t + 2] });
    }
    // Guards against a filter that drops nearly everything, which would leave the winding check
    // with nothing to test.
    EXPECT_GT(body.indices.size(), 3000u);
    // The sphere is centred on the origin, so a triangle's centroid is itself an outward
    // direction.
    expectCounterClockwiseFromOutside(body, [](glm::vec3 centre) { return centre; });
}

TEST(MeshGenerator, SphereWithTwoRingsHasOnlyItsCaps)
{
    Mesh mesh;
    generateSphereMesh(&mesh, 2, 5, 1.0f, glm::mat4(1.0f));
    const Generated g = readBack(mesh);
    // Three rows of 5 + 1 vertices, and two caps of five triangles with no ring between them.
    EXPECT_EQ(g.vertices.size(), 3u * 6u);
    EXPECT_EQ(g.indices.size(), 6u * 5u);
    // Top cap around vertex 0, bottom cap around vertex 12.
    EXPECT_EQ(std::vector<uint32_t>(g.indices.begin(), g.indices.begin() + 3), (std::vector<uint32_t>{ 6, 0, 7 }));
    // The top cap's five triangles fill indices 0 to 14, so the bottom cap starts at 15. Vertex 12
    // opens the third row, at 2 * 6.
    EXPECT_EQ(std::vector<uint32_t>(g.indices.begin() + 15, g.indices.begin() + 18), (std::vector<uint32_t>{ 7, 12, 6 }));
}

TEST(MeshGenerator, ResolutionsOutsideTheRangeGiveAnEmptyMesh)
{
    // The lambdas capture nothing, so they convert to plain function pointers and fit in one
    // array.
    const std::pair<const char *, void (*)(Mesh *)> cases[] = {
        { "plane of one column", [](Mesh *m) { generatePlaneMesh(m, 1.0f, 1.0f, glm::u16vec2(1, 4), glm::mat4(1.0f)); } },
        { "plane of no rows", [](Mesh *m) { generatePlaneMesh(m, 1.0f, 1.0f, glm::u16vec2(4, 0), glm::mat4(1.0f)); } },
        { "sphere of one ring", [](Mesh *m) { generateSphereMesh(m, 1, 8, 1.0f, glm::mat4(1.0f)); } },
        { "sphere of two slices", [](Mesh *m) { generateSphereMesh(m, 8, 2, 1.0f, glm::mat4(1.0f)); } },
    };
    for (const auto &[what, generate] : cases) {
        SCOPED_TRACE(what);
        Mesh mesh;
        generate(&mesh);
        const Generated g = readBack(mesh);
        EXPECT_TRUE(g.vertices.empty());
        EXPECT_TRUE(g.indices.empty());
        // The format is set even when there is no geometry.
        EXPECT_EQ(mesh.vertexFormat.get().attributes.size(), 3u);
    }
}
