#pragma once

#include <VelGpu/adapter_types.h>
#include <VelGpu/device_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/queue.h>
#include <VelGpu/vulkan/vulkan_platform.h>
#include <VelGpu/vulkan/vulkan_render_pass.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace VelGpu {

class VulkanResourceManager;

namespace Private {
class MemoryAllocator;
}

struct ExternalMemoryAllocator {
    uint32_t handleTypes = 0;
    Private::MemoryAllocator *allocator = nullptr;
};

struct VulkanDevice {
    VulkanDevice(VkDevice device, uint32_t apiVersion, VulkanResourceManager *resourceManager,
                 const Handle<Adapter_t> &adapter, const AdapterFeatures &requestedFeatures, bool isOwned);

    VkDevice device = VK_NULL_HANDLE;
    uint32_t apiVersion = 0; // negotiated, after any downgrade
    AdapterFeatures requestedFeatures;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Adapter_t> adapter;
    Private::MemoryAllocator *allocator = nullptr; // null if its creation failed
    std::vector<ExternalMemoryAllocator> externalMemoryAllocators; // in creation order
    std::vector<QueueDescription> queueDescriptions;
    std::vector<VkCommandPool> commandPools; // one slot per queue type, made on first use
    std::vector<Handle<BindGroupPool_t>> bindGroupPools;
    std::unordered_map<RenderPassKey, Handle<RenderPass_t>, RenderPassKeyHash> renderPassCache;
    std::unordered_map<FramebufferKey, Handle<Framebuffer_t>, FramebufferKeyHash> framebufferCache;
    VkQueryPool timestampQueryPool = VK_NULL_HANDLE;
    // Every pipeline of the device is made through it; null when the driver made none.
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    std::string pipelineCacheFile; // empty: not kept on disk

    // Device-level extension entry points, fetched through this device: null where the device
    // cannot make the call.
    PFN_vkSetDebugUtilsObjectNameEXT vkSetDebugUtilsObjectNameEXT = nullptr;
    PFN_vkCmdBeginDebugUtilsLabelEXT vkCmdBeginDebugUtilsLabelEXT = nullptr;
    PFN_vkCmdEndDebugUtilsLabelEXT vkCmdEndDebugUtilsLabelEXT = nullptr;
    PFN_vkCmdPipelineBarrier2KHR vkCmdPipelineBarrier2KHR = nullptr;
    Private::PfnGetSemaphoreWin32Handle vkGetSemaphoreWin32HandleKHR = nullptr;
    Private::PfnGetFenceWin32Handle vkGetFenceWin32HandleKHR = nullptr;
    PFN_vkGetSemaphoreFdKHR vkGetSemaphoreFdKHR = nullptr;
    PFN_vkGetFenceFdKHR vkGetFenceFdKHR = nullptr;
    PFN_vkCreateRenderPass2 createRenderPass2 = nullptr; // never null
    PFN_vkCmdBuildAccelerationStructuresKHR vkCmdBuildAccelerationStructuresKHR = nullptr;
    PFN_vkGetAccelerationStructureDeviceAddressKHR vkGetAccelerationStructureDeviceAddressKHR = nullptr;
    PFN_vkCreateAccelerationStructureKHR vkCreateAccelerationStructureKHR = nullptr;
    PFN_vkDestroyAccelerationStructureKHR vkDestroyAccelerationStructureKHR = nullptr;
    PFN_vkGetAccelerationStructureBuildSizesKHR vkGetAccelerationStructureBuildSizesKHR = nullptr;
    PFN_vkCreateRayTracingPipelinesKHR vkCreateRayTracingPipelinesKHR = nullptr;
    PFN_vkCmdTraceRaysKHR vkCmdTraceRaysKHR = nullptr;
    PFN_vkGetRayTracingShaderGroupHandlesKHR vkGetRayTracingShaderGroupHandlesKHR = nullptr;
    Private::PfnTransitionImageLayout vkTransitionImageLayoutEXT = nullptr;
    Private::PfnCopyImageToMemory vkCopyImageToMemoryEXT = nullptr;
    Private::PfnCopyMemoryToImage vkCopyMemoryToImageEXT = nullptr;
    Private::PfnCopyImageToImage vkCopyImageToImageEXT = nullptr;
    PFN_vkCmdDrawMeshTasksEXT vkCmdDrawMeshTasksEXT = nullptr;
    PFN_vkCmdDrawMeshTasksIndirectEXT vkCmdDrawMeshTasksIndirectEXT = nullptr;
    PFN_vkCreateSamplerYcbcrConversionKHR vkCreateSamplerYcbcrConversionKHR = nullptr;
    PFN_vkDestroySamplerYcbcrConversionKHR vkDestroySamplerYcbcrConversionKHR = nullptr;
    PFN_vkCmdPushDescriptorSetKHR vkCmdPushDescriptorSetKHR = nullptr;
    // Memory exports, fetched through the device like the others.
    Private::PfnGetMemoryWin32Handle vkGetMemoryWin32HandleKHR = nullptr;
    PFN_vkGetMemoryFdKHR vkGetMemoryFdKHR = nullptr;
    PFN_vkGetImageDrmFormatModifierPropertiesEXT vkGetImageDrmFormatModifierPropertiesEXT = nullptr;

    bool isOwned = false;
    bool lost = false; // set, and logged, when a wait first found the device lost

    // Marks the device lost; the first loss is logged at critical level, as "The device was lost
    // while <during>", and later ones go unsaid: every wait after a loss fails the same way.
    void noteLost(std::string_view during);

    Private::MemoryAllocator *createMemoryAllocator(uint32_t externalMemoryHandleTypes);
    Private::MemoryAllocator *getOrCreateExternalMemoryAllocator(uint32_t externalMemoryHandleTypes);
    std::vector<QueueDescription> createQueues(VulkanResourceManager *resourceManager,
                                               const std::vector<QueueRequest> &queueRequests,
                                               const std::vector<AdapterQueueType> &queueTypes);
    VkResult waitUntilIdle();
};

namespace Private {
// What a wait for idleness on device returned, with a loss noted on the device and any other
// failure logged.
IdleWaitResult idleWaitResult(VulkanDevice &device, VkResult result, std::string_view during);
} // namespace Private

// The device extensions every device asks for, those the adapter offers.
extern const std::vector<const char *> defaultRequestedDeviceExtensions;

} // namespace VelGpu
