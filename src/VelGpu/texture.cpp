#include <VelGpu/texture.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_texture.h>

#include <utility>

namespace VelGpu {

Texture::Texture(VulkanGraphicsApi *api, const Handle<Device_t> &device, const TextureOptions &options)
    : m_api(api)
    , m_device(device)
    , m_texture(api->resourceManager()->createTexture(device, options))
{
}

Texture::Texture(VulkanGraphicsApi *api, const Handle<Device_t> &device, const Handle<Texture_t> &texture)
    : m_api(api)
    , m_device(device)
    , m_texture(texture)
{
}

Texture::~Texture()
{
    release();
}

Texture::Texture(Texture &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_texture(std::exchange(other.m_texture, {}))
    , m_mapped(std::exchange(other.m_mapped, nullptr))
{
}

Texture &Texture::operator=(Texture &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_texture = std::exchange(other.m_texture, {});
        m_mapped = std::exchange(other.m_mapped, nullptr);
    }
    return *this;
}

void Texture::release()
{
    // A held mapping is released first, as a buffer does, so that the memory is not freed mapped.
    unmap();
    if (m_texture.isValid())
        m_api->resourceManager()->deleteTexture(m_texture);
    m_texture = {};
}

TextureView Texture::createView(const TextureViewOptions &options) const
{
    if (!m_texture.isValid())
        return {};
    return TextureView(m_api, m_api->resourceManager()->createTextureView(m_device, m_texture, options));
}

void *Texture::map()
{
    if (m_mapped || !m_texture.isValid())
        return m_mapped;
    if (VulkanTexture *texture = m_api->resourceManager()->getTexture(m_texture))
        m_mapped = texture->map();
    return m_mapped;
}

void Texture::unmap()
{
    if (!m_mapped)
        return;
    if (VulkanTexture *texture = m_api->resourceManager()->getTexture(m_texture))
        texture->unmap();
    m_mapped = nullptr;
}

SubresourceLayout Texture::getSubresourceLayout(const TextureSubresource &subresource) const
{
    if (!m_texture.isValid())
        return {};
    const VulkanTexture *texture = m_api->resourceManager()->getTexture(m_texture);
    return texture ? texture->getSubresourceLayout(subresource) : SubresourceLayout{};
}

MemoryHandle Texture::externalMemoryHandle() const
{
    if (!m_texture.isValid())
        return {};
    const VulkanTexture *texture = m_api->resourceManager()->getTexture(m_texture);
    return texture ? texture->memoryHandle : MemoryHandle{};
}

uint64_t Texture::drmFormatModifier() const
{
    if (!m_texture.isValid())
        return 0;
    const VulkanTexture *texture = m_api->resourceManager()->getTexture(m_texture);
    return texture ? texture->drmFormatModifier : 0;
}

} // namespace VelGpu
