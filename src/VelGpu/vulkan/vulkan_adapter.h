/*
 * Declares the record kept for one physical device and the queries that run on it. The queries
 * need physicalDevice to be set, and those that take a surface also need resourceManager.
 */
#pragma once

#include <VelGpu/adapter_types.h>
#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

#include <string_view>
#include <vector>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanAdapter {
    // Picked from the instance's devices and never destroyed by itself; it lives as long as the
    // instance.
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Instance_t> instance;
    std::vector<AdapterQueueType> queueTypes; // refilled by every queryQueueTypes()
    bool supportsSynchronization2 = false; // set by every queryAdapterFeatures()

    // Queried afresh at every call.
    std::vector<Extension> extensions() const;
    bool offersExtension(std::string_view name) const;
    FormatProperties formatProperties(Format format) const;
    AdapterFeatures queryAdapterFeatures();
    AdapterProperties queryAdapterProperties();
    std::vector<AdapterQueueType> queryQueueTypes();
    SwapchainProperties querySwapchainProperties(const Handle<Surface_t> &surface);
    bool supportsPresentation(const Handle<Surface_t> &surface, uint32_t queueTypeIndex);
};

// Values that are not known device types come back as MaxEnum.
AdapterDeviceType vkPhysicalDeviceTypeToAdapterDeviceType(VkPhysicalDeviceType type);

} // namespace VelGpu
