#pragma once

namespace Brisel {

class Renderer;
class Light;

// Keeps the shader-visible records of every tracked light, on behalf of the renderer, which routes
// the render aspect's add, remove and update calls of that kind here. The removed object may
// already be destroyed: remove uses it as a key only.
class LightStorage
{
public:
    explicit LightStorage(Renderer *renderer);
    ~LightStorage();
    LightStorage(const LightStorage &) = delete;
    LightStorage &operator=(const LightStorage &) = delete;

    void add(Light *light);
    void remove(Light *light);
    void update(Light *light);
    // Lets go of everything the storage holds.
    void releaseResources();

private:
    [[maybe_unused]] Renderer *m_renderer = nullptr;
};

} // namespace Brisel
