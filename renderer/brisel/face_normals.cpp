/*
 * Computes one flat normal per face from three of its corners and writes it to the vertices the
 * face names, in face order.
 */
#include "face_normals.h"

#include <assimp/mesh.h>

#include <limits>

namespace tav::brisel {

namespace {

constexpr unsigned int FacesPerStep = 1u << 16;

} // namespace

bool addFaceNormals(aiMesh &mesh, const std::function<void()> &everyStep)
{
    if (mesh.mNormals || !mesh.mVertices || mesh.mNumVertices == 0)
        return false;
    if (!(mesh.mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)))
        return false;
    // Assimp frees the mesh's arrays with delete[].
    auto *normals = new aiVector3D[mesh.mNumVertices];
    // The mesh owns the array before the loop starts, so an exception out of everyStep leaves
    // nothing to free here.
    mesh.mNormals = normals;
    const aiVector3D undefined(std::numeric_limits<ai_real>::quiet_NaN());
    for (unsigned int f = 0; f < (mesh.mFaces ? mesh.mNumFaces : 0); ++f) {
        if (f % FacesPerStep == 0)
            everyStep();
        const aiFace &face = mesh.mFaces[f];
        if (!face.mIndices)
            continue;
        if (face.mNumIndices < 3) {
            for (unsigned int i = 0; i < face.mNumIndices; ++i)
                normals[face.mIndices[i]] = undefined;
            continue;
        }
        const aiVector3D &first = mesh.mVertices[face.mIndices[0]];
        const aiVector3D &second = mesh.mVertices[face.mIndices[1]];
        // The last corner, not the third: a quad uses corners 0, 1 and 3, a triangle 0, 1 and 2.
        const aiVector3D &last = mesh.mVertices[face.mIndices[face.mNumIndices - 1]];
        // A face with no area has a zero cross product, which NormalizeSafe leaves at zero instead
        // of dividing by its length.
        const aiVector3D normal = ((second - first) ^ (last - first)).NormalizeSafe();
        for (unsigned int i = 0; i < face.mNumIndices; ++i)
            normals[face.mIndices[i]] = normal;
    }
    return true;
}

} // namespace tav::brisel
