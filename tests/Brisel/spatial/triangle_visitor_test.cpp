/*
 * Checks that Brisel::TriangleVisitor turns raw vertex bytes and an optional index list into the
 * expected triangles. A visitor is constructed for one topology number, visitVertexData receives
 * the format, bytes, stride, offset and indices, and the triangles come back through the
 * onTriangle override, where RecordingVisitor stores them for comparison. The recorded calls pile
 * up over successive visits, so the table tests build a fresh visitor for each case.
 * floatPositions writes the vertex number into the coordinates, so a position read from the wrong
 * place shows up as a wrong value.
 */
#include <Brisel/spatial/triangle_visitor.h>

#include <gtest/gtest.h>

#include <glm/vec3.hpp>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t R = 0xFFFFFFFFu; // primitive restart

// One callback, turned back into A, B, C order; positions[i] belongs to vertex abc[i].
struct Call {
    std::array<uint64_t, 3> abc; // vertex numbers in topology order
    std::array<glm::vec3, 3> positions;
};

class RecordingVisitor : public Brisel::TriangleVisitor
{
public:
    using TriangleVisitor::TriangleVisitor;

    // The callback delivers C, B, A, so the arguments are stored in reverse: list triangle 0, 1, 2
    // arrives as 2, 1, 0 and is kept as {0, 1, 2}. The expected tables rely on this reversal.
    void onTriangle(uint64_t indexC, const glm::vec3 &positionC, uint64_t indexB, const glm::vec3 &positionB,
                    uint64_t indexA, const glm::vec3 &positionA) override
    {
        calls.push_back(Call{{indexA, indexB, indexC}, {positionA, positionB, positionC}});
    }

    // Leaves out the positions, so the result compares directly with a case's expected list, order
    // and winding included.
    std::vector<std::array<uint64_t, 3>> triangles() const
    {
        std::vector<std::array<uint64_t, 3>> result;
        for (const auto &call : calls)
            result.push_back(call.abc);
        return result;
    }

    std::vector<Call> calls;
};

template<typename T>
std::vector<uint8_t> bytesOf(const std::vector<T> &values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Vertex v of these float positions is (v, 10 v, 100 v).
std::vector<uint8_t> floatPositions(int count)
{
    // Twelve bytes per vertex without padding, which is why the callers pass a stride of 12.
    std::vector<float> values;
    for (int v = 0; v < count; ++v) {
        values.push_back(float(v));
        values.push_back(float(10 * v));
        values.push_back(float(100 * v));
    }
    return bytesOf(values);
}

// Must stay in step with floatPositions. The coordinates are small whole numbers that a float
// holds exactly, so the tests can compare with EXPECT_EQ.
glm::vec3 positionOf(uint64_t v)
{
    return glm::vec3(float(v), float(10 * v), float(100 * v));
}

// The same number as R32G32B32_SFLOAT in the conversion table below.
constexpr auto floatFormat = VelGpu::Format(106);

struct IndexedCase {
    std::string name;
    int32_t topology;
    std::vector<uint32_t> indices;
    std::vector<std::array<uint64_t, 3>> expected; // topology order, A first
};

TEST(TriangleVisitorTest, IndexedWalksYieldTheTopologysTrianglesInOrder)
{
    // A strip swaps the last two vertices of its odd windows: 0, 1, 2, 3 gives {0, 1, 2}, then
    // window 1, 2, 3 as {1, 3, 2}. A restart begins the count anew, so {3, 4, 5} is unswapped. A
    // degenerate window still counts: in 0, 0, 1, 2 the window 0, 0, 1 is dropped and 0, 1, 2 is
    // odd, giving {0, 2, 1}. Adjacency lists use six indices per triangle, so the thirteenth index
    // is left over.
    const std::vector<IndexedCase> cases = {
        {"list", 3, {0, 1, 2, 2, 1, 3}, {{0, 1, 2}, {2, 1, 3}}},
        {"list drops an incomplete triple", 3, {0, 1, 2, 3, 4}, {{0, 1, 2}}},
        {"strip alternates its winding", 4, {0, 1, 2, 3}, {{0, 1, 2}, {1, 3, 2}}},
        {"strip restarts after the restart value", 4, {0, 1, 2, R, 3, 4, 5, 6}, {{0, 1, 2}, {3, 4, 5}, {4, 6, 5}}},
        {"degenerate strip windows yield nothing but keep the winding count", 4, {0, 0, 1, 2}, {{0, 2, 1}}},
        {"strip of two indices", 4, {0, 1}, {}},
        {"fan", 5, {0, 1, 2, 3, R, 4, 5, 6}, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}},
        {"fan with a restart and no hub behind it", 5, {0, 1, 2, R}, {{0, 1, 2}}},
        {"list with adjacency skips the adjacent vertices", 8, {0, 9, 1, 9, 2, 9, 3, 9, 4, 9, 5, 9, 6}, {{0, 1, 2}, {3, 4, 5}}},
        {"indices beyond the vertex data are skipped", 3, {0, 1, 7, 2, 1, 3}, {{2, 1, 3}}},
        {"restart value in a list is only an out-of-range vertex", 3, {0, 1, R, 1, 2, 3}, {{1, 2, 3}}},
        {"point list", 0, {0, 1, 2}, {}},
        {"line strip with adjacency", 7, {0, 1, 2, 3}, {}},
        {"triangle strip with adjacency", 9, {0, 1, 2, 3, 4, 5}, {}},
        {"patch list", 10, {0, 1, 2}, {}},
    };
    // Seven vertices make 6 the last valid index. The 7 in the table is the first one out of
    // range, and the adjacent 9s are out of range too without costing their triangles.
    const std::vector<uint8_t> vertices = floatPositions(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingVisitor visitor(c.topology);
        visitor.visitVertexData(floatFormat, vertices, 12, 0, c.indices);
        EXPECT_EQ(visitor.triangles(), c.expected);
        // triangles() cannot show a right index paired with a wrong position, so the positions are
        // compared separately.
        for (const auto &call : visitor.calls) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(call.positions[i], positionOf(call.abc[i]));
        }
    }
}

struct NonIndexedCase {
    std::string name;
    int32_t topology;
    int vertexCount;
    std::vector<std::array<uint64_t, 3>> expected;
};

TEST(TriangleVisitorTest, NonIndexedWalksNumberTheVerticesFromZero)
{
    // With no indices, the vertex count follows from the length of the data. Twelve vertices with
    // adjacency form two groups of six, of which the even places count: 0, 2, 4 and 6, 8, 10.
    const std::vector<NonIndexedCase> cases = {
        {"list", 3, 6, {{0, 1, 2}, {3, 4, 5}}},
        {"list drops the incomplete triple", 3, 5, {{0, 1, 2}}},
        {"strip", 4, 5, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}},
        {"fan", 5, 5, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {"fan of two vertices", 5, 2, {}},
        {"list with adjacency", 8, 12, {{0, 2, 4}, {6, 8, 10}}},
        {"line list", 1, 6, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingVisitor visitor(c.topology);
        visitor.visitVertexData(floatFormat, floatPositions(c.vertexCount), 12, 0, {});
        EXPECT_EQ(visitor.triangles(), c.expected);
    }
}

TEST(TriangleVisitorTest, CallbackReceivesTheLastVertexFirst)
{
    struct Received {
        uint64_t first, third;
        glm::vec3 firstPosition;
    };
    // Records the arguments as they arrive, since RecordingVisitor's reordering would hide the
    // callback order that this test pins down.
    class OrderVisitor : public Brisel::TriangleVisitor
    {
    public:
        using TriangleVisitor::TriangleVisitor;
        void onTriangle(uint64_t indexC, const glm::vec3 &positionC, uint64_t, const glm::vec3 &, uint64_t indexA,
                        const glm::vec3 &) override
        {
            received.push_back({indexC, indexA, positionC});
        }
        std::vector<Received> received;
    } orderVisitor(3);
    orderVisitor.visitVertexData(floatFormat, floatPositions(6), 12, 0, {});
    // Must be an ASSERT: the lines below index both elements.
    ASSERT_EQ(orderVisitor.received.size(), 2u);
    EXPECT_EQ(orderVisitor.received[0].first, 2u);
    EXPECT_EQ(orderVisitor.received[0].third, 0u);
    EXPECT_EQ(orderVisitor.received[0].firstPosition, positionOf(2));
    EXPECT_EQ(orderVisitor.received[1].first, 5u);
    EXPECT_EQ(orderVisitor.received[1].third, 3u);
}

struct FormatCase {
    std::string name;
    uint32_t format;
    std::vector<uint8_t> vertexData; // three vertices, tightly packed
    glm::vec3 firstPosition;
};

// Vertices 1 and 2 are (1, 1, 1) and (2, 2, 2), so a list yields exactly one triangle and its last
// position reveals a wrong stride.
template<typename T>
std::vector<uint8_t> threeVertices(T x, T y, T z)
{
    return bytesOf(std::vector<T>{x, y, z, T(1), T(1), T(1), T(2), T(2), T(2)});
}

TEST(TriangleVisitorTest, EveryPositionFormatConvertsByValue)
{
    // Integers are converted by value, not normalised: 255 becomes 255.0, not 1.0. Values such as
    // 200, 40000 and 4000000000 exceed the signed range of their width, so reading them as signed
    // would fail. The large 32-bit values are ones a float holds exactly.
    const std::vector<FormatCase> cases = {
        {"R8G8B8_UINT", 27, threeVertices<uint8_t>(0, 200, 255), {0.0f, 200.0f, 255.0f}},
        {"R8G8B8_SINT", 28, threeVertices<int8_t>(-1, 0, 127), {-1.0f, 0.0f, 127.0f}},
        {"R16G16B16_UINT", 88, threeVertices<uint16_t>(1, 40000, 65535), {1.0f, 40000.0f, 65535.0f}},
        {"R16G16B16_SINT", 89, threeVertices<int16_t>(-32768, 5, 32767), {-32768.0f, 5.0f, 32767.0f}},
        {"R32G32B32_UINT", 104, threeVertices<uint32_t>(4000000000u, 7, 0), {4.0e9f, 7.0f, 0.0f}},
        {"R32G32B32_SINT", 105, threeVertices<int32_t>(-2000000000, 3, -4), {-2.0e9f, 3.0f, -4.0f}},
        {"R32G32B32_SFLOAT", 106, threeVertices<float>(0.5f, -1.25f, 3.0f), {0.5f, -1.25f, 3.0f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingVisitor visitor(3);
        // Stride 0 means tightly packed: the step comes from the format, 3 bytes for the 8-bit
        // formats, 6 for the 16-bit and 12 for the 32-bit ones.
        visitor.visitVertexData(VelGpu::Format(c.format), c.vertexData, 0, 0, {});
        ASSERT_EQ(visitor.calls.size(), 1u);
        EXPECT_EQ(visitor.calls[0].positions[0], c.firstPosition);
        EXPECT_EQ(visitor.calls[0].positions[2], glm::vec3(2.0f));
    }
}

TEST(TriangleVisitorTest, OtherFormatsVisitNothing)
{
    // The data would give one triangle under floatFormat, so an empty result is due to the format
    // numbers, neither of which is in the conversion table.
    RecordingVisitor visitor(3);
    visitor.visitVertexData(VelGpu::Format(37), floatPositions(3), 12, 0, {});
    visitor.visitVertexData(VelGpu::Format(103), floatPositions(3), 12, 0, {});
    EXPECT_TRUE(visitor.calls.empty());
}

TEST(TriangleVisitorTest, StrideAndOffsetPlaceThePositionInEachVertex)
{
    // 16-bit components with a 16-byte stride: eight components per vertex, the position at byte 4.
    std::vector<int16_t> values;
    for (int16_t v = 0; v < 3; ++v) {
        // The -7 filler never occurs in an expected position, so a wrong offset or stride is
        // noticed. The casts are needed because v + 1 is an int, which braces would refuse to
        // narrow.
        const std::array<int16_t, 8> vertex = {-7, -7, v, int16_t(v + 1), int16_t(v + 2), -7, -7, -7};
        values.insert(values.end(), vertex.begin(), vertex.end());
    }
    RecordingVisitor visitor(3);
    visitor.visitVertexData(VelGpu::Format(89), bytesOf(values), 16, 4, {});
    ASSERT_EQ(visitor.calls.size(), 1u);
    EXPECT_EQ(visitor.calls[0].positions[0], glm::vec3(0.0f, 1.0f, 2.0f));
    EXPECT_EQ(visitor.calls[0].positions[1], glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(visitor.calls[0].positions[2], glm::vec3(2.0f, 3.0f, 4.0f));
}

TEST(TriangleVisitorTest, WalksNeverReadPastTheVertexData)
{
    // Run under the address sanitizer: each vector is exactly as long as its data.
    {
        // The last vertex's position would end 4 bytes past the data: it does not count.
        std::vector<uint8_t> data = floatPositions(6);
        // 68 bytes remain, while vertex 5 needs bytes 60 to 71. Vertices 3 and 4 are then an
        // incomplete triple.
        data.resize(data.size() - 4);
        RecordingVisitor visitor(3);
        visitor.visitVertexData(floatFormat, data, 12, 0, {});
        EXPECT_EQ(visitor.triangles(), (std::vector<std::array<uint64_t, 3>>{{0, 1, 2}}));
    }
    {
        // An offset that pushes the last position past the end of a stride-20 buffer.
        std::vector<uint8_t> data(3 * 20, 0);
        RecordingVisitor visitor(3);
        // The last position would run from byte 52 to 64 of 60, leaving two usable vertices and no
        // triangle.
        visitor.visitVertexData(floatFormat, data, 20, 12, {});
        EXPECT_TRUE(visitor.calls.empty());
        // Now it runs from 48 to 60 and just fits. The three positions are all zero, yet the
        // triangle is reported: vertices are told apart by index, not by position.
        visitor.visitVertexData(floatFormat, data, 20, 8, {});
        EXPECT_EQ(visitor.calls.size(), 1u);
    }
    {
        const std::vector<uint8_t> data = floatPositions(3);
        RecordingVisitor visitor(3);
        // The offset exceeds the whole 36 bytes; an unsigned size minus offset would wrap to a
        // huge number here.
        visitor.visitVertexData(floatFormat, data, 12, 1000, std::vector<uint32_t>{0, 1, 2});
        visitor.visitVertexData(floatFormat, {}, 12, 0, std::vector<uint32_t>{0, 1, 2});
        visitor.visitVertexData(floatFormat, {}, 0, 0, {});
        EXPECT_TRUE(visitor.calls.empty());
    }
    {
        // The fan's hub lies beyond the data: no triangle, no read.
        RecordingVisitor visitor(5);
        // Both fan triangles, 9, 0, 1 and 9, 1, 2, need the hub; the valid 0, 1, 2 must not become
        // a fan of their own.
        visitor.visitVertexData(floatFormat, floatPositions(3), 12, 0, std::vector<uint32_t>{9, 0, 1, 2});
        EXPECT_TRUE(visitor.calls.empty());
    }
}

} // namespace
