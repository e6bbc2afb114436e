#pragma once

namespace Brisel {

class Renderer;
class Mesh;

// Keeps the GPU records of every tracked mesh, on behalf of the renderer, which routes the render
// aspect's add, remove and update calls of that kind here. The removed object may already be
// destroyed: remove uses it as a key only.
class MeshStorage
{
public:
    explicit MeshStorage(Renderer *renderer);
    ~MeshStorage();
    MeshStorage(const MeshStorage &) = delete;
    MeshStorage &operator=(const MeshStorage &) = delete;

    void add(Mesh *mesh);
    void remove(Mesh *mesh);
    void update(Mesh *mesh);
    // Lets go of everything the storage holds.
    void releaseResources();

private:
    [[maybe_unused]] Renderer *m_renderer = nullptr;
};

} // namespace Brisel
