#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_swapchain.h"

namespace VelGpu {

void VulkanResourceManager::deleteSwapchain(const Handle<Swapchain_t> &handle)
{
    // The image records stay: the swapchain's texture wrappers delete them one by one.
    deleteRecord(m_swapchains, handle, [](VulkanDevice &device, VulkanSwapchain &swapchain) {
        vkDestroySwapchainKHR(device.device, swapchain.swapchain, nullptr);
    });
}

} // namespace VelGpu
