/*
 * Builds triangle meshes in memory and packs one into a binary glTF file. The mesh functions fill
 * flat arrays of positions, normals and indices that share one vertex numbering. The writer first
 * takes byte sizes and bounds from those arrays, since the JSON text has to state them, then pads
 * the text and joins header, JSON chunk and binary chunk in one string. The data blocks must
 * follow in the order the JSON's offsets promise: positions, normals, indices.
 */
#include "glb_model_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>

namespace OkrelBenchmark {

namespace {

// Stored low byte first, 0x67 0x6C 0x54 0x46 spell the four letters in reading order.
constexpr uint32_t GlbMagic = 0x46546C67; // "glTF"
constexpr uint32_t JsonChunk = 0x4E4F534A; // "JSON"
constexpr uint32_t BinaryChunk = 0x004E4942; // "BIN\0"

// Adding 3 and clearing the two low bits rounds up: 5 becomes 8, and 8 stays 8. GLB chunks have to
// end on a four-byte boundary.
size_t paddedToFour(size_t size)
{
    return (size + 3) & ~size_t(3);
}

void append(std::string &out, const void *data, size_t size)
{
    out.append(static_cast<const char *>(data), size);
}

// Copies the word as it lies in memory, so the low byte first order of GLB comes from a
// little-endian host.
void appendWord(std::string &out, uint32_t word)
{
    append(out, &word, sizeof(word));
}

// glTF requires the bounds of the positions.
std::array<float, 6> boundsOf(const std::vector<float> &positions)
{
    // The minima start at the largest float and the maxima at the lowest, so the first vertex
    // replaces both; without positions these start values come back.
    std::array<float, 6> bounds{ std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest() };
    for (size_t i = 0; i < positions.size(); ++i) {
        // The remainder picks the axis: float 4 is the y of the second vertex and goes to
        // bounds[1] and bounds[4].
        bounds[i % 3] = std::min(bounds[i % 3], positions[i]);
        bounds[3 + i % 3] = std::max(bounds[3 + i % 3], positions[i]);
    }
    return bounds;
}

} // namespace

TriangleMesh sphereMesh(uint32_t segments, uint32_t rings)
{
    TriangleMesh mesh;
    // On a unit sphere about the origin a point is its own normal.
    const auto vertex = [&mesh](double x, double y, double z) {
        for (const double value : { x, y, z }) {
            mesh.positions.push_back(float(value));
            mesh.normals.push_back(float(value));
        }
    };
    vertex(0.0, 1.0, 0.0);
    for (uint32_t ring = 1; ring < rings; ++ring) {
        const double theta = std::numbers::pi * ring / rings;
        for (uint32_t segment = 0; segment < segments; ++segment) {
            const double phi = 2.0 * std::numbers::pi * segment / segments;
            vertex(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        }
    }
    vertex(0.0, -1.0, 0.0);
    // The top pole is vertex 0, the rings follow from 1, and the bottom pole is last. With 4
    // segments and 3 rings that is 1 + 2 * 4 = 9. The fans at the poles need a ring to refer to,
    // so rings must be at least 2.
    const uint32_t bottom = 1 + (rings - 1) * segments;
    // The remainder closes the ring: with 4 segments, at(1, 4) is vertex 1 again, the same as
    // at(1, 0).
    const auto at = [segments](uint32_t ring, uint32_t segment) { return 1 + (ring - 1) * segments + segment % segments; };
    const auto triangle = [&mesh](uint32_t a, uint32_t b, uint32_t c) { mesh.indices.insert(mesh.indices.end(), { a, b, c }); };
    mesh.indices.reserve(size_t(6) * segments * (rings - 1));
    // The corners run counter-clockwise seen from outside, which glTF takes as the front; the
    // bands and the bottom fan keep to this too.
    for (uint32_t segment = 0; segment < segments; ++segment)
        triangle(0, at(1, segment + 1), at(1, segment));
    // One band of quads lies between each ring and the next, two triangles a quad; with 2 rings
    // there is no band, and the two fans meet.
    for (uint32_t ring = 1; ring + 1 < rings; ++ring) {
        for (uint32_t segment = 0; segment < segments; ++segment) {
            triangle(at(ring, segment), at(ring, segment + 1), at(ring + 1, segment + 1));
            triangle(at(ring, segment), at(ring + 1, segment + 1), at(ring + 1, segment));
        }
    }
    for (uint32_t segment = 0; segment < segments; ++segment)
        triangle(bottom, at(rings - 1, segment), at(rings - 1, segment + 1));
    return mesh;
}

TriangleMesh oneTriangleMesh()
{
    TriangleMesh mesh;
    // Counter-clockwise seen from +z, so the winding agrees with the normals.
    mesh.positions = { -0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f };
    mesh.normals = { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f };
    mesh.indices = { 0, 1, 2 };
    return mesh;
}

void writeGlb(const std::filesystem::path &path, const TriangleMesh &mesh)
{
    const size_t attributeBytes = mesh.positions.size() * sizeof(float);
    const size_t indexBytes = mesh.indices.size() * sizeof(uint32_t);
    const std::array<float, 6> bounds = boundsOf(mesh.positions);

    std::ostringstream json;
    // Nine significant digits bring a float back exactly, so the bounds in the text match the
    // stored positions.
    json.precision(9);
    json << R"({"asset":{"version":"2.0","generator":"Okrel Skelvor benchmarks"},"scene":0,"scenes":[{"nodes":[0]}],)"
         << R"("nodes":[{"mesh":0,"name":"model"}],)"
         << R"("meshes":[{"name":"model","primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2,"material":0,"mode":4}]}],)"
         << R"("materials":[{"name":"surface","pbrMetallicRoughness":{"baseColorFactor":[0.45,0.45,0.85,1],"metallicFactor":0,"roughnessFactor":0.8}}],)"
         << R"("buffers":[{"byteLength":)" << 2 * attributeBytes + indexBytes << "}],"
         << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" << attributeBytes << R"(,"target":34962},)"
         << R"({"buffer":0,"byteOffset":)" << attributeBytes << R"(,"byteLength":)" << attributeBytes << R"(,"target":34962},)"
         << R"({"buffer":0,"byteOffset":)" << 2 * attributeBytes << R"(,"byteLength":)" << indexBytes << R"(,"target":34963}],)"
         << R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" << mesh.vertexCount() << R"(,"type":"VEC3",)"
         << R"("min":[)" << bounds[0] << ',' << bounds[1] << ',' << bounds[2] << R"(],"max":[)" << bounds[3] << ','
         << bounds[4] << ',' << bounds[5] << "]},"
         << R"({"bufferView":1,"componentType":5126,"count":)" << mesh.vertexCount() << R"(,"type":"VEC3"},)"
         << R"({"bufferView":2,"componentType":5125,"count":)" << mesh.indices.size() << R"(,"type":"SCALAR"}]})";
    std::string jsonText = json.str();
    // JSON allows trailing spaces, so the padding does not change the text's meaning. It must come
    // before the lengths are written, as they count it.
    jsonText.resize(paddedToFour(jsonText.size()), ' ');
    const size_t binarySize = paddedToFour(2 * attributeBytes + indexBytes);

    std::string out;
    out.reserve(12 + 8 + jsonText.size() + 8 + binarySize);
    appendWord(out, GlbMagic);
    appendWord(out, 2);
    appendWord(out, uint32_t(12 + 8 + jsonText.size() + 8 + binarySize));
    appendWord(out, uint32_t(jsonText.size()));
    appendWord(out, JsonChunk);
    out += jsonText;
    appendWord(out, uint32_t(binarySize));
    appendWord(out, BinaryChunk);
    append(out, mesh.positions.data(), attributeBytes);
    // Uses the byte count of the positions, so the mesh must hold as many normals as positions.
    append(out, mesh.normals.data(), attributeBytes);
    append(out, mesh.indices.data(), indexBytes);
    out.resize(out.size() + binarySize - (2 * attributeBytes + indexBytes), '\0');

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), std::streamsize(out.size()));
    file.close();
    // Checked after the close, so that a failure to open, to write or to flush the last buffered
    // bytes is reported.
    if (!file)
        throw std::runtime_error("Could not write the model file " + path.string());
}

} // namespace OkrelBenchmark
