/*
 * Tracks what a renderer depends on and computes its local bounds from raw vertex bytes. The
 * properties watched in the constructor, and the mesh, material and render states behind them,
 * lead to markChanged, which marks the cached parsing info stale and emits changed. geometryExtent
 * prefers an explicit extent; otherwise it takes the position layout from triangleParsingInfo and
 * lets extendByVertices walk the draw commands. Only the layout is cached, not the box, so each
 * such query walks the vertices again.
 */
#include "mesh_renderer.h"

#include "buffer.h"
#include "material.h"
#include "mesh.h"
#include "shader_program.h"

#include <VelUtils/logging.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Brisel {

namespace {

// Reads three consecutive little-endian components of type C as floats, by value.
template<typename C>
glm::vec3 readPosition(const uint8_t *bytes)
{
    // Copied rather than read through a cast pointer, as stride and offset may leave the bytes
    // unaligned for C.
    C components[3];
    std::memcpy(components, bytes, sizeof(components));
    return glm::vec3(static_cast<float>(components[0]), static_cast<float>(components[1]), static_cast<float>(components[2]));
}

// Grows box by every vertex the commands draw. Vertex numbers that fall outside the vertex data
// (and index positions outside the index data) are counted, never read. The indices are read in
// place from the index buffer's bytes (null without index buffer): a model's can be many megabytes.
template<typename C>
uint64_t extendByVertices(MathUtils::AABB &box, const std::vector<uint8_t> &vertexBytes, uint64_t stride,
                          uint64_t attributeOffset, const std::vector<uint8_t> *indexBytes,
                          const std::vector<MeshRenderer::DrawCommand> &commands)
{
    const uint64_t indexCount = indexBytes ? indexBytes->size() / sizeof(uint32_t) : 0;
    const auto index = [indexBytes](uint64_t i) {
        uint32_t value = 0;
        std::memcpy(&value, indexBytes->data() + i * sizeof(uint32_t), sizeof(value));
        return value;
    };
    // Vertex v can be read when its three components end within the data.
    const uint64_t positionEnd = attributeOffset + 3 * sizeof(C);
    // The last vertex needs only its position, not a full stride: 100 bytes with stride 32, offset
    // 0 and floats give (100 - 12) / 32 + 1 = 3 vertices, the last ending at byte 76. The size
    // test keeps the unsigned subtraction from wrapping. stride must not be 0, which
    // geometryExtent rules out before the call.
    const uint64_t vertexCount = vertexBytes.size() < positionEnd ? 0 : (vertexBytes.size() - positionEnd) / stride + 1;
    uint64_t skipped = 0;
    const auto visit = [&](int64_t v) {
        // v is signed and 64 bits wide, so an index moved below 0 by a negative vertexOffset is
        // caught here instead of wrapping to a large number.
        if (v < 0 || static_cast<uint64_t>(v) >= vertexCount) {
            ++skipped;
            return;
        }
        const glm::vec3 p = readPosition<C>(vertexBytes.data() + static_cast<uint64_t>(v) * stride + attributeOffset);
        box.min = glm::min(box.min, p);
        box.max = glm::max(box.max, p);
    };
    for (const MeshRenderer::DrawCommand &command : commands) {
        const uint64_t first = command.first;
        const uint64_t end = first + command.count;
        // Positions past the available ones are skipped in one step, so a huge count costs nothing.
        const uint64_t available = indexBytes ? indexCount : vertexCount;
        // With first 10, count 100 and 40 available, this is 40: 30 positions are visited and 70
        // skipped. The inner max handles a first beyond the data: with first 50 it is 50, so
        // nothing is read and all 100 are skipped.
        const uint64_t readableEnd = std::min(end, std::max(first, available));
        skipped += end - readableEnd;
        // Without an index buffer the position itself is the vertex number and vertexOffset plays
        // no part.
        for (uint64_t i = first; i < readableEnd; ++i)
            visit(indexBytes ? static_cast<int64_t>(index(i)) + command.vertexOffset : static_cast<int64_t>(i));
    }
    return skipped;
}

} // namespace

MeshRenderer::MeshRenderer()
{
    entity.valueChanged.connect([this] { markChanged(); });
    drawCommands.valueChanged.connect([this] { markChanged(); });
    indirectDrawCommands.valueChanged.connect([this] { markChanged(); });
    mesh.valueChanged.connect([this](Mesh *newMesh) {
        // The previous mesh is let go first, so that its later changes no longer mark this
        // renderer; the material below is handled the same way.
        meshConnection.disconnect();
        if (newMesh)
            meshConnection = newMesh->changed.connect([this] { markChanged(); });
        markChanged();
    });
    material.valueChanged.connect([this](Material *newMaterial) {
        materialConnection.disconnect();
        if (newMaterial)
            materialConnection = newMaterial->changed.connect([this] { markChanged(); });
        markChanged();
    });
    // The states held from the start need their connection here, as valueChanged only reports
    // later replacements.
    renderStatesConnection = renderStates.get().changed.connect([this] { markChanged(); });
    renderStates.valueChanged.connect([this](const RenderStateSet &states) {
        renderStatesConnection.disconnect();
        renderStatesConnection = states.changed.connect([this] { markChanged(); });
        markChanged();
    });
}

MeshRenderer::~MeshRenderer()
{
    // Emitted before the connections are cut, while the renderer is still whole. The handlers
    // capture this, so none may remain on a mesh or material that lives longer.
    aboutToBeDestroyed.emit(this);
    materialConnection.disconnect();
    meshConnection.disconnect();
    renderStatesConnection.disconnect();
}

void MeshRenderer::markChanged()
{
    // Set before the signal goes out, so a listener that asks for the bounds at once gets a fresh
    // layout.
    triangleParsingInfoDirty = true;
    changed.emit(this);
}

MeshRenderer::TriangleParsingInfo MeshRenderer::triangleParsingInfo()
{
    if (!triangleParsingInfoDirty)
        return m_triangleParsingInfo;
    // A search that finds nothing is cached like any other, so its warning comes once per change
    // and not with each query.
    triangleParsingInfoDirty = false;
    m_triangleParsingInfo = findPositions();
    return m_triangleParsingInfo;
}

MeshRenderer::TriangleParsingInfo MeshRenderer::findPositions() const
{
    const TriangleParsingInfo none;
    const Mesh *currentMesh = mesh.get();
    const Material *currentMaterial = material.get();
    if (!geometryParsingEnabled.get() || !currentMesh || !currentMaterial || !currentMaterial->shaderProgram.get())
        return none;

    const std::vector<ShaderAttribute> &inputs = currentMaterial->shaderProgram.get()->attributes();
    // A semantic, where present, decides alone: an input named vertexPosition with the semantic
    // NORMAL does not match. Names count only for inputs without one.
    const auto input = std::find_if(inputs.begin(), inputs.end(), [](const ShaderAttribute &a) {
        if (!a.semantic.empty())
            return a.semantic == "POSITION";
        return a.name == "vertexPosition" || a.name == "in.var.POSITION";
    });
    // A location that is negative as a signed 32-bit number, such as 0xFFFFFFFF, counts as no
    // location.
    if (input == inputs.end() || static_cast<int32_t>(input->location) < 0) {
        VEL_DEFAULT_LOG_WARN("Unable to find vertexPosition attribute to compute mesh local BV");
        return none;
    }

    const VelGpu::VertexOptions &format = currentMesh->vertexFormat.get();
    const auto attribute = std::find_if(format.attributes.begin(), format.attributes.end(),
                                        [&](const VelGpu::VertexAttribute &a) { return a.location == input->location; });
    if (attribute == format.attributes.end()) {
        VEL_DEFAULT_LOG_WARN("Unable to find vertexPosition attribute in vertexFormat for location {}. Unable to compute mesh local BV",
                             input->location);
        return none;
    }
    if (attribute->binding >= format.buffers.size()) {
        VEL_DEFAULT_LOG_WARN(
                "Unable to find binding for vertexPosition attribute in vertexFormat for binding idx {}. Unable to compute mesh local BV",
                attribute->binding);
        return none;
    }
    // These are the same seven values as the cases of the switch in geometryExtent; a format added
    // in one place is needed in the other.
    constexpr uint32_t positionFormats[] = { 28, 27, 89, 88, 105, 104, 106 };
    const auto formatValue = static_cast<uint32_t>(attribute->format);
    if (std::find(std::begin(positionFormats), std::end(positionFormats), formatValue) == std::end(positionFormats)) {
        VEL_DEFAULT_LOG_WARN("VertexPosition attribute has unexpected Format type {}. Unable to compute mesh local BV",
                             formatValue);
        return none;
    }
    // Two lookups lead to the data: the attribute's binding is a position in format.buffers, and
    // the binding of that entry is the position in the mesh's vertexBuffers. Each is checked
    // against its list before use.
    const VelGpu::VertexBufferLayout &layout = format.buffers[attribute->binding];
    if (layout.binding >= currentMesh->vertexBuffers.get().size()) {
        VEL_DEFAULT_LOG_WARN(
                "Unable to find vertex data for vertexPosition attribute with binding {}. Unable to compute mesh local BV",
                layout.binding);
        return none;
    }
    return { attribute->format, static_cast<int32_t>(layout.binding), attribute->offset, layout.stride,
             currentMesh->indexBuffer.get() != nullptr };
}

MathUtils::AABB MeshRenderer::geometryExtent()
{
    const glm::vec3 explicitMin = extentMin.get();
    const glm::vec3 explicitMax = extentMax.get();
    // Any component other than 0 (a NaN included) makes the explicit extent count.
    const auto isZero = [](const glm::vec3 &v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; };
    // One corner is enough: a minimum at the origin with a maximum of (1, 2, 3) is returned as it
    // is, without looking at the mesh.
    if (!isZero(explicitMin) || !isZero(explicitMax))
        return { explicitMin, explicitMax };

    const TriangleParsingInfo info = triangleParsingInfo();
    // An unknown layout gives a box collapsed to the origin, unlike the inverted box below, which
    // means that the layout is known but no vertex could be read.
    if (info.bindingIndex < 0)
        return { glm::vec3(0.0f), glm::vec3(0.0f) };

    // findPositions has checked the mesh for null and the binding against vertexBuffers, and a
    // change of either marks the layout stale.
    const Mesh *currentMesh = mesh.get();
    const Buffer *vertexBuffer = currentMesh->vertexBuffers.get()[static_cast<size_t>(info.bindingIndex)];
    const std::vector<uint8_t> &vertexBytes = vertexBuffer->data.get();
    const Buffer *indexBuffer = currentMesh->indexBuffer.get();

    // Counts come from the data actually held: a buffer's size never shrinks with its data.
    const std::vector<uint8_t> *indexBytes = indexBuffer ? &indexBuffer->data.get() : nullptr;
    std::vector<DrawCommand> commands = drawCommands.get();
    if (commands.empty()) {
        // With no commands, one draw covers everything held: 1200 index bytes give a count of 300,
        // or, without indices, 3200 vertex bytes with stride 32 give 100.
        DrawCommand whole;
        whole.count = static_cast<uint32_t>(indexBytes ? indexBytes->size() / sizeof(uint32_t)
                                                       : (info.stride ? vertexBytes.size() / info.stride : 0));
        commands.push_back(whole);
    }

    constexpr float largest = std::numeric_limits<float>::max();
    // Starts inverted, so that the first vertex read sets both corners.
    MathUtils::AABB box{ glm::vec3(largest), glm::vec3(-largest) };
    if (info.stride == 0) {
        // Every vertex would sit at the same place; there is no array to walk.
        VEL_DEFAULT_LOG_WARN("Vertex stride of 0 for the vertexPosition attribute. Unable to compute mesh local BV");
        return box;
    }
    uint64_t skipped = 0;
    // The cases differ only in the component type. Integers are taken at face value, so a uint8_t
    // of 200 becomes 200.0.
    switch (static_cast<uint32_t>(info.positionFormat)) {
    case 27: skipped = extendByVertices<uint8_t>(box, vertexBytes, info.stride, info.attributeOffset, indexBytes, commands); break;
    case 28: skipped = extendByVertices<int8_t>(box, vertexBytes, info.stride, info.attributeOffset, indexBytes, commands); break;
    case 88: skipped = extendByVertices<uint16_t>(box, vertexBytes, info.stride, info.attributeOffset, indexBytes, commands); break;
    case 89: skipped = extendByVertices<int16_t>(box, vertexBytes, info.stride, info.attributeOffset, indexBytes, commands); break;
    case 104: skipped = extendByVertices<uint32_t>(box, vertexBytes, info.stride, info.attributeOffset, indexBytes, commands); break;
    case 105: skipped = extendByVertices<int32_t>(box, vertexBytes, info.stride, info.attributeOffset, indexBytes, commands); break;
    case 106: skipped = extendByVertices<float>(box, vertexBytes, info.stride, info.attributeOffset, indexBytes, commands); break;
    default:
        VEL_DEFAULT_LOG_WARN("Unsupported vertex format {}. Unable to compute mesh local BV",
                             static_cast<uint32_t>(info.positionFormat));
        break;
    }
    if (skipped > 0)
        VEL_DEFAULT_LOG_WARN("Skipped {} vertices outside the vertex or index data while computing mesh local BV", skipped);
    return box;
}

MathUtils::AABB MeshRenderer::localBoundingBox()
{
    return geometryExtent();
}

// Works out the box as well; a caller that needs both gets them from localBoundingVolumes with a
// single walk over the vertices.
MathUtils::Sphere MeshRenderer::localBoundingSphere()
{
    return localBoundingVolumes().first;
}

std::pair<MathUtils::Sphere, MathUtils::AABB> MeshRenderer::localBoundingVolumes()
{
    const MathUtils::AABB box = geometryExtent();
    // Without a readable vertex the box is inverted: no extent, so culling and picking skip the
    // renderer. Its diagonal would otherwise give an infinite sphere that nothing ever skips.
    const float radius = box.isEmpty() ? -std::numeric_limits<float>::infinity() : glm::length(box.max - box.min) * 0.5f;
    // The sphere encloses the box rather than fitting the vertices: corners (0, 0, 0) and (2, 4,
    // 4) have a diagonal of 6, hence radius 3 around (1, 2, 2). For the inverted box the corners
    // cancel out and the centre is the origin.
    return { MathUtils::Sphere{ (box.min + box.max) * 0.5f, radius }, box };
}

} // namespace Brisel
