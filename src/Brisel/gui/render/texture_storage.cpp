#include <Brisel/gui/render/texture_storage.h>

namespace Brisel {

TextureStorage::TextureStorage(Renderer *renderer)
    : m_renderer(renderer)
{
}

TextureStorage::~TextureStorage() = default;

void TextureStorage::add(Texture *)
{
}

void TextureStorage::remove(Texture *)
{
}

void TextureStorage::update(Texture *)
{
}

void TextureStorage::releaseResources()
{
}

TextureStorage::TextureResources *TextureStorage::textureResource(Texture *) const
{
    return nullptr;
}

} // namespace Brisel
