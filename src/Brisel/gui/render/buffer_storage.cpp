#include <Brisel/gui/render/buffer_storage.h>

namespace Brisel {

BufferStorage::BufferStorage(Renderer *renderer)
    : m_renderer(renderer)
{
}

BufferStorage::~BufferStorage() = default;

void BufferStorage::add(Buffer *)
{
}

void BufferStorage::remove(Buffer *)
{
}

void BufferStorage::update(Buffer *)
{
}

void BufferStorage::releaseResources()
{
}

} // namespace Brisel
