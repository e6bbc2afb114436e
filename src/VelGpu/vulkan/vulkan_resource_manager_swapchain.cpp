#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_swapchain.h"

namespace VelGpu {

void VulkanResourceManager::deleteSwapchain(const Handle<Swapchain_t> &handle)
{
    VulkanSwapchain *swapchain = m_swapchains.get(handle);
    if (!swapchain)
        return;
    // The image records stay: the swapchain's texture wrappers delete them one by one.
    if (VulkanDevice *device = m_devices.get(swapchain->deviceHandle))
        vkDestroySwapchainKHR(device->device, swapchain->swapchain, nullptr);
    m_swapchains.remove(handle);
}

} // namespace VelGpu
