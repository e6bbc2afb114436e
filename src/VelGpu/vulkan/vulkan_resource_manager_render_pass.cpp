#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_render_pass.h"

namespace VelGpu {

void VulkanResourceManager::destroyRenderPass(const Handle<RenderPass_t> &handle)
{
    VulkanRenderPass *renderPass = m_renderPasses.get(handle);
    if (!renderPass)
        return;
    if (VulkanDevice *device = m_devices.get(renderPass->deviceHandle))
        vkDestroyRenderPass(device->device, renderPass->renderPass, nullptr);
    m_renderPasses.remove(handle);
}

void VulkanResourceManager::deleteFramebuffer(const Handle<Framebuffer_t> &handle)
{
    VulkanFramebuffer *framebuffer = m_framebuffers.get(handle);
    if (!framebuffer)
        return;
    if (VulkanDevice *device = m_devices.get(framebuffer->deviceHandle))
        vkDestroyFramebuffer(device->device, framebuffer->framebuffer, nullptr);
    m_framebuffers.remove(handle);
}

} // namespace VelGpu
