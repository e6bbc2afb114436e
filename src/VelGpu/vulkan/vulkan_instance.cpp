/*
 * Keeps the record of a Vulkan instance and lists what it exposes. queryAdapters pools a record
 * for each physical device and remembers its handle, and queryAdapterGroups translates the
 * driver's groups through that map, so adapters must be queried before groups. Surfaces and
 * extension lists are passed on to the resource manager.
 */
#include "vulkan_instance.h"

#include "vulkan_adapter.h"
#include "vulkan_resource_manager.h"

namespace VelGpu {

VulkanInstance::VulkanInstance(VulkanResourceManager *resourceManager_, VkInstance instance_, bool isOwned_)
    : resourceManager(resourceManager_)
    , instance(instance_)
    , isOwned(isOwned_)
{
    vkGetMemoryFdKHR = reinterpret_cast<PFN_vkGetMemoryFdKHR>(vkGetInstanceProcAddr(instance, "vkGetMemoryFdKHR"));
    vkGetImageDrmFormatModifierPropertiesEXT = reinterpret_cast<PFN_vkGetImageDrmFormatModifierPropertiesEXT>(
            vkGetInstanceProcAddr(instance, "vkGetImageDrmFormatModifierPropertiesEXT"));
#if defined(_WIN32)
    vkGetMemoryWin32HandleKHR = reinterpret_cast<PFN_vkGetMemoryWin32HandleKHR>(
            vkGetInstanceProcAddr(instance, "vkGetMemoryWin32HandleKHR"));
#endif
}

std::vector<Handle<Adapter_t>> VulkanInstance::queryAdapters(const Handle<Instance_t> &instanceHandle)
{
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicalDevices(count);
    vkEnumeratePhysicalDevices(instance, &count, physicalDevices.data());
    // The second call writes back how many devices it filled in, which may be fewer than the first
    // reported.
    physicalDevices.resize(count);

    // The manager's adapter pool may grow below; this record is in the instance pool, which does not.
    std::vector<Handle<Adapter_t>> handles;
    handles.reserve(count);
    for (VkPhysicalDevice physicalDevice : physicalDevices) {
        const Handle<Adapter_t> handle =
                resourceManager->insertAdapter(VulkanAdapter{ physicalDevice, resourceManager, instanceHandle, {}, false });
        handles.push_back(handle);
        // emplace leaves an existing entry alone, so after a repeated query the map still names
        // the first handle.
        adapterHandles.emplace(physicalDevice, handle);
    }
    return handles;
}

std::vector<AdapterGroup> VulkanInstance::queryAdapterGroups()
{
    uint32_t count = 0;
    vkEnumeratePhysicalDeviceGroups(instance, &count, nullptr);
    // Vulkan requires sType to be set in every element before the call fills the array.
    std::vector<VkPhysicalDeviceGroupProperties> groups(count, { VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES });
    vkEnumeratePhysicalDeviceGroups(instance, &count, groups.data());
    groups.resize(count);

    std::vector<AdapterGroup> result;
    result.reserve(count);
    for (const VkPhysicalDeviceGroupProperties &group : groups) {
        AdapterGroup adapterGroup;
        for (uint32_t i = 0; i < group.physicalDeviceCount; ++i) {
            const auto it = adapterHandles.find(group.physicalDevices[i]);
            // Devices without a known handle are left out. Before queryAdapters has run, a group
            // of two devices comes back with no adapters, though the group itself is still listed.
            if (it != adapterHandles.end())
                adapterGroup.adapters.push_back(it->second);
        }
        adapterGroup.subsetAllocation = group.subsetAllocation == VK_TRUE;
        result.push_back(std::move(adapterGroup));
    }
    return result;
}

// The record carries the VkInstance as well, since vkDestroySurfaceKHR needs it. isOwned says
// whether the surface is destroyed with the record.
Handle<Surface_t> VulkanInstance::createSurfaceFromExistingVkSurface(VkSurfaceKHR surface, bool isOwned)
{
    return resourceManager->insertSurface(VulkanSurface{ surface, instance, isOwned });
}

std::vector<Extension> VulkanInstance::getInstanceExtensions()
{
    return resourceManager->getInstanceExtensions();
}

} // namespace VelGpu
