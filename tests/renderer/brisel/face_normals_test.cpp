/*
 * Compares addFaceNormals with Assimp's own face normal step and checks how it behaves when its
 * step callback throws. Small models are written to a folder and imported twice, once with Assimp
 * generating the normals and once with addFaceNormals run on the triangulated meshes, and the two
 * results must agree bit for bit. A large grid then gives the callback enough calls to abandon the
 * work partway. The scenes belong to their importers, so an importer has to outlive each use of
 * its meshes.
 */
#include "model_files.h"

#include <renderer/brisel/face_normals.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace OkrelTest;
using tav::brisel::addFaceNormals;

namespace {

// The name labels failures, and the file's extension tells Assimp which format to read.
struct NormalsCase {
    const char *name;
    const char *file;
    std::string content;
};

// Two triangles of an indexed glTF mesh that share the edge from vertex 1 to vertex 2 and lie in
// different planes: the shared vertices take the normal of the last face naming them.
std::string foldedIndexedGltf()
{
    // The buffer's 60 bytes are four positions of 12 bytes, then six 16-bit indices from offset
    // 48. The lengths, offsets and counts have to change together with the data.
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
"buffers":[{"byteLength":60,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAACAPwAAgD8AAIA/AAABAAIAAQADAAIA"}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":12}],
"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[1,1,1]},
{"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"}]})";
}

// Besides plain faces, the cases cover input with no usable plane: points on one line, whose cross
// product is zero, and meshes with lines or points. Whatever Assimp produces for them is the
// expected result.
const NormalsCase normalsCases[] = {
    { "a quad and a triangle", "shapes.obj", "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 -3\nf 1 2 3 4\nf 1 2 5\n" },
    { "a bent quad", "bent.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0.5\nv 0 1 0\nf 1 2 3 4\n" },
    { "a triangle without area", "degenerate.obj", "v 0 0 0\nv 1 1 1\nv 2 2 2\nv 0 1 0\nf 1 2 3\nf 1 2 4\n" },
    { "a line beside a triangle", "mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nl 1 4\nf 1 2 3\n" },
    { "points alone", "points.obj", "v 0 0 0\nv 1 0 0\np 1 2\n" },
    { "normals of its own", "own.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0.6 0 0.8\nf 1//1 2//1 3//1\n" },
    { "shared vertices of an indexed mesh", "folded.gltf", foldedIndexedGltf() },
};

// Two NaNs count as equal whatever their bits, since NaN never equals itself. Other values must
// match in each bit, so 0.0 and -0.0 differ.
bool sameBits(const aiVector3D &a, const aiVector3D &b)
{
    const auto same = [](float x, float y) { return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, 4) == 0; };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

// Turns a failed import into an exception carrying Assimp's message. The returned scene is owned
// by the importer and is valid only while that importer lives and keeps it.
const aiScene &importedScene(Assimp::Importer &importer, const std::filesystem::path &file, unsigned int steps)
{
    const aiScene *scene = importer.ReadFile(file.string(), steps);
    if (!scene || !scene->mRootNode)
        throw std::runtime_error(importer.GetErrorString());
    return *scene;
}

// The loader's order: the import, triangulation, then the face normals of every mesh without them.
TEST(FaceNormalsTest, MatchAssimpsOwnFaceNormalStepBitForBit)
{
    const ModelFolder folder;
    for (const NormalsCase &normalsCase : normalsCases) {
        SCOPED_TRACE(normalsCase.name);
        const std::filesystem::path file = folder.write(normalsCase.file, normalsCase.content);
        Assimp::Importer expectedImporter;
        const aiScene &expected =
                importedScene(expectedImporter, file, aiProcess_FlipUVs | aiProcess_Triangulate | aiProcess_GenNormals);
        Assimp::Importer importer;
        // Called for its failure check; the scene to compare is the one returned by the
        // triangulation below.
        importedScene(importer, file, aiProcess_FlipUVs);
        const aiScene *scene = importer.ApplyPostProcessing(aiProcess_Triangulate);
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->mNumMeshes, expected.mNumMeshes);
        for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
            aiMesh &mesh = *scene->mMeshes[m];
            const bool hadNormals = mesh.mNormals != nullptr;
            // The result must be true just when normals were added: false for a mesh that had its
            // own, and false for one where Assimp makes none, such as points alone. The empty
            // callback lets the work run through.
            EXPECT_EQ(addFaceNormals(mesh, [] {}), !hadNormals && expected.mMeshes[m]->mNormals != nullptr);
            ASSERT_EQ(mesh.mNormals != nullptr, expected.mMeshes[m]->mNormals != nullptr) << "mesh " << m;
            ASSERT_EQ(mesh.mNumVertices, expected.mMeshes[m]->mNumVertices);
            // The loop is skipped when neither mesh has normals, which the assertion above has
            // already matched.
            for (unsigned int v = 0; mesh.mNormals && v < mesh.mNumVertices; ++v)
                EXPECT_TRUE(sameBits(mesh.mNormals[v], expected.mMeshes[m]->mNormals[v]))
                        << "mesh " << m << ", vertex " << v << ": " << mesh.mNormals[v].x << ' ' << mesh.mNormals[v].y
                        << ' ' << mesh.mNormals[v].z;
        }
    }
}

// A cancelled load throws out of the step callback; the mesh keeps the array it was given and frees
// it with itself.
TEST(FaceNormalsTest, AThrowingStepStopsTheWorkBetweenSteps)
{
    const ModelFolder folder;
    const std::filesystem::path file = folder.path() / "grid.obj";
    // The mesh must be large enough for a second callback; with fewer calls nothing would throw.
    writeGridObj(file, 300000);
    Assimp::Importer importer;
    const aiScene &scene = importedScene(importer, file, aiProcess_Triangulate);
    aiMesh &mesh = *scene.mMeshes[0];
    // A mesh that already has normals is left alone, so any array from the import is freed and
    // cleared first.
    delete[] mesh.mNormals;
    mesh.mNormals = nullptr;
    int steps = 0;
    EXPECT_THROW(addFaceNormals(mesh, [&] {
        if (++steps == 2)
            throw std::runtime_error("the import was abandoned");
    }), std::runtime_error);
    // Exactly two calls show that no further step ran after the exception.
    EXPECT_EQ(steps, 2);
    EXPECT_NE(mesh.mNormals, nullptr);
}

} // namespace
