#pragma once

namespace Brisel {

class Renderer;
class Material;

// Keeps the GPU record of every tracked material, on behalf of the renderer, which routes the
// render aspect's add, remove and update calls of that kind here. The removed object may already be
// destroyed: remove uses it as a key only.
class DefaultMaterialStorage
{
public:
    explicit DefaultMaterialStorage(Renderer *renderer);
    ~DefaultMaterialStorage();
    DefaultMaterialStorage(const DefaultMaterialStorage &) = delete;
    DefaultMaterialStorage &operator=(const DefaultMaterialStorage &) = delete;

    void add(Material *material);
    void remove(Material *material);
    void update(Material *material);
    // Lets go of everything the storage holds.
    void releaseResources();

private:
    [[maybe_unused]] Renderer *m_renderer = nullptr;
};

} // namespace Brisel
