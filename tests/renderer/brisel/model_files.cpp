/*
 * Makes model files to load: a scratch folder that lives as long as its object, and generators for
 * OBJ, MTL, glTF and GLB content with simple geometry. The glTF generators append raw floats to
 * one byte buffer, then write JSON by hand whose offsets and counts must agree with that buffer,
 * and embed it as base64 or, for GLB, as a binary chunk. The folder's methods and the grid writer
 * put files on disk and throw when that fails; the other generators return their content for the
 * caller to write.
 */
#include "model_files.h"

#include <stb_image_write.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <unistd.h>

namespace OkrelTest {

namespace {

// Turns three bytes at a time into four digits and pads the last group with '='. The single byte
// 255 becomes the chunk 0xFF0000, whose first two digits are 63 and 48, giving "/w==". Empty input
// gives an empty text.
std::string base64(const std::vector<uint8_t> &bytes)
{
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Bytes past the end count as zero bits; the index checks keep the last, partial group
        // from reading beyond the vector.
        const uint32_t chunk = (uint32_t(bytes[i]) << 16) | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0)
                | (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
        text += digits[(chunk >> 18) & 63];
        text += digits[(chunk >> 12) & 63];
        text += i + 1 < bytes.size() ? digits[(chunk >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
    }
    return text;
}

// Copies the value's bytes as they lie in memory, so T must be trivially copyable and free of
// padding. glTF data is little-endian, which this yields on a little-endian host.
template<typename T>
void append(std::vector<uint8_t> &bytes, const T &value)
{
    const auto *begin = reinterpret_cast<const uint8_t *>(&value);
    bytes.insert(bytes.end(), begin, begin + sizeof(T));
}

// Appending each part keeps the compiler's overlap warnings about chains of string additions away.
template<typename... Parts>
std::string concat(const Parts &...parts)
{
    std::string text;
    (text.append(std::string_view(parts)), ...);
    return text;
}

// std::to_string writes six decimals, so 0.5 becomes "0.500000" and anything finer is rounded
// away.
std::string numbers(const float *values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += concat(i ? "," : "", std::to_string(values[i]));
    return text;
}

std::string integers(const std::vector<int> &values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += concat(i ? "," : "", std::to_string(values[i]));
    return text;
}

} // namespace

ModelFolder::ModelFolder()
{
    static std::atomic<int> counter{ 0 };
    // The process id keeps test programs running side by side apart, and the counter does so for
    // folders within one process.
    m_path = std::filesystem::temp_directory_path()
            / ("okrel-models-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Process ids come round again, so a folder left by an earlier run that never reached its
    // destructor may bear this name; its files must not show up in a new test.
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

ModelFolder::~ModelFolder()
{
    // With an error code, a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// The name may hold sub-folders, which are created on the way. It has to be relative, because
// joining an absolute path would replace m_path and write outside the folder.
std::filesystem::path ModelFolder::write(const std::string &name, std::string_view content) const
{
    const std::filesystem::path file = m_path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A stream that failed to open stays failed through the write, so this one check covers both.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::filesystem::path ModelFolder::writePng(const std::string &name) const
{
    const std::filesystem::path file = m_path / name;
    std::filesystem::create_directories(file.parent_path());
    // Four RGBA texels in rows from the top: red and green, then blue and white, all opaque. The 8
    // passed below is the length of a row in bytes, two texels of four.
    const uint8_t texels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
    if (!stbi_write_png(file.c_str(), 2, 2, 4, texels, 8))
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

// Writes each mesh as one primitive of unindexed triangles, so positions come in threes. Indices
// in nodes, children and sceneNodes are copied unchecked, and material names go in unescaped, so
// they must not hold quotes or backslashes.
std::string gltfDocument(const std::vector<GltfMesh> &meshes, const std::vector<GltfNode> &nodes,
                         const std::vector<GltfMaterial> &materials, const std::vector<int> &sceneNodes)
{
    std::vector<uint8_t> buffer;
    std::string accessors;
    std::string views;
    std::string meshList;
    int accessor = 0;
    // Adds one view and one accessor together, so a single counter numbers both and the returned
    // index fits either. For a first mesh of three positions and three texture coordinates, view 0
    // has offset 0 and length 36, view 1 offset 36 and length 24, and the next mesh starts at 60.
    const auto addView = [&](size_t offset, size_t length, uint32_t count, const char *type, const std::string &bounds) {
        views += concat(views.empty() ? "" : ",", "{\"buffer\":0,\"byteOffset\":", std::to_string(offset),
                        ",\"byteLength\":", std::to_string(length), "}");
        accessors += concat(accessors.empty() ? "" : ",", "{\"bufferView\":", std::to_string(accessor),
                            ",\"componentType\":5126,\"count\":", std::to_string(count), ",\"type\":\"", type, "\"", bounds, "}");
        return accessor++;
    };
    for (const GltfMesh &mesh : meshes) {
        // Starting from reversed infinities lets the first point set both bounds. A mesh needs at
        // least one position, or the infinities would be printed into the JSON, which has no such
        // number.
        glm::vec3 low(INFINITY), high(-INFINITY);
        size_t offset = buffer.size();
        for (const glm::vec3 &p : mesh.positions) {
            append(buffer, p);
            low = glm::min(low, p);
            high = glm::max(high, p);
        }
        // glTF requires bounds on position accessors. The three floats of a vec3 lie side by side,
        // so the address of x serves as an array.
        const std::string bounds = concat(",\"min\":[", numbers(&low.x, 3), "],\"max\":[", numbers(&high.x, 3), "]");
        const int positions = addView(offset, buffer.size() - offset, uint32_t(mesh.positions.size()), "VEC3", bounds);
        std::string attributes = concat("\"POSITION\":", std::to_string(positions));
        if (!mesh.textureCoordinates.empty()) {
            offset = buffer.size();
            for (const glm::vec2 &t : mesh.textureCoordinates)
                append(buffer, t);
            const int coordinates = addView(offset, buffer.size() - offset, uint32_t(mesh.textureCoordinates.size()), "VEC2", "");
            attributes += concat(",\"TEXCOORD_0\":", std::to_string(coordinates));
        }
        // A negative index means no material, and the key is left out; the same holds for a node's
        // mesh below.
        const std::string material = mesh.material >= 0 ? concat(",\"material\":", std::to_string(mesh.material)) : "";
        meshList += concat(meshList.empty() ? "" : ",", "{\"primitives\":[{\"attributes\":{", attributes, "}", material, "}]}");
    }
    std::string nodeList;
    for (const GltfNode &node : nodes) {
        // Column-major, as glTF stores matrices.
        nodeList += concat(nodeList.empty() ? "" : ",", "{\"matrix\":[", numbers(glm::value_ptr(node.matrix), 16), "]");
        if (node.mesh >= 0)
            nodeList += concat(",\"mesh\":", std::to_string(node.mesh));
        // glTF allows no empty children array, so a leaf node must go without the key.
        if (!node.children.empty()) {
            nodeList += concat(",\"children\":[", integers(node.children), "]");
        }
        nodeList += "}";
    }
    std::string materialList;
    for (const GltfMaterial &material : materials)
        materialList += concat(materialList.empty() ? "" : ",", "{\"name\":\"", material.name, "\"",
                               material.doubleSided ? ",\"doubleSided\":true" : "", "}");

    // The buffer is complete only now. Its byteLength is the size of the raw bytes, not of the
    // longer base64 text.
    return concat("{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[", integers(sceneNodes),
                  "]}],\"nodes\":[", nodeList, "],\"meshes\":[", meshList, "]",
                  materialList.empty() ? "" : concat(",\"materials\":[", materialList, "]"),
                  ",\"buffers\":[{\"byteLength\":", std::to_string(buffer.size()),
                  ",\"uri\":\"data:application/octet-stream;base64,", base64(buffer), "\"}],\"bufferViews\":[", views,
                  "],\"accessors\":[", accessors, "]}");
}

// Writes a square grid with at least the requested number of triangles, rounded up to 2 * side *
// side: 100 gives a side of 8, hence 81 vertices and 128 triangles. The count must be above zero,
// since a side of 0 would divide zero by zero in the texture coordinates. Lines go straight to the
// stream, so memory use doesn't grow with the grid.
void writeGridObj(const std::filesystem::path &path, uint64_t triangles)
{
    const auto side = static_cast<uint64_t>(std::ceil(std::sqrt(double(triangles) / 2.0)));
    std::ofstream out(path, std::ios::binary);
    char text[128];
    for (uint64_t y = 0; y <= side; ++y) {
        for (uint64_t x = 0; x <= side; ++x) {
            const int length = std::snprintf(text, sizeof(text), "v %llu %llu 0\nvt %.6f %.6f\n",
                                             static_cast<unsigned long long>(x), static_cast<unsigned long long>(y),
                                             double(x) / double(side), double(y) / double(side));
            out.write(text, length);
        }
    }
    out << "vn 0 0 1\n";
    // OBJ counts from one and a row holds side + 1 vertices: with a side of 8, the vertex at x 0,
    // y 1 is number 10. Positions and texture coordinates are written in pairs, so one number
    // serves for both.
    const auto vertex = [side](uint64_t x, uint64_t y) { return static_cast<unsigned long long>(y * (side + 1) + x + 1); };
    for (uint64_t y = 0; y < side; ++y) {
        for (uint64_t x = 0; x < side; ++x) {
            // The corners run counter-clockwise seen from +z, in agreement with the one normal;
            // both triangles share the diagonal from a to c.
            const unsigned long long a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x + 1, y + 1), d = vertex(x, y + 1);
            // The two lines have 28 fixed characters and twelve numbers, so text has room for
            // indices of up to eight digits: 28 + 96 = 124 of 127.
            const int length = std::snprintf(text, sizeof(text), "f %llu/%llu/1 %llu/%llu/1 %llu/%llu/1\nf %llu/%llu/1 %llu/%llu/1 %llu/%llu/1\n",
                                             a, a, b, b, c, c, a, a, c, c, d, d);
            out.write(text, length);
        }
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Callback for stb's PNG writer, which hands back the context pointer it was given. Appending
// keeps the result right even if the data comes in several pieces.
void appendPng(void *context, void *data, int size)
{
    auto *bytes = static_cast<std::vector<uint8_t> *>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// The three fixed views describe exactly the layout of quadGltfBuffer: 72 bytes of positions, 72
// of normals and 48 of texture coordinates. A change there must be repeated here. A non-empty
// extraViews has to begin with a comma, and its first view gets index 3.
std::string quadGltfJson(const std::string &bufferJson, const std::string &imageJson, const std::string &alphaMode,
                         const std::string &extraViews)
{
    return concat(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)",
                  R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"material":0}]}],)",
                  R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0},"metallicFactor":0},)",
                  R"("alphaMode":")", alphaMode, R"(","alphaCutoff":0.5}],)",
                  R"("textures":[{"source":0}],"images":[)", imageJson, "],",
                  R"("accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},)",
                  R"({"bufferView":1,"componentType":5126,"count":6,"type":"VEC3"},)",
                  R"({"bufferView":2,"componentType":5126,"count":6,"type":"VEC2"}],)",
                  R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":72},{"buffer":0,"byteOffset":72,"byteLength":72},)",
                  R"({"buffer":0,"byteOffset":144,"byteLength":48})", extraViews, "],", R"("buffers":[)", bufferJson, "]}");
}

} // namespace

// The alphas belong to the red, green, blue and white texels in that order, row by row from the
// top.
std::vector<uint8_t> quadTexturePng(const std::array<uint8_t, 4> &alphas)
{
    const uint8_t texels[16] = { 255, 0, 0, alphas[0], 0, 255, 0, alphas[1], 0, 0, 255, alphas[2], 255, 255, 255, alphas[3] };
    std::vector<uint8_t> bytes;
    if (!stbi_write_png_to_func(appendPng, &bytes, 2, 2, 4, texels, 8))
        throw std::runtime_error("cannot encode the quad's texture");
    return bytes;
}

// A single four-cornered face, left for the loader to split. The file name quad.mtl and the
// material name quad tie it to texturedQuadMtl, whose result must be saved under that name beside
// it.
std::string texturedQuadObj()
{
    return "mtllib quad.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
           "usemtl quad\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";
}

// Both arguments are copied verbatim; extraLines follows a line break and must bring its own line
// ends.
std::string texturedQuadMtl(const std::string &textureReference, const std::string &extraLines)
{
    return concat("newmtl quad\nKa 0 0 0\nKd 1 1 1\nKs 0 0 0\nmap_Kd ", textureReference, "\n", extraLines);
}

std::vector<uint8_t> quadGltfBuffer()
{
    // Two triangles, not indexed; texture coordinates with v down, as glTF has them.
    const float positions[6][3] = { { -1, -1, 0 }, { 1, -1, 0 }, { 1, 1, 0 }, { -1, -1, 0 }, { 1, 1, 0 }, { -1, 1, 0 } };
    const float coordinates[6][2] = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 1 }, { 1, 0 }, { 0, 0 } };
    std::vector<uint8_t> buffer;
    for (const auto &p : positions)
        for (float v : p)
            append(buffer, v);
    // The same normal is repeated for all six vertices, because glTF attributes of a primitive
    // must have equal counts.
    for (int i = 0; i < 6; ++i)
        for (float v : { 0.0f, 0.0f, 1.0f })
            append(buffer, v);
    for (const auto &c : coordinates)
        for (float v : c)
            append(buffer, v);
    return buffer;
}

// An empty bufferUri embeds the geometry; otherwise the caller must put the 192 bytes of
// quadGltfBuffer where the URI points. The image URI is inserted as given and has to be valid
// inside a JSON string.
std::string texturedQuadGltf(const std::string &imageUri, const std::string &alphaMode, const std::string &bufferUri)
{
    const std::vector<uint8_t> buffer = quadGltfBuffer();
    const std::string uri = bufferUri.empty() ? concat("data:application/octet-stream;base64,", base64(buffer)) : bufferUri;
    // A lone backslash would start an escape sequence in JSON, so a Windows-style path has each
    // one doubled.
    std::string escaped;
    for (char c : uri)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quadGltfJson(concat(R"({"byteLength":)", std::to_string(buffer.size()), R"(,"uri":")", escaped, "\"}"),
                        concat(R"({"uri":")", imageUri, "\"}"), alphaMode, "");
}

// Packs geometry and image into one binary chunk, with the image starting at byte 192 and reached
// through view 3 instead of a URI.
std::string texturedQuadGlb(const std::vector<uint8_t> &png, const std::string &alphaMode)
{
    std::vector<uint8_t> binary = quadGltfBuffer();
    const size_t imageOffset = binary.size();
    binary.insert(binary.end(), png.begin(), png.end());
    // GLB chunks end on four-byte boundaries. Padding comes before the JSON is built, so that the
    // buffer's byteLength includes it, while the image view keeps the PNG's own size: a PNG of 75
    // bytes makes 267, padded to 268.
    while (binary.size() % 4)
        binary.push_back(0);
    std::string json = quadGltfJson(concat(R"({"byteLength":)", std::to_string(binary.size()), "}"),
                                    R"({"bufferView":3,"mimeType":"image/png"})", alphaMode,
                                    concat(R"(,{"buffer":0,"byteOffset":)", std::to_string(imageOffset), R"(,"byteLength":)",
                                           std::to_string(png.size()), "}"));
    // The JSON chunk is padded with spaces, which a parser skips; zero bytes would not be valid
    // JSON.
    while (json.size() % 4)
        json += ' ';
    std::vector<uint8_t> file;
    const auto appendUint = [&](uint32_t value) { append(file, value); };
    file.insert(file.end(), { 'g', 'l', 'T', 'F' });
    appendUint(2);
    // The total covers the 12-byte header and an 8-byte header for each chunk: 1000 bytes of JSON
    // and 268 of binary give 1296. Both sizes must already include their padding.
    appendUint(static_cast<uint32_t>(12 + 8 + json.size() + 8 + binary.size()));
    appendUint(static_cast<uint32_t>(json.size()));
    appendUint(0x4E4F534A);
    file.insert(file.end(), json.begin(), json.end());
    appendUint(static_cast<uint32_t>(binary.size()));
    appendUint(0x004E4942);
    file.insert(file.end(), binary.begin(), binary.end());
    // The string holds zero bytes, so it must be written by its size and not as a C string.
    return std::string(file.begin(), file.end());
}

std::string boxObj(const glm::vec3 &low, const glm::vec3 &high)
{
    std::string obj;
    char line[160];
    for (int corner = 0; corner < 8; ++corner) {
        // Bits of the corner number choose between low and high: corner 5 has bits 1 and 4 set, so
        // it takes high x, low y and high z and becomes vertex 6. Nine significant digits bring a
        // float back exactly.
        std::snprintf(line, sizeof(line), "v %.9g %.9g %.9g\n", double(corner & 1 ? high.x : low.x),
                      double(corner & 2 ? high.y : low.y), double(corner & 4 ? high.z : low.z));
        obj += line;
    }
    // One normal per side, in the order of the face pairs below. The faces wind counter-clockwise
    // seen from outside, provided low is below high on each axis.
    obj += "vn -1 0 0\nvn 1 0 0\nvn 0 -1 0\nvn 0 1 0\nvn 0 0 -1\nvn 0 0 1\n";
    // Corners are numbered by their bits x 1, y 2, z 4 (plus one, as OBJ counts).
    obj += "f 1//1 5//1 7//1\nf 1//1 7//1 3//1\n"
           "f 2//2 4//2 8//2\nf 2//2 8//2 6//2\n"
           "f 1//3 2//3 6//3\nf 1//3 6//3 5//3\n"
           "f 3//4 7//4 8//4\nf 3//4 8//4 4//4\n"
           "f 1//5 3//5 4//5\nf 1//5 4//5 2//5\n"
           "f 5//6 6//6 8//6\nf 5//6 8//6 7//6\n";
    return obj;
}

// Builds bands + 1 rows from pole to pole along y, with 2 * bands steps around; bands must be at
// least 1. Four bands give 5 rows of 9 points, 45 vertices in all.
std::string sphereObj(const glm::vec3 &center, float radius, int bands)
{
    std::string obj;
    char line[200];
    for (int latitude = 0; latitude <= bands; ++latitude) {
        const double theta = std::numbers::pi * latitude / bands;
        // The last point of a row falls on the first again, closing the circle without wrapping
        // indices. At the poles a whole row shares practically one place, so one triangle of each
        // quad there has next to no area.
        for (int longitude = 0; longitude <= 2 * bands; ++longitude) {
            const double phi = std::numbers::pi * longitude / bands;
            const glm::dvec3 normal(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            const glm::dvec3 point = glm::dvec3(center) + normal * double(radius);
            std::snprintf(line, sizeof(line), "v %.9g %.9g %.9g\nvn %.9g %.9g %.9g\n", point.x, point.y, point.z,
                          normal.x, normal.y, normal.z);
            obj += line;
        }
    }
    const int row = 2 * bands + 1;
    for (int latitude = 0; latitude < bands; ++latitude) {
        for (int longitude = 0; longitude < 2 * bands; ++longitude) {
            // With four bands a row is 9 long, so the quad at latitude 1, longitude 0 has a 10, b
            // 11, c 20 and d 19. Each point was written with its own normal, hence the same number
            // on both sides of the slashes.
            const int a = latitude * row + longitude + 1, b = a + 1, c = a + row + 1, d = a + row;
            std::snprintf(line, sizeof(line), "f %d//%d %d//%d %d//%d\nf %d//%d %d//%d %d//%d\n", a, a, c, c, b, b,
                          a, a, d, d, c, c);
            obj += line;
        }
    }
    return obj;
}

} // namespace OkrelTest
