#pragma once

#include <VelGpu/adapter_types.h>
#include <VelGpu/handle.h>
#include <VelGpu/vulkan/vulkan_platform.h>

#include <vulkan/vulkan.h>

#include <map>
#include <vector>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanInstance {
    VulkanInstance(VulkanResourceManager *resourceManager, VkInstance instance, bool isOwned);

    VulkanResourceManager *resourceManager = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE; // null for an adopted instance
    bool isOwned = false;
    // Looked up through the instance, so only their presence in the loader is known; device code
    // uses the device record's entry points, which are legal on that device.
    Private::PfnGetMemoryWin32Handle vkGetMemoryWin32HandleKHR = nullptr;
    PFN_vkGetMemoryFdKHR vkGetMemoryFdKHR = nullptr;
    PFN_vkGetImageDrmFormatModifierPropertiesEXT vkGetImageDrmFormatModifierPropertiesEXT = nullptr;
    std::map<VkPhysicalDevice, Handle<Adapter_t>> adapterHandles;

    // Pools a record for every physical device and returns their handles in the driver's order.
    std::vector<Handle<Adapter_t>> queryAdapters(const Handle<Instance_t> &instanceHandle);
    std::vector<AdapterGroup> queryAdapterGroups();
    Handle<Surface_t> createSurfaceFromExistingVkSurface(VkSurfaceKHR surface, bool isOwned);
    std::vector<Extension> getInstanceExtensions();
};

struct VulkanSurface {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkInstance instance = VK_NULL_HANDLE;
    bool isOwned = false; // false when borrowed from whoever made it
};

} // namespace VelGpu
