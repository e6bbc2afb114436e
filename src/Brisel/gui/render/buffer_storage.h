#pragma once

namespace Brisel {

class Renderer;
class Buffer;

// Keeps the GPU buffer of every tracked scene buffer, on behalf of the renderer, which routes the
// render aspect's add, remove and update calls of that kind here. The removed object may already be
// destroyed: remove uses it as a key only.
class BufferStorage
{
public:
    explicit BufferStorage(Renderer *renderer);
    ~BufferStorage();
    BufferStorage(const BufferStorage &) = delete;
    BufferStorage &operator=(const BufferStorage &) = delete;

    void add(Buffer *buffer);
    void remove(Buffer *buffer);
    void update(Buffer *buffer);
    // Lets go of everything the storage holds.
    void releaseResources();

private:
    [[maybe_unused]] Renderer *m_renderer = nullptr;
};

} // namespace Brisel
