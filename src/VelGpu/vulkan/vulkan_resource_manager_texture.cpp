#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_memory_allocator.h"
#include "vulkan_texture.h"

#include <algorithm>

namespace VelGpu {

void VulkanResourceManager::deleteTexture(const Handle<Texture_t> &handle)
{
    VulkanTexture *texture = m_textures.get(handle);
    if (!texture || texture->skipDeletion)
        return;
    // Swapchain images have neither: the swapchain owns them.
    if (texture->allocator && texture->allocation)
        Private::destroyImage(texture->allocator, texture->image, texture->allocation);
    m_textures.remove(handle);
}

void VulkanResourceManager::deleteTextureView(const Handle<TextureView_t> &handle)
{
    VulkanTextureView *view = m_textureViews.get(handle);
    if (!view)
        return;
    const Handle<Device_t> deviceHandle = view->deviceHandle;
    const VkImageView imageView = view->imageView;
    if (VulkanDevice *device = m_devices.get(deviceHandle)) {
        // Framebuffers made with the view cannot outlive it.
        auto &cache = device->framebufferCache;
        for (auto it = cache.begin(); it != cache.end();) {
            const auto &views = it->first.attachmentViews;
            if (std::find(views.begin(), views.end(), handle) != views.end()) {
                deleteFramebuffer(it->second);
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
        vkDestroyImageView(device->device, imageView, nullptr);
    }
    m_textureViews.remove(handle);
}

uint32_t VulkanResourceManager::formatFromTextureView(const Handle<TextureView_t> &handle)
{
    const VulkanTextureView *view = m_textureViews.get(handle);
    if (!view)
        return 0;
    const VulkanTexture *texture = m_textures.get(view->textureHandle);
    return texture ? static_cast<uint32_t>(texture->format) : 0;
}

} // namespace VelGpu
