#pragma once

namespace Brisel {

class Renderer;
class Texture;

// Keeps the GPU image, view and sampler of every tracked texture, on behalf of the renderer, which
// routes the render aspect's add, remove and update calls of that kind here. The removed object may
// already be destroyed: remove uses it as a key only.
class TextureStorage
{
public:
    explicit TextureStorage(Renderer *renderer);
    ~TextureStorage();
    TextureStorage(const TextureStorage &) = delete;
    TextureStorage &operator=(const TextureStorage &) = delete;

    void add(Texture *texture);
    void remove(Texture *texture);
    void update(Texture *texture);
    // Lets go of everything the storage holds.
    void releaseResources();

    // The GPU objects of one texture.
    struct TextureResources;

    // The record of that texture, or null when the storage does not know it.
    TextureResources *textureResource(Texture *texture) const;

private:
    [[maybe_unused]] Renderer *m_renderer = nullptr;
};

} // namespace Brisel
