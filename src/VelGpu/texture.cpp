/*
 * Creates or adopts a texture record and gives access to its views, mapping, layout and export
 * data. The methods check the handle before they use the API pointer, which an empty texture
 * lacks. All but view creation then look up the record and fall back to an empty result if it is
 * not found. The mapping state lives in that record and is shared by map and unmap.
 */
#include <VelGpu/texture.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_texture.h>

namespace VelGpu {

Texture::Texture(VulkanGraphicsApi *api, const Handle<Device_t> &device, const TextureOptions &options)
    : m_texture(api, device, api->resourceManager()->createTexture(device, options))
{
}

Texture::Texture(VulkanGraphicsApi *api, const Handle<Device_t> &device, const Handle<Texture_t> &texture)
    : m_texture(api, device, texture)
{
}

TextureView Texture::createView(const TextureViewOptions &options) const
{
    if (!m_texture.isValid())
        return {};
    // The view gets the API pointer too, but the device and texture handles go only to the
    // creation call.
    return TextureView(m_texture.api(), m_texture.api()->resourceManager()->createTextureView(m_texture.device(), m_texture.handle(), options));
}

void *Texture::map()
{
    // The record keeps the one mapping, so a moved wrapper carries it along.
    VulkanTexture *texture = m_texture.isValid() ? m_texture.api()->resourceManager()->getTexture(m_texture.handle()) : nullptr;
    if (!texture)
        return nullptr;
    // Mappings are not counted: after two calls to map, a single unmap ends the mapping behind
    // both returned pointers.
    return texture->mapped ? texture->mapped : texture->map();
}

void Texture::unmap()
{
    VulkanTexture *texture = m_texture.isValid() ? m_texture.api()->resourceManager()->getTexture(m_texture.handle()) : nullptr;
    // Vulkan forbids unmapping memory that is not mapped, so a call without a mapping is skipped.
    if (texture && texture->mapped)
        texture->unmap();
}

// Vulkan answers this query only for images with linear or DRM-format-modifier tiling, not for the
// default optimal tiling.
SubresourceLayout Texture::getSubresourceLayout(const TextureSubresource &subresource) const
{
    if (!m_texture.isValid())
        return {};
    const VulkanTexture *texture = m_texture.api()->resourceManager()->getTexture(m_texture.handle());
    return texture ? texture->getSubresourceLayout(subresource) : SubresourceLayout{};
}

MemoryHandle Texture::externalMemoryHandle() const
{
    if (!m_texture.isValid())
        return {};
    const VulkanTexture *texture = m_texture.api()->resourceManager()->getTexture(m_texture.handle());
    return texture ? texture->memoryHandle : MemoryHandle{};
}

uint64_t Texture::drmFormatModifier() const
{
    if (!m_texture.isValid())
        return 0;
    const VulkanTexture *texture = m_texture.api()->resourceManager()->getTexture(m_texture.handle());
    // The linear DRM modifier is 0 as well, so a 0 alone does not tell a linear image from a
    // missing record.
    return texture ? texture->drmFormatModifier : 0;
}

} // namespace VelGpu
