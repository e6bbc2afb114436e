#include <Brisel/gui/render/light_storage.h>

namespace Brisel {

LightStorage::LightStorage(Renderer *renderer)
    : m_renderer(renderer)
{
}

LightStorage::~LightStorage() = default;

void LightStorage::add(Light *)
{
}

void LightStorage::remove(Light *)
{
}

void LightStorage::update(Light *)
{
}

void LightStorage::releaseResources()
{
}

} // namespace Brisel
