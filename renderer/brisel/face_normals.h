#pragma once

#include <functional>

struct aiMesh;

namespace tav::brisel {

// Gives a mesh without normals the normal of each face at every vertex of it, as Assimp's own
// face-normal step does (the last face to name a shared vertex sets it; point and line faces set
// NaN; a mesh of points and lines alone gets none). Assimp's step first sorts every vertex of the
// scene in space for steps that need it, which this one does not: for a million triangles that
// sort alone took a quarter of a second with no way to stop it. `everyStep` is called before each
// step of faces, so that an abandoned load can throw out of it. Returns whether normals were added.
bool addFaceNormals(aiMesh &mesh, const std::function<void()> &everyStep);

} // namespace tav::brisel
