/*
 * Builds and serves the record kept for a VkDevice. The constructor makes the general memory
 * allocator, then resolves the adapter and instance through the resource manager to decide which
 * extension entry points to fetch. Later calls add to the record: allocators for exportable memory
 * are made on demand and kept for reuse, and createQueues turns queue requests into pooled queue
 * handles with descriptions. Waiting for idleness yields a raw VkResult, which idleWaitResult
 * translates, recording a lost device on the record.
 */
#include "vulkan_device.h"

#include "vulkan_adapter.h"
#include "vulkan_instance.h"
#include "vulkan_logging.h"
#include "vulkan_memory_allocator.h"
#include "vulkan_queue.h"
#include "vulkan_resource_manager.h"

#include <algorithm>
#include <utility>

namespace VelGpu {

// Some entries need others: VK_KHR_ray_tracing_pipeline requires VK_KHR_acceleration_structure,
// which requires VK_KHR_deferred_host_operations, and VK_EXT_host_image_copy requires
// VK_KHR_copy_commands2 and VK_KHR_format_feature_flags2. Removing one can therefore make another
// illegal to enable. The external semaphore, fence and memory entries follow the platform's handle
// kind: Win32 handles on Windows, file descriptors elsewhere.
const std::vector<const char *> defaultRequestedDeviceExtensions = {
    "VK_KHR_swapchain",
    "VK_KHR_copy_commands2",
    "VK_KHR_format_feature_flags2",
    "VK_EXT_host_image_copy",
#ifdef _WIN32
    "VK_KHR_external_semaphore_win32",
    "VK_KHR_external_fence_win32",
    "VK_KHR_external_memory_win32",
#else
    "VK_KHR_external_semaphore_fd",
    "VK_KHR_external_fence_fd",
    "VK_KHR_external_memory_fd",
    "VK_EXT_external_memory_dma_buf",
#endif
    "VK_KHR_deferred_host_operations",
    "VK_KHR_ray_tracing_pipeline",
    "VK_KHR_acceleration_structure",
    "VK_EXT_mesh_shader",
#ifndef _WIN32
    "VK_EXT_image_drm_format_modifier",
#endif
    "VK_KHR_synchronization2",
    "VK_KHR_shader_non_semantic_info",
    "VK_KHR_sampler_ycbcr_conversion",
    "VK_KHR_push_descriptor",
};

namespace {

// Function is deduced from the field passed as target, so the cast always matches that field's
// type. A failed lookup stores null, which callers read as "not available".
template<typename Function>
void fetch(VkDevice device, const char *name, Function &target)
{
    target = reinterpret_cast<Function>(vkGetDeviceProcAddr(device, name));
}

} // namespace

VulkanDevice::VulkanDevice(VkDevice device_, uint32_t apiVersion_, VulkanResourceManager *resourceManager_,
                           const Handle<Adapter_t> &adapter_, const AdapterFeatures &requestedFeatures_, bool isOwned_)
    : device(device_)
    , apiVersion(apiVersion_)
    , requestedFeatures(requestedFeatures_)
    , resourceManager(resourceManager_)
    , adapter(adapter_)
    , renderPassCache(8)
    , framebufferCache(8)
    , isOwned(isOwned_)
{
    // Each cache starts with at least 8 buckets and, at a load factor of 1, rehashes only when it
    // would hold more entries than buckets.
    renderPassCache.max_load_factor(1.0f);
    framebufferCache.max_load_factor(1.0f);

    // Zero asks for no external handle types. Exportable memory gets separate allocators from
    // getOrCreateExternalMemoryAllocator.
    allocator = createMemoryAllocator(0);

    VulkanAdapter *adapterRecord = resourceManager->getAdapter(adapter);
    if (!adapterRecord)
        return;
    commandPools.assign(adapterRecord->queryQueueTypes().size(), VK_NULL_HANDLE);

    const VulkanInstance *instanceRecord = resourceManager->getInstance(adapterRecord->instance);
    std::vector<Extension> instanceExtensions;
    if (instanceRecord)
        instanceExtensions = resourceManager->getInstanceExtensions();
    // VK_EXT_debug_utils is an instance extension, so it is looked for in the instance's list
    // rather than the adapter's. Without an instance record the list stays empty and the three
    // debug pointers stay null.
    const bool hasDebugUtils = std::any_of(instanceExtensions.begin(), instanceExtensions.end(),
                                           [](const Extension &e) { return e.name == VK_EXT_DEBUG_UTILS_EXTENSION_NAME; });
    if (hasDebugUtils) {
        fetch(device, "vkSetDebugUtilsObjectNameEXT", vkSetDebugUtilsObjectNameEXT);
        fetch(device, "vkCmdBeginDebugUtilsLabelEXT", vkCmdBeginDebugUtilsLabelEXT);
        fetch(device, "vkCmdEndDebugUtilsLabelEXT", vkCmdEndDebugUtilsLabelEXT);
    }

    if (adapterRecord->supportsSynchronization2 && adapterRecord->offersExtension("VK_KHR_synchronization2"))
        fetch(device, "vkCmdPipelineBarrier2KHR", vkCmdPipelineBarrier2KHR);

    // These are the features the adapter supports, not requestedFeatures. The gates below combine
    // them with the offered extensions, and a skipped gate leaves its pointers at their null
    // initialisers.
    const AdapterFeatures supported = adapterRecord->queryAdapterFeatures();
    if (supported.accelerationStructure && adapterRecord->offersExtension("VK_KHR_acceleration_structure")) {
        fetch(device, "vkCmdBuildAccelerationStructuresKHR", vkCmdBuildAccelerationStructuresKHR);
        fetch(device, "vkGetAccelerationStructureDeviceAddressKHR", vkGetAccelerationStructureDeviceAddressKHR);
        fetch(device, "vkCreateAccelerationStructureKHR", vkCreateAccelerationStructureKHR);
        fetch(device, "vkDestroyAccelerationStructureKHR", vkDestroyAccelerationStructureKHR);
        fetch(device, "vkGetAccelerationStructureBuildSizesKHR", vkGetAccelerationStructureBuildSizesKHR);
    }
    if (supported.rayTracingPipeline && adapterRecord->offersExtension("VK_KHR_ray_tracing_pipeline")) {
        fetch(device, "vkCreateRayTracingPipelinesKHR", vkCreateRayTracingPipelinesKHR);
        fetch(device, "vkCmdTraceRaysKHR", vkCmdTraceRaysKHR);
        fetch(device, "vkGetRayTracingShaderGroupHandlesKHR", vkGetRayTracingShaderGroupHandlesKHR);
    }
    // Both shader stages are required: an adapter with mesh shaders but no task shaders leaves the
    // two draw pointers null.
    if (supported.taskShader && supported.meshShader && adapterRecord->offersExtension("VK_EXT_mesh_shader")) {
        fetch(device, "vkCmdDrawMeshTasksEXT", vkCmdDrawMeshTasksEXT);
        fetch(device, "vkCmdDrawMeshTasksIndirectEXT", vkCmdDrawMeshTasksIndirectEXT);
    }

    // These are looked up without asking the adapter first, so a null pointer is the only sign
    // that the device lacks the extension.
    fetch(device, "vkGetSemaphoreFdKHR", vkGetSemaphoreFdKHR);
    fetch(device, "vkGetFenceFdKHR", vkGetFenceFdKHR);
    fetch(device, "vkGetMemoryFdKHR", vkGetMemoryFdKHR);
    fetch(device, "vkGetImageDrmFormatModifierPropertiesEXT", vkGetImageDrmFormatModifierPropertiesEXT);
#if defined(_WIN32)
    fetch(device, "vkGetSemaphoreWin32HandleKHR", vkGetSemaphoreWin32HandleKHR);
    fetch(device, "vkGetFenceWin32HandleKHR", vkGetFenceWin32HandleKHR);
    fetch(device, "vkGetMemoryWin32HandleKHR", vkGetMemoryWin32HandleKHR);
#endif

    if (adapterRecord->offersExtension("VK_KHR_create_renderpass2"))
        fetch(device, "vkCreateRenderPass2KHR", createRenderPass2);
    // Covers both an extension that is not offered and a lookup that came back null. The core
    // Vulkan 1.2 function has the same signature as the KHR one, so callers use a single pointer
    // either way.
    if (!createRenderPass2)
        createRenderPass2 = vkCreateRenderPass2;

#if VELGPU_HAS_HOST_IMAGE_COPY
    if (supported.hostImageCopy && adapterRecord->offersExtension("VK_EXT_host_image_copy")) {
        fetch(device, "vkTransitionImageLayoutEXT", vkTransitionImageLayoutEXT);
        fetch(device, "vkCopyImageToMemoryEXT", vkCopyImageToMemoryEXT);
        fetch(device, "vkCopyMemoryToImageEXT", vkCopyMemoryToImageEXT);
        fetch(device, "vkCopyImageToImageEXT", vkCopyImageToImageEXT);
    }
#endif

    if (supported.samplerYCbCrConversion && adapterRecord->offersExtension("VK_KHR_sampler_ycbcr_conversion")) {
        fetch(device, "vkCreateSamplerYcbcrConversionKHR", vkCreateSamplerYcbcrConversionKHR);
        fetch(device, "vkDestroySamplerYcbcrConversionKHR", vkDestroySamplerYcbcrConversionKHR);
    }

    fetch(device, "vkCmdPushDescriptorSetKHR", vkCmdPushDescriptorSetKHR);
}

// Used for both kinds of allocator: a mask of 0 gives the general one, any other mask one whose
// memory can be exported as those handle types. A failure is logged and returned as null, so
// callers must be ready for a null allocator.
Private::MemoryAllocator *VulkanDevice::createMemoryAllocator(uint32_t externalMemoryHandleTypes)
{
    Private::MemoryAllocatorCreateInfo info;
    // Set only if the feature was requested for this device, since Vulkan forbids allocating
    // device-addressable memory when bufferDeviceAddress is not enabled.
    info.flags = requestedFeatures.bufferDeviceAddress ? uint32_t(Private::MemoryAllocatorCreateBufferDeviceAddress) : 0u;
    info.device = device;
    info.vulkanApiVersion = apiVersion;
    if (VulkanAdapter *adapterRecord = resourceManager->getAdapter(adapter)) {
        info.physicalDevice = adapterRecord->physicalDevice;
        if (VulkanInstance *instanceRecord = resourceManager->getInstance(adapterRecord->instance))
            info.instance = instanceRecord->instance;
        if (externalMemoryHandleTypes != 0) {
            VkPhysicalDeviceMemoryProperties memoryProperties;
            vkGetPhysicalDeviceMemoryProperties(adapterRecord->physicalDevice, &memoryProperties);
            // One entry per memory type, all with the same mask: an adapter with 11 memory types
            // gets 11 copies.
            info.externalMemoryHandleTypes.assign(memoryProperties.memoryTypeCount, externalMemoryHandleTypes);
        }
    }

    Private::MemoryAllocator *result = nullptr;
    if (Private::createMemoryAllocator(info, &result) != VK_SUCCESS) {
        VELGPU_LOG_CRITICAL("Failed to create Vulkan external memory allocator!");
        return nullptr;
    }
    return result;
}

// Reuses the first allocator whose mask contains all the requested bits, even if it has more. With
// entries 0x1 and 0x3, a request for 0x2 skips the first (0x1 & 0x2 is 0) and takes the second
// (0x3 & 0x2 is 0x2). A request for 0x4 matches neither and adds a new entry.
Private::MemoryAllocator *VulkanDevice::getOrCreateExternalMemoryAllocator(uint32_t externalMemoryHandleTypes)
{
    for (const ExternalMemoryAllocator &entry : externalMemoryAllocators) {
        if ((entry.handleTypes & externalMemoryHandleTypes) == externalMemoryHandleTypes)
            return entry.allocator;
    }
    Private::MemoryAllocator *created = createMemoryAllocator(externalMemoryHandleTypes);
    externalMemoryAllocators.push_back(ExternalMemoryAllocator{ externalMemoryHandleTypes, created });
    return created;
}

// Yields one description per queue, in request order: requests for 2 queues of type 0 and 1 of
// type 1 give (0, index 0), (0, index 1), (1, index 0). The requests must agree with those the
// VkDevice was created with, because vkGetDeviceQueue accepts only families and indices requested
// then.
std::vector<QueueDescription> VulkanDevice::createQueues(VulkanResourceManager *manager,
                                                         const std::vector<QueueRequest> &queueRequests,
                                                         const std::vector<AdapterQueueType> &queueTypes)
{
    // A repeated call replaces the earlier descriptions instead of appending to them.
    queueDescriptions.clear();
    size_t total = 0;
    for (const QueueRequest &request : queueRequests)
        total += request.count;
    queueDescriptions.reserve(total);

    for (const QueueRequest &request : queueRequests) {
        for (uint32_t index = 0; index < request.count; ++index) {
            VkQueue queue = VK_NULL_HANDLE;
            vkGetDeviceQueue(device, request.queueTypeIndex, index, &queue);
            const Handle<Queue_t> handle = manager->insertQueue(VulkanQueue{ queue, manager });
            QueueDescription description;
            description.queue = handle;
            description.queueTypeIndex = request.queueTypeIndex;
            // An index beyond queueTypes still yields a description, but its flags, timestamp bits
            // and granularity keep their defaults.
            if (request.queueTypeIndex < queueTypes.size()) {
                const AdapterQueueType &type = queueTypes[request.queueTypeIndex];
                description.flags = type.flags;
                description.timestampValidBits = type.timestampValidBits;
                description.minImageTransferGranularity = type.minImageTransferGranularity;
            }
            queueDescriptions.push_back(description);
        }
    }
    return queueDescriptions;
}

// Logs nothing and leaves the lost flag alone; passing the result to Private::idleWaitResult does
// both.
VkResult VulkanDevice::waitUntilIdle()
{
    return vkDeviceWaitIdle(device);
}

void VulkanDevice::noteLost(std::string_view during)
{
    // exchange sets the flag and returns its old value, so only the call that finds it false logs.
    if (!std::exchange(lost, true))
        VELGPU_LOG_CRITICAL("The device was lost while {}", during);
}

IdleWaitResult Private::idleWaitResult(VulkanDevice &device, VkResult result, std::string_view during)
{
    switch (result) {
    case VK_SUCCESS:
        return IdleWaitResult::Idle;
    case VK_ERROR_DEVICE_LOST:
        device.noteLost(during);
        return IdleWaitResult::DeviceLost;
    // Other errors, such as running out of memory, do not mark the device lost, so each one is
    // logged, with the VkResult printed as text.
    default:
        VELGPU_LOG_ERROR("Failed while {}: {}", during, result);
        return IdleWaitResult::Failed;
    }
}

} // namespace VelGpu
