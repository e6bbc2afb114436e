#include <Brisel/gui/render/mesh_storage.h>

namespace Brisel {

MeshStorage::MeshStorage(Renderer *renderer)
    : m_renderer(renderer)
{
}

MeshStorage::~MeshStorage() = default;

void MeshStorage::add(Mesh *)
{
}

void MeshStorage::remove(Mesh *)
{
}

void MeshStorage::update(Mesh *)
{
}

void MeshStorage::releaseResources()
{
}

} // namespace Brisel
