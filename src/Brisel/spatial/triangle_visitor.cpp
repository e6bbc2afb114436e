/*
 * Walks the triangles of a mesh renderer's mesh on the CPU and hands each one, with its vertex
 * numbers and float positions, to the visitor's onTriangle. visit finds the position buffer and
 * the indices, visitVertexData picks the component type from the format, and walk sets up a reader
 * for the positions and steps through the indices, or through the vertices in order when there are
 * none. Vertices outside the data are dropped triangle by triangle. Everything runs on the calling
 * thread, directly on the buffers' bytes.
 */
#include <Brisel/spatial/triangle_visitor.h>

#include <Brisel/gui/buffer.h>
#include <Brisel/gui/mesh.h>
#include <Brisel/gui/mesh_renderer.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Brisel {

namespace {

// Looked for only in indexed strips and fans; the list topologies treat it as an ordinary vertex
// number, subject to the same range check.
constexpr uint32_t primitiveRestart = 0xFFFFFFFFu;

// The numbers are those of Vulkan's VkPrimitiveTopology, since the topology arrives as a plain
// integer. A topology not listed here visits nothing.
enum Topology : int32_t {
    TriangleList = 3,
    TriangleStrip = 4,
    TriangleFan = 5,
    TriangleListWithAdjacency = 8,
};

// Reads vertex positions of one component type and knows how many vertices lie wholly inside
// the data, so that no walk reads past its end.
template<typename Component>
class PositionReader
{
public:
    PositionReader(const std::vector<uint8_t> &vertexData, uint64_t stride, uint64_t offset)
        : m_data(vertexData.data())
        , m_offset(offset)
    {
        constexpr uint64_t componentSize = sizeof(Component);
        // The step is counted in whole components, so a stride that is no multiple of the
        // component size is rounded down. A stride of zero means tightly packed positions.
        const uint64_t step = stride != 0 ? stride / componentSize : 3;
        m_stepBytes = step * componentSize;
        const uint64_t size = vertexData.size();
        constexpr uint64_t positionSize = 3 * componentSize;
        // The offset is compared first because size - offset is unsigned and would wrap to a huge
        // number for an offset past the end.
        if (offset > size || size - offset < positionSize)
            m_vertexCount = 0;
        else if (m_stepBytes == 0)
            m_vertexCount = std::numeric_limits<uint64_t>::max();
        else
            m_vertexCount = (size - offset - positionSize) / m_stepBytes + 1;
    }

    uint64_t vertexCount() const { return m_vertexCount; }
    bool contains(uint64_t vertex) const { return vertex < m_vertexCount; }

    // Does no range check; call it only for a vertex that contains accepts. Integer components are
    // converted by value, not normalized, and 32-bit ones beyond 2^24 may be rounded.
    glm::vec3 read(uint64_t vertex) const
    {
        Component components[3];
        // Copied rather than read through a typed pointer, because offset and stride need not
        // align the components.
        std::memcpy(components, m_data + m_offset + vertex * m_stepBytes, sizeof(components));
        return glm::vec3(static_cast<float>(components[0]), static_cast<float>(components[1]),
                         static_cast<float>(components[2]));
    }

private:
    // Not owned: the vertex data must stay alive and must not be reallocated while the walk runs,
    // onTriangle calls included.
    const uint8_t *m_data;
    uint64_t m_offset;
    uint64_t m_stepBytes = 0;
    uint64_t m_vertexCount = 0;
};

template<typename Component>
class Walk
{
public:
    Walk(TriangleVisitor &visitor, const PositionReader<Component> &reader)
        : m_visitor(visitor)
        , m_reader(reader)
    {
    }

    void triangle(uint64_t a, uint64_t b, uint64_t c)
    {
        if (!m_reader.contains(a) || !m_reader.contains(b) || !m_reader.contains(c))
            return;
        const glm::vec3 positionA = m_reader.read(a);
        const glm::vec3 positionB = m_reader.read(b);
        const glm::vec3 positionC = m_reader.read(c);
        // The corners are passed last first, so triangle (0, 1, 2) arrives as 2, 1, 0. A visitor
        // that cares about winding relies on this order, and the overload below keeps it.
        m_visitor.onTriangle(c, positionC, b, positionB, a, positionA);
    }

    // For fans, whose hub position is read once and reused. Only b and c are checked here; the
    // caller must have checked a.
    void triangle(uint64_t a, const glm::vec3 &positionA, uint64_t b, uint64_t c)
    {
        if (!m_reader.contains(b) || !m_reader.contains(c))
            return;
        const glm::vec3 positionB = m_reader.read(b);
        const glm::vec3 positionC = m_reader.read(c);
        m_visitor.onTriangle(c, positionC, b, positionB, a, positionA);
    }

    // Odd triangles of a strip swap their last two vertices, so every triangle of the strip
    // keeps the winding of the first.
    void stripTriangle(uint64_t number, uint64_t v0, uint64_t v1, uint64_t v2)
    {
        if (number % 2 == 0)
            triangle(v0, v1, v2);
        else
            triangle(v0, v2, v1);
    }

    void indexed(int32_t topology, TriangleVisitor::IndexSpan indices)
    {
        const uint64_t n = indices.size();
        switch (topology) {
        case TriangleList:
            // Written as t + 2 < n because n - 2 would wrap for fewer than two indices. Leftover
            // indices are ignored: 7 indices give the triangles at 0 and 3.
            for (uint64_t t = 0; t + 2 < n; t += 3)
                triangle(indices[t], indices[t + 1], indices[t + 2]);
            break;
        case TriangleListWithAdjacency:
            // Of each six indices the even places are the triangle's corners; the odd ones belong
            // to neighbouring triangles.
            for (uint64_t t = 0; t + 5 < n; t += 6)
                triangle(indices[t], indices[t + 2], indices[t + 4]);
            break;
        case TriangleStrip: {
            uint64_t stripStart = 0;
            for (uint64_t i = 0; i + 2 < n;) {
                const uint32_t v0 = indices[i], v1 = indices[i + 1], v2 = indices[i + 2];
                if (v2 == primitiveRestart || v1 == primitiveRestart || v0 == primitiveRestart) {
                    // A new strip starts behind the last restart value of the window.
                    const uint64_t restartAt = v2 == primitiveRestart ? i + 2 : (v1 == primitiveRestart ? i + 1 : i);
                    // Every window touching a restart is skipped and the winding count begins
                    // again. For 0 1 2 R 3 4 5, with R the restart, the window at 1 ends in R at
                    // 3, so i and stripStart become 4 and 3 4 5 is drawn as an even triangle.
                    i = restartAt + 1;
                    stripStart = i;
                    continue;
                }
                // Degenerate windows draw nothing but still count for the winding.
                if (v0 != v1 && v1 != v2 && v0 != v2)
                    stripTriangle(i - stripStart, v0, v1, v2);
                ++i;
            }
            break;
        }
        case TriangleFan: {
            if (n == 0)
                break;
            uint64_t hub = indices[0];
            // The zero position is only a placeholder: a hub outside the data is caught before
            // each triangle, which leaves out that hub's whole fan.
            glm::vec3 hubPosition = m_reader.contains(hub) ? m_reader.read(hub) : glm::vec3(0.0f);
            for (uint64_t i = 1; i + 1 < n;) {
                if (indices[i + 1] == primitiveRestart) {
                    if (i + 2 >= n)
                        break; // a restart with no hub behind it
                    hub = indices[i + 2];
                    hubPosition = m_reader.contains(hub) ? m_reader.read(hub) : glm::vec3(0.0f);
                    // Steps over the last rim vertex, the restart and the new hub. For 0 1 2 3 R 4
                    // 5 6 the restart is seen at i = 3, the hub becomes 4 and i = 6 gives the
                    // triangle 4 5 6.
                    i += 3;
                    continue;
                }
                if (m_reader.contains(hub))
                    triangle(hub, hubPosition, indices[i], indices[i + 1]);
                ++i;
            }
            break;
        }
        default:
            break;
        }
    }

    void nonIndexed(int32_t topology, uint64_t vertexCount)
    {
        const uint64_t n = vertexCount;
        switch (topology) {
        case TriangleList:
            for (uint64_t v = 0; v + 2 < n; v += 3)
                triangle(v, v + 1, v + 2);
            break;
        case TriangleListWithAdjacency:
            for (uint64_t v = 0; v + 5 < n; v += 6)
                triangle(v, v + 2, v + 4);
            break;
        case TriangleStrip:
            for (uint64_t i = 0; i + 2 < n; ++i)
                stripTriangle(i, i, i + 1, i + 2);
            break;
        case TriangleFan: {
            if (n < 3)
                break;
            // Reading vertex 0 unchecked relies on walk having capped the vertex count to what the
            // reader holds.
            const glm::vec3 hubPosition = m_reader.read(0);
            for (uint64_t j = 1; j + 1 < n; ++j)
                triangle(0, hubPosition, j, j + 1);
            break;
        }
        default:
            break;
        }
    }

private:
    TriangleVisitor &m_visitor;
    const PositionReader<Component> &m_reader;
};

template<typename Component>
void walk(TriangleVisitor &visitor, int32_t topology, const std::vector<uint8_t> &vertexData, uint64_t stride,
          uint64_t offset, TriangleVisitor::IndexSpan indices)
{
    const PositionReader<Component> reader(vertexData, stride, offset);
    Walk<Component> walker(visitor, reader);
    // An empty span, not a separate flag, selects the walk in vertex order.
    if (!indices.empty()) {
        walker.indexed(topology, indices);
        return;
    }
    const uint64_t bytesPerVertex = stride != 0 ? stride : 3 * sizeof(Component);
    uint64_t vertexCount = vertexData.size() / bytesPerVertex;
    // Both limits are needed: a late offset can push the last position past the end, while a step
    // of zero leaves the reader's own count unbounded.
    if (vertexCount > reader.vertexCount())
        vertexCount = reader.vertexCount();
    walker.nonIndexed(topology, vertexCount);
}

} // namespace

TriangleVisitor::TriangleVisitor(int32_t primitiveTopology)
    : m_primitiveTopology(primitiveTopology)
{
}

TriangleVisitor::~TriangleVisitor() = default;

void TriangleVisitor::visitVertexData(VelGpu::Format format, const std::vector<uint8_t> &vertexData, uint64_t stride,
                                      uint64_t offset, IndexSpan indices)
{
    const int32_t topology = m_primitiveTopology;
    // The numbers are Vulkan's VkFormat values. Only these three-component formats are read; with
    // another format nothing is visited.
    switch (static_cast<int32_t>(format)) {
    case 27: // R8G8B8_UINT
        walk<uint8_t>(*this, topology, vertexData, stride, offset, indices);
        break;
    case 28: // R8G8B8_SINT
        walk<int8_t>(*this, topology, vertexData, stride, offset, indices);
        break;
    case 88: // R16G16B16_UINT
        walk<uint16_t>(*this, topology, vertexData, stride, offset, indices);
        break;
    case 89: // R16G16B16_SINT
        walk<int16_t>(*this, topology, vertexData, stride, offset, indices);
        break;
    case 104: // R32G32B32_UINT
        walk<uint32_t>(*this, topology, vertexData, stride, offset, indices);
        break;
    case 105: // R32G32B32_SINT
        walk<int32_t>(*this, topology, vertexData, stride, offset, indices);
        break;
    case 106: // R32G32B32_SFLOAT
        walk<float>(*this, topology, vertexData, stride, offset, indices);
        break;
    default:
        break;
    }
}

void TriangleVisitor::visit(MeshRenderer *meshRenderer)
{
    if (!meshRenderer)
        return;
    const MeshRenderer::TriangleParsingInfo info = meshRenderer->triangleParsingInfo();
    const Mesh *mesh = meshRenderer->mesh.get();
    // A negative binding index means there are no positions to walk.
    if (info.bindingIndex < 0 || !mesh)
        return;
    const std::vector<Buffer *> &vertexBuffers = mesh->vertexBuffers.get();
    const auto bufferIndex = static_cast<size_t>(info.bindingIndex);
    if (bufferIndex >= vertexBuffers.size() || !vertexBuffers[bufferIndex])
        return;
    IndexSpan indices;
    if (info.indexed) {
        if (const Buffer *indexBuffer = mesh->indexBuffer.get()) {
            // The size may exceed the data (it never shrinks): only indices that are there count.
            const std::vector<uint8_t> &indexData = indexBuffer->data.get();
            const uint64_t bytes = std::min<uint64_t>(indexBuffer->size.get(), indexData.size());
            // Byte vectors come from the default allocator, aligned for any scalar.
            indices = IndexSpan(reinterpret_cast<const uint32_t *>(indexData.data()), bytes / 4);
        }
    }
    visitVertexData(info.positionFormat, vertexBuffers[bufferIndex]->data.get(), info.stride, info.attributeOffset,
                    indices);
}

} // namespace Brisel
