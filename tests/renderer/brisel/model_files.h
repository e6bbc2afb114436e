#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace OkrelTest {

// A fresh folder under the system's temporary folder for the model files of one test, removed with
// everything in it when the object goes.
class ModelFolder
{
public:
    ModelFolder();
    ~ModelFolder();
    ModelFolder(const ModelFolder &) = delete;
    ModelFolder &operator=(const ModelFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    // Writes content to a file of the folder (sub-folders are made) and returns its path.
    std::filesystem::path write(const std::string &name, std::string_view content) const;
    // A 2 x 2 RGBA PNG image: red, green in the top row, blue, white below.
    std::filesystem::path writePng(const std::string &name) const;

private:
    std::filesystem::path m_path;
};

// A glTF 2.0 document with its buffer embedded as a data URI, built from triangle meshes and nodes.
struct GltfMesh {
    std::vector<glm::vec3> positions; // three per triangle, not indexed
    std::vector<glm::vec2> textureCoordinates; // none, or one per position
    int material = -1;
};
struct GltfNode {
    int mesh = -1;
    glm::mat4 matrix{ 1.0f };
    std::vector<int> children;
};
struct GltfMaterial {
    std::string name;
    bool doubleSided = false; // written only when true, as glTF's default is false
};
std::string gltfDocument(const std::vector<GltfMesh> &meshes, const std::vector<GltfNode> &nodes,
                         const std::vector<GltfMaterial> &materials, const std::vector<int> &sceneNodes);

// The 2 x 2 PNG image of writePng, with the given alphas (top row first).
std::vector<uint8_t> quadTexturePng(const std::array<uint8_t, 4> &alphas = { 255, 255, 255, 255 });

// A square of side 2 about the origin in the z = 0 plane, facing +z, whose texture's top row is
// at its top. The OBJ form names its texture in the material library "quad.mtl" (written apart).
std::string texturedQuadObj();
std::string texturedQuadMtl(const std::string &textureReference, const std::string &extraLines = "");
// The glTF form: its buffer lies at bufferUri ("" embeds it as a data URI), its image at
// imageUri; alphaMode is "OPAQUE", "MASK" or "BLEND". quadGltfBuffer is the buffer it expects.
std::string texturedQuadGltf(const std::string &imageUri, const std::string &alphaMode, const std::string &bufferUri = "");
std::vector<uint8_t> quadGltfBuffer();
// The binary container of the glTF form, the image inside it.
std::string texturedQuadGlb(const std::vector<uint8_t> &png, const std::string &alphaMode = "OPAQUE");

// An OBJ model of a grid in the z = 0 plane with at least the given number of triangles, with
// normals and texture coordinates.
void writeGridObj(const std::filesystem::path &path, uint64_t triangles);

// An OBJ model of a closed box between two corners, a normal per face, faces wound outwards.
std::string boxObj(const glm::vec3 &low, const glm::vec3 &high);
// An OBJ model of a sphere of latitude and longitude bands, normals pointing outwards.
std::string sphereObj(const glm::vec3 &center, float radius, int bands);

} // namespace OkrelTest
