/*
 * Hands a texture view handle and its API pointer to the owning member.
 */
#include <VelGpu/texture_view.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

TextureView::TextureView(VulkanGraphicsApi *api, const Handle<TextureView_t> &view)
    : m_view(api, {}, view)
{
}

} // namespace VelGpu
