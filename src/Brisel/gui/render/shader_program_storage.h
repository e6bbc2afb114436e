#pragma once

namespace Brisel {

class Renderer;
class ShaderProgram;

// Keeps the shader modules and layouts of every tracked shader program, on behalf of the renderer,
// which routes the render aspect's add, remove and update calls of that kind here. The removed
// object may already be destroyed: remove uses it as a key only.
class ShaderProgramStorage
{
public:
    explicit ShaderProgramStorage(Renderer *renderer);
    ~ShaderProgramStorage();
    ShaderProgramStorage(const ShaderProgramStorage &) = delete;
    ShaderProgramStorage &operator=(const ShaderProgramStorage &) = delete;

    void add(ShaderProgram *program);
    void remove(ShaderProgram *program);
    void update(ShaderProgram *program);
    // Lets go of everything the storage holds.
    void releaseResources();

private:
    [[maybe_unused]] Renderer *m_renderer = nullptr;
};

} // namespace Brisel
