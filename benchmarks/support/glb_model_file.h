// Triangle models for benchmarks, written as binary glTF files (positions, normals and 32-bit
// indices in one buffer, one mesh, one node, one plain material), which Assimp and other viewers read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace OkrelBenchmark {

struct TriangleMesh {
    // Three floats a vertex each.
    std::vector<float> positions;
    std::vector<float> normals;
    // Three a triangle.
    std::vector<uint32_t> indices;

    size_t vertexCount() const { return positions.size() / 3; }
    size_t triangleCount() const { return indices.size() / 3; }
};

// A UV sphere of radius 1 about the origin with smooth normals: a pole vertex at each end and
// rings - 1 rings of segments vertices, 2 * segments * (rings - 1) triangles.
TriangleMesh sphereMesh(uint32_t segments, uint32_t rings);

// One triangle facing +z.
TriangleMesh oneTriangleMesh();

// Writes the mesh as a GLB file; throws std::runtime_error when the file cannot be written.
void writeGlb(const std::filesystem::path &path, const TriangleMesh &mesh);

} // namespace OkrelBenchmark
