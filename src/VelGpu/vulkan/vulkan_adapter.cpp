/*
 * Asks a physical device what it can do and returns the answers in the library's own types. Lists
 * such as extensions, queue families and surface formats take two calls, one for the count and one
 * that fills an array of that size. Features and properties come from chains of linked structures
 * filled by a single driver call, which the Private helpers then translate. Two queries also leave
 * results on the adapter: queryQueueTypes() in queueTypes and queryAdapterFeatures() in
 * supportsSynchronization2, so run them before reading those members. Surface queries first
 * resolve their handle through the resource manager.
 */
#include "vulkan_adapter.h"

#include "vulkan_adapter_conversions.h"
#include "vulkan_instance.h"
#include "vulkan_logging.h"
#include "vulkan_platform.h"
#include "vulkan_resource_manager.h"

#include <algorithm>
#include <cstring>

namespace VelGpu {

// The cast relies on AdapterDeviceType using Vulkan's numbers for the listed types, so a discrete
// GPU, 2 in Vulkan, stays 2. A type outside the list is logged and becomes MaxEnum.
AdapterDeviceType vkPhysicalDeviceTypeToAdapterDeviceType(VkPhysicalDeviceType type)
{
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_OTHER:
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return static_cast<AdapterDeviceType>(type);
    default:
        VELGPU_LOG_WARNING("Unknown adapter type");
        return AdapterDeviceType::MaxEnum;
    }
}

// An empty result means either that nothing was reported or that a call failed; the log tells the
// two apart. The null layer name asks for extensions of the driver itself and of implicitly
// enabled layers.
std::vector<Extension> VulkanAdapter::extensions() const
{
    uint32_t count = 0;
    VkResult result = vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_CRITICAL("Unable to enumerate device extensions: {}", result);
        return {};
    }
    std::vector<VkExtensionProperties> properties(count);
    // This call may lower count to the number of entries it wrote, so the loop below runs to count
    // and not to the vector's size. If the list grew since the first call, the result is
    // VK_INCOMPLETE, which also ends in an empty list.
    result = vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, properties.data());
    if (result != VK_SUCCESS) {
        VELGPU_LOG_CRITICAL("Unable to query device extensions: {}", result);
        return {};
    }
    std::vector<Extension> extensions;
    extensions.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        extensions.push_back(Extension{ properties[i].extensionName, properties[i].specVersion });
    return extensions;
}

// Compares whole names, case included. The list is enumerated again on each call, so a caller with
// many names to test does less work by keeping one extensions() result. A failed enumeration gives
// an empty list and so reads as not offered.
bool VulkanAdapter::offersExtension(std::string_view name) const
{
    for (const Extension &extension : extensions()) {
        if (extension.name == name)
            return true;
    }
    return false;
}

// Format must share its numbers with VkFormat, since the value is cast and not looked up. The
// three results are raw VkFormatFeatureFlags masks for linear images, optimal images and buffers;
// a mask of 0 means the format has no use in that role.
FormatProperties VulkanAdapter::formatProperties(Format format) const
{
    VkFormatProperties2 properties{ VK_STRUCTURE_TYPE_FORMAT_PROPERTIES_2 };
    vkGetPhysicalDeviceFormatProperties2(physicalDevice, static_cast<VkFormat>(format), &properties);
    return FormatProperties{ properties.formatProperties.linearTilingFeatures,
                             properties.formatProperties.optimalTilingFeatures,
                             properties.formatProperties.bufferFeatures };
}

// Builds one chain, lets the driver fill it, then copies the flags out. The braces set sType and
// zero the remaining members, so a structure the driver does not recognise and skips still reads
// as false instead of holding stray memory. To query another extension, declare its structure,
// link it into the chain and copy its fields after the call.
AdapterFeatures VulkanAdapter::queryAdapterFeatures()
{
    VkPhysicalDeviceFeatures2 features2{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2 };
    VkPhysicalDeviceMultiviewFeatures multiview{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES };
    VkPhysicalDeviceUniformBufferStandardLayoutFeatures standardLayout{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_UNIFORM_BUFFER_STANDARD_LAYOUT_FEATURES
    };
    VkPhysicalDeviceDescriptorIndexingFeatures descriptorIndexing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES
    };
    VkPhysicalDeviceVulkan12Features vulkan12{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES };
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructure{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR
    };
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR
    };
    VkPhysicalDeviceSynchronization2FeaturesKHR synchronization2{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES_KHR
    };
    VkPhysicalDeviceMeshShaderFeaturesEXT meshShader{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT };
#if VELGPU_HAS_HOST_IMAGE_COPY
    VkPhysicalDeviceHostImageCopyFeaturesEXT hostImageCopy{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_HOST_IMAGE_COPY_FEATURES_EXT };
#endif
    VkPhysicalDeviceSamplerYcbcrConversionFeatures ycbcr{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES
    };

    // The order of the links is free, but each structure must be reached exactly once. One left
    // out of the chain would stay zeroed, and its features would be reported as unsupported.
    features2.pNext = &multiview;
    multiview.pNext = &standardLayout;
    standardLayout.pNext = &descriptorIndexing;
    descriptorIndexing.pNext = &vulkan12;
    vulkan12.pNext = &accelerationStructure;
    accelerationStructure.pNext = &rayTracing;
    rayTracing.pNext = &synchronization2;
    synchronization2.pNext = &meshShader;
#if VELGPU_HAS_HOST_IMAGE_COPY
    // Host image copy adds one link when it is built in. In both branches ycbcr comes last, and
    // its null pNext ends the chain.
    meshShader.pNext = &hostImageCopy;
    hostImageCopy.pNext = &ycbcr;
#else
    meshShader.pNext = &ycbcr;
#endif
    // The driver follows the pNext pointers during this call, so the links must be in place before
    // it and the structures read only after it.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features2);

    AdapterFeatures features;
    Private::readCoreFeatures(features2.features, features);
    features.uniformBufferStandardLayout = standardLayout.uniformBufferStandardLayout;
    features.multiView = multiview.multiview;
    features.multiViewGeometryShader = multiview.multiviewGeometryShader;
    features.multiViewTessellationShader = multiview.multiviewTessellationShader;
    Private::readDescriptorIndexingFeatures(descriptorIndexing, features);
    // The one value taken from the Vulkan 1.2 structure; descriptor indexing is read from its own
    // structure above.
    features.bufferDeviceAddress = vulkan12.bufferDeviceAddress;
    features.accelerationStructure = accelerationStructure.accelerationStructure;
    features.rayTracingPipeline = rayTracing.rayTracingPipeline;
    features.rayTracingPipelineShaderGroupHandleCaptureReplay = rayTracing.rayTracingPipelineShaderGroupHandleCaptureReplay;
    features.rayTracingPipelineShaderGroupHandleCaptureReplayMixed =
            rayTracing.rayTracingPipelineShaderGroupHandleCaptureReplayMixed;
    features.rayTracingPipelineTraceRaysIndirect = rayTracing.rayTracingPipelineTraceRaysIndirect;
    features.rayTraversalPrimitiveCulling = rayTracing.rayTraversalPrimitiveCulling;
    features.taskShader = meshShader.taskShader;
    features.meshShader = meshShader.meshShader;
    features.multiviewMeshShader = meshShader.multiviewMeshShader;
    features.primitiveFragmentShadingRateMeshShader = meshShader.primitiveFragmentShadingRateMeshShader;
    features.meshShaderQueries = meshShader.meshShaderQueries;
#if VELGPU_HAS_HOST_IMAGE_COPY
    // Without host image copy in the build, this field keeps the default that AdapterFeatures
    // gives it.
    features.hostImageCopy = hostImageCopy.hostImageCopy;
#endif
    features.samplerYCbCrConversion = ycbcr.samplerYcbcrConversion;
    // Stored on the adapter and not in the returned features, so it holds the device's answer only
    // once this method has run.
    supportsSynchronization2 = synchronization2.synchronization2;
    return features;
}

// Works like queryAdapterFeatures(), with a chain of property structures, and adds a separate
// memory query at the end for the heap sizes. Nothing is cached on the adapter.
AdapterProperties VulkanAdapter::queryAdapterProperties()
{
    VkPhysicalDeviceProperties2 properties2{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2 };
    VkPhysicalDeviceMultiviewProperties multiview{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_PROPERTIES };
    VkPhysicalDeviceDepthStencilResolveProperties depthResolve{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_STENCIL_RESOLVE_PROPERTIES
    };
    VkPhysicalDeviceDescriptorIndexingProperties descriptorIndexing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_PROPERTIES
    };
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rayTracing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR
    };
    VkPhysicalDeviceMeshShaderPropertiesEXT meshShader{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_PROPERTIES_EXT };
#if VELGPU_HAS_HOST_IMAGE_COPY
    VkPhysicalDeviceHostImageCopyPropertiesEXT hostImageCopy{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_HOST_IMAGE_COPY_PROPERTIES_EXT
    };
#endif
    VkPhysicalDevicePushDescriptorPropertiesKHR pushDescriptor{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PUSH_DESCRIPTOR_PROPERTIES_KHR
    };
    VkPhysicalDeviceMaintenance3Properties maintenance3{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES };
    // The last two structures are joined here, so both branches below need only link to
    // pushDescriptor to bring in maintenance3 as well.
    pushDescriptor.pNext = &maintenance3;

    properties2.pNext = &multiview;
    multiview.pNext = &depthResolve;
    depthResolve.pNext = &descriptorIndexing;
    descriptorIndexing.pNext = &rayTracing;
    rayTracing.pNext = &meshShader;
#if VELGPU_HAS_HOST_IMAGE_COPY
    meshShader.pNext = &hostImageCopy;
    hostImageCopy.pNext = &pushDescriptor;
#else
    meshShader.pNext = &pushDescriptor;
#endif
    vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);

    // Refers into properties2, which the driver has already filled, and saves copying the large
    // core structure.
    const VkPhysicalDeviceProperties &core = properties2.properties;
    AdapterProperties properties;
    // Versions stay in Vulkan's packed form: 1.3.0 arrives as (1 << 22) | (3 << 12) = 4206592. Use
    // the VK_API_VERSION macros to split it. The packing of driverVersion is up to the vendor.
    properties.apiVersion = core.apiVersion;
    properties.driverVersion = core.driverVersion;
    properties.vendorID = core.vendorID;
    properties.deviceID = core.deviceID;
    properties.deviceType = vkPhysicalDeviceTypeToAdapterDeviceType(core.deviceType);
    // strnlen stops at the array's size, so the name is cut at its terminator and the read can't
    // run past the fixed array.
    properties.deviceName = std::string(core.deviceName, strnlen(core.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
    // Copies VK_UUID_SIZE, that is 16, raw bytes, so the target must be at least that long. The
    // UUID tells whether saved pipeline cache data fits this device and driver.
    std::memcpy(properties.pipelineCacheUUID.data(), core.pipelineCacheUUID, VK_UUID_SIZE);
    properties.limits = Private::toAdapterLimits(core.limits);
    properties.sparseProperties = Private::toAdapterSparseProperties(core.sparseProperties);
    // The braced lists here and below are matched by position, so reordering members of the target
    // types would silently swap values of the same type.
    properties.multiViewProperties = { multiview.maxMultiviewViewCount, multiview.maxMultiviewInstanceIndex };
    properties.depthResolveProperties = { depthResolve.supportedDepthResolveModes,
                                          depthResolve.supportedStencilResolveModes,
                                          depthResolve.independentResolveNone == VK_TRUE,
                                          depthResolve.independentResolve == VK_TRUE };
    properties.descriptorIndexingProperties = Private::toAdapterDescriptorIndexingProperties(descriptorIndexing);
    properties.rayTracingProperties = Private::toAdapterRayTracingProperties(rayTracing);
    properties.meshShaderProperties = Private::toAdapterMeshShaderProperties(meshShader);
    // The layout arrays are not asked for: each list names the general layout only.
    properties.hostImageCopyProperties.copySrcLayouts = { TextureLayout::General };
    properties.hostImageCopyProperties.copyDstLayouts = { TextureLayout::General };
    properties.pushDescriptorProperties.maxPushDescriptors = pushDescriptor.maxPushDescriptors;
    // The largest size, in bytes, that a single allocation may have; it can be smaller than the
    // heap found below.
    properties.memoryProperties.maxMemoryAllocationSize = maintenance3.maxMemoryAllocationSize;
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
    // Keeps the largest single device-local heap and does not add heaps up. With device-local
    // heaps of 8 GiB and 256 MiB and a 16 GiB host heap, the result is 8 GiB. The explicit
    // uint64_t lets std::max accept two operands whose types may differ.
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            properties.memoryProperties.largestDeviceLocalHeapSize
                    = std::max<uint64_t>(properties.memoryProperties.largestDeviceLocalHeapSize,
                                         memory.memoryHeaps[i].size);
    return properties;
}

// Entries keep the driver's order, so an entry's position is its queue family index, the number
// supportsPresentation() expects. Sorting or filtering the list would break that link. The caller
// gets a copy, while the adapter keeps its own list.
std::vector<AdapterQueueType> VulkanAdapter::queryQueueTypes()
{
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
    // Without this, a second query would append the same families again and shift them away from
    // their indices.
    queueTypes.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const VkQueueFamilyProperties &family = families[i];
        // queueFlags is passed on as Vulkan's bit mask. A timestampValidBits of 0 means the family
        // can't write timestamps, and a transfer granularity of 0, 0, 0 allows only whole mip
        // levels to be copied.
        queueTypes.push_back(AdapterQueueType{ family.queueFlags,
                                               family.queueCount,
                                               family.timestampValidBits,
                                               { family.minImageTransferGranularity.width,
                                                 family.minImageTransferGranularity.height,
                                                 family.minImageTransferGranularity.depth } });
    }
    return queueTypes;
}

// A handle the resource manager can't resolve gives default-constructed properties with no formats
// or modes added. Otherwise the answer holds for this surface and adapter at this moment; the
// extents can change when the window is resized, so query again before rebuilding a swapchain.
SwapchainProperties VulkanAdapter::querySwapchainProperties(const Handle<Surface_t> &surfaceHandle)
{
    SwapchainProperties result;
    const VulkanSurface *surfaceRecord = resourceManager->getSurface(surfaceHandle);
    if (!surfaceRecord)
        return result;
    const VkSurfaceKHR surface = surfaceRecord->surface;

    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities);
    // Vulkan's special values pass through unchanged: a maxImageCount of 0 means no upper limit,
    // and a currentExtent of 0xFFFFFFFF by 0xFFFFFFFF means the swapchain's own extent sets the
    // surface size. Callers must test for both before clamping.
    result.capabilities = SurfaceCapabilities{ capabilities.minImageCount,
                                               capabilities.maxImageCount,
                                               { capabilities.currentExtent.width, capabilities.currentExtent.height },
                                               { capabilities.minImageExtent.width, capabilities.minImageExtent.height },
                                               { capabilities.maxImageExtent.width, capabilities.maxImageExtent.height },
                                               capabilities.maxImageArrayLayers,
                                               capabilities.supportedTransforms,
                                               static_cast<uint32_t>(capabilities.currentTransform),
                                               capabilities.supportedCompositeAlpha,
                                               capabilities.supportedUsageFlags };

    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, formats.data());
    // The second call may return fewer formats than were counted; trimming keeps zeroed leftovers
    // out of the result.
    formats.resize(formatCount);
    for (const VkSurfaceFormatKHR &format : formats)
        result.formats.push_back(SurfaceFormat{ static_cast<Format>(format.format), static_cast<uint32_t>(format.colorSpace) });

    // Same count, fill and trim steps as for the formats. The cast needs PresentMode to share
    // Vulkan's numbers.
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &modeCount, modes.data());
    modes.resize(modeCount);
    for (VkPresentModeKHR mode : modes)
        result.presentModes.push_back(static_cast<PresentMode>(mode));
    return result;
}

// The answer belongs to one queue family and one surface together, so a family that can present to
// one surface may fail for another. queueTypeIndex must be below the number of families from
// queryQueueTypes(). An unresolved surface handle counts as unsupported.
bool VulkanAdapter::supportsPresentation(const Handle<Surface_t> &surfaceHandle, uint32_t queueTypeIndex)
{
    const VulkanSurface *surfaceRecord = resourceManager->getSurface(surfaceHandle);
    if (!surfaceRecord)
        return false;
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, queueTypeIndex, surfaceRecord->surface, &supported);
    return supported == VK_TRUE;
}

} // namespace VelGpu
