#include <Brisel/gui/render/default_material_storage.h>

namespace Brisel {

DefaultMaterialStorage::DefaultMaterialStorage(Renderer *renderer)
    : m_renderer(renderer)
{
}

DefaultMaterialStorage::~DefaultMaterialStorage() = default;

void DefaultMaterialStorage::add(Material *)
{
}

void DefaultMaterialStorage::remove(Material *)
{
}

void DefaultMaterialStorage::update(Material *)
{
}

void DefaultMaterialStorage::releaseResources()
{
}

} // namespace Brisel
