/*
 * Creates logical devices for an adapter and tears them down again. Creation settles the
 * extensions, the queue requests and the API version first, since the chain of feature structures
 * depends on the enabled extensions and the version; it then calls vkCreateDevice and stores a
 * record with a pipeline cache. Errors on this path are thrown as std::runtime_error, not returned
 * as an empty handle. Deletion releases what the record holds before the VkDevice itself, and
 * saves the pipeline cache on the way if a file was named.
 */
#include "vulkan_resource_manager.h"

#include "vulkan_adapter.h"
#include "vulkan_adapter_conversions.h"
#include "vulkan_bind_group.h"
#include "vulkan_device.h"
#include "vulkan_logging.h"
#include "vulkan_memory_allocator.h"
#include "vulkan_pipeline_cache.h"
#include "vulkan_platform.h"
#include "vulkan_render_pass.h"

#include <algorithm>
#include <stdexcept>

namespace VelGpu {

namespace {

// These became core in Vulkan 1.2, so they are requested by name only when the version settled on
// is 1.1.
const std::vector<const char *> vulkan11Extensions = {
    "VK_EXT_descriptor_indexing",
    "VK_KHR_create_renderpass2",
    "VK_KHR_uniform_buffer_standard_layout",
    "VK_KHR_buffer_device_address",
};

bool contains(const std::vector<Extension> &extensions, const char *name)
{
    return std::any_of(extensions.begin(), extensions.end(), [name](const Extension &e) { return e.name == name; });
}

// Comparing through string_view matches the characters, not the addresses, so equal names from
// different sources count as the same.
bool contains(const std::vector<const char *> &names, std::string_view name)
{
    return std::any_of(names.begin(), names.end(), [name](const char *n) { return name == n; });
}

// Links structures one after the other into a pNext chain.
class Chain
{
public:
    // Only a pointer to the head is kept. The head and each appended structure must stay at their
    // addresses until Vulkan has read the chain.
    template<typename T>
    explicit Chain(T &head)
        : m_last(reinterpret_cast<VkBaseOutStructure *>(&head))
    {
    }

    template<typename T>
    void append(T &structure)
    {
        // The cast relies on Vulkan's extensible structures all starting with sType and pNext. The
        // new structure's own pNext is still null and ends the chain: after two appends to
        // features2 it reads features2, standardLayout, multiview. Appending the same structure
        // twice would break the chain or close it into a loop.
        m_last->pNext = reinterpret_cast<VkBaseOutStructure *>(&structure);
        m_last = m_last->pNext;
    }

private:
    VkBaseOutStructure *m_last;
};

} // namespace

// Besides returning the handle, this overwrites queueRequests with the requests really used,
// including the default one, so the caller can tell which queues the device was created with.
Handle<Device_t> VulkanResourceManager::createDevice(const Handle<Adapter_t> &adapterHandle, const DeviceOptions &options,
                                                     std::vector<QueueRequest> &queueRequests)
{
    VulkanAdapter *adapter = m_adapters.get(adapterHandle);
    if (!adapter)
        throw std::runtime_error("Failed to create a logical device: invalid adapter");
    const std::vector<Extension> offered = adapter->extensions();

    std::vector<const char *> enabled;
    // Adds a name at most once, so an extension listed both in the defaults and in
    // options.extensions is enabled a single time. A missing one is logged and skipped, not
    // treated as an error. The pointer itself is stored, so the string behind it must outlive the
    // vkCreateDevice call.
    auto enableIfOffered = [&](const char *name, const char *missing,
                               spdlog::level::level_enum level = spdlog::level::warn) {
        if (contains(offered, name)) {
            if (!contains(enabled, name))
                enabled.push_back(name);
        } else {
            VELGPU_LOG(level, fmt::runtime(missing), name);
        }
    };
    // The default extensions are extras used where the adapter has them: one it lacks is no fault.
    for (const char *name : defaultRequestedDeviceExtensions)
        enableIfOffered(name, "Unable to find default requested device extension {}", spdlog::level::debug);
    for (const std::string &name : options.extensions)
        enableIfOffered(name.c_str(), "Unable to find default requested device extension {}");

    // The copy in the caller's vector is also what Vulkan reads from, as the create infos point at
    // its priority lists. With no request given, one queue of family 0 with priority 1.0 is used.
    queueRequests = options.queues;
    if (queueRequests.empty())
        queueRequests.push_back(QueueRequest{ 0, 1, { 1.0f } });
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    queueInfos.reserve(queueRequests.size());
    for (const QueueRequest &request : queueRequests) {
        // Vulkan reads one priority per queue; a shorter list would be read past its end.
        if (request.priorities.size() < request.count) {
            VELGPU_LOG_ERROR("Queue request for queue type {} asks for {} queues but gives {} priorities",
                             request.queueTypeIndex, request.count, request.priorities.size());
            throw std::runtime_error("Failed to create a logical device: a queue request lacks priorities");
        }
        VkDeviceQueueCreateInfo info{ VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO };
        info.queueFamilyIndex = request.queueTypeIndex;
        info.queueCount = request.count;
        // Borrowed from queueRequests, which must therefore stay unchanged until vkCreateDevice
        // returns.
        info.pQueuePriorities = request.priorities.data();
        queueInfos.push_back(info);
    }

    // Version negotiation comes first here because the synchronization2 structure may only be
    // chained where the extension or Vulkan 1.3 provides it.
    uint32_t apiVersion = options.apiVersion;
    VELGPU_LOG_INFO("Requested Vulkan API Version {}.{}.{}", VK_API_VERSION_MAJOR(apiVersion),
                    VK_API_VERSION_MINOR(apiVersion), VK_API_VERSION_PATCH(apiVersion));
    VkPhysicalDeviceProperties adapterProperties;
    vkGetPhysicalDeviceProperties(adapter->physicalDevice, &adapterProperties);
    const uint32_t adapterVersion = adapterProperties.apiVersion;
    VELGPU_LOG_INFO("Physical Device supports Vulkan API Version {}.{}.{}", VK_API_VERSION_MAJOR(adapterVersion),
                    VK_API_VERSION_MINOR(adapterVersion), VK_API_VERSION_PATCH(adapterVersion));
    // Packed versions hold major above minor above patch, so plain integer comparison orders them.
    // The lower of the two versions wins: a request for 1.3 on a 1.1 adapter continues as 1.1 and
    // then takes the fallback extensions below.
    if (adapterVersion < apiVersion) {
        VELGPU_LOG_WARNING("Downgrading requested Vulkan API Version {}.{}.{} because physical device only supports {}.{}.{}",
                           VK_API_VERSION_MAJOR(apiVersion), VK_API_VERSION_MINOR(apiVersion),
                           VK_API_VERSION_PATCH(apiVersion), VK_API_VERSION_MAJOR(adapterVersion),
                           VK_API_VERSION_MINOR(adapterVersion), VK_API_VERSION_PATCH(adapterVersion));
        apiVersion = adapterVersion;
    }
    constexpr uint32_t version11 = VK_MAKE_API_VERSION(0, 1, 1, 0);
    constexpr uint32_t version12 = VK_MAKE_API_VERSION(0, 1, 2, 0);
    // Patch numbers do not matter here, as 1.1.200 still lies below 1.2.0. A request for 1.0 ends
    // in the throw even on a newer adapter, because the version is only ever lowered.
    if (apiVersion >= version11 && apiVersion < version12) {
        VELGPU_LOG_INFO("Vulkan 1.2 is unavailable, falling back to Vulkan 1.1...");
        for (const char *name : vulkan11Extensions)
            enableIfOffered(name, "Unable to find default requested Vulkan 1.1 extension {}");
    } else if (apiVersion < version11) {
        throw std::runtime_error("At least Vulkan 1.1 is required!");
    }

    const AdapterFeatures &requested = options.requestedFeatures;
    // The feature structures from here on are locals of the function, not of the branches that
    // fill them, because the chain keeps their addresses until the device is created.
    VkPhysicalDeviceFeatures2 features2{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2 };
    Chain chain(features2);
    Private::writeCoreFeatures(requested, features2.features);

    VkPhysicalDeviceUniformBufferStandardLayoutFeatures standardLayout{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_UNIFORM_BUFFER_STANDARD_LAYOUT_FEATURES
    };
    standardLayout.uniformBufferStandardLayout = requested.uniformBufferStandardLayout;
    chain.append(standardLayout);

    VkPhysicalDeviceMultiviewFeatures multiview{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MULTIVIEW_FEATURES };
    multiview.multiview = requested.multiView;
    multiview.multiviewGeometryShader = requested.multiViewGeometryShader;
    multiview.multiviewTessellationShader = requested.multiViewTessellationShader;
    chain.append(multiview);

    VkPhysicalDeviceDescriptorIndexingFeatures descriptorIndexing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES
    };
    Private::writeDescriptorIndexingFeatures(requested, descriptorIndexing);
    chain.append(descriptorIndexing);

    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddress{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES
    };
    bufferDeviceAddress.bufferDeviceAddress = requested.bufferDeviceAddress;
    chain.append(bufferDeviceAddress);

    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructure{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR
    };
    // Unlike the structures above, which are chained even when their features are off, this one
    // belongs to an optional extension and joins the chain only on request.
    if (requested.accelerationStructure) {
        accelerationStructure.accelerationStructure = VK_TRUE;
        chain.append(accelerationStructure);
    }

    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR
    };
    // The request alone is not enough. If the adapter did not offer the extension, it is missing
    // from enabled, and the device is created without ray tracing pipelines.
    if (requested.rayTracingPipeline && contains(enabled, "VK_KHR_ray_tracing_pipeline")) {
        rayTracing.rayTracingPipeline = VK_TRUE;
        rayTracing.rayTracingPipelineShaderGroupHandleCaptureReplay = requested.rayTracingPipelineShaderGroupHandleCaptureReplay;
        rayTracing.rayTracingPipelineShaderGroupHandleCaptureReplayMixed =
                requested.rayTracingPipelineShaderGroupHandleCaptureReplayMixed;
        rayTracing.rayTracingPipelineTraceRaysIndirect = requested.rayTracingPipelineTraceRaysIndirect;
        rayTracing.rayTraversalPrimitiveCulling = requested.rayTraversalPrimitiveCulling;
        chain.append(rayTracing);
    }

    VkPhysicalDeviceMeshShaderFeaturesEXT meshShader{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT };
    if (requested.meshShader) {
        meshShader.taskShader = requested.taskShader;
        meshShader.meshShader = VK_TRUE;
        meshShader.multiviewMeshShader = requested.multiviewMeshShader;
        // Vulkan ties this feature to primitive fragment shading rate, which the chain does not
        // enable.
        meshShader.primitiveFragmentShadingRateMeshShader = VK_FALSE;
        meshShader.meshShaderQueries = requested.meshShaderQueries;
        chain.append(meshShader);
    }

#if VELGPU_HAS_HOST_IMAGE_COPY
    VkPhysicalDeviceHostImageCopyFeaturesEXT hostImageCopy{ VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_HOST_IMAGE_COPY_FEATURES_EXT };
    if (requested.hostImageCopy) {
        hostImageCopy.hostImageCopy = VK_TRUE;
        chain.append(hostImageCopy);
    }
#endif

    VkPhysicalDeviceSamplerYcbcrConversionFeatures ycbcr{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLER_YCBCR_CONVERSION_FEATURES
    };
    if (requested.samplerYCbCrConversion) {
        ycbcr.samplerYcbcrConversion = VK_TRUE;
        chain.append(ycbcr);
    }

    VkDeviceGroupDeviceCreateInfo deviceGroup{ VK_STRUCTURE_TYPE_DEVICE_GROUP_DEVICE_CREATE_INFO };
    std::vector<VkPhysicalDevice> groupDevices;
    // A group needs at least two adapters; a list of one gives an ordinary device on the adapter
    // passed in. One invalid member makes the whole creation fail.
    if (options.adapterGroup.adapters.size() >= 2) {
        for (const auto &handle : options.adapterGroup.adapters) {
            const VulkanAdapter *member = m_adapters.get(handle);
            if (!member)
                throw std::runtime_error("Failed to create a logical device: invalid adapter in the adapter group");
            groupDevices.push_back(member->physicalDevice);
        }
        deviceGroup.physicalDeviceCount = static_cast<uint32_t>(groupDevices.size());
        // Taken after the loop, since push_back can move the array while it grows.
        deviceGroup.pPhysicalDevices = groupDevices.data();
        chain.append(deviceGroup);
    }

    VkPhysicalDeviceSynchronization2FeaturesKHR synchronization2{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES_KHR
    };
    if (contains(enabled, "VK_KHR_synchronization2") || apiVersion >= VK_MAKE_API_VERSION(0, 1, 3, 0)) {
        // Follows what the adapter supports, not the requested features, so it is switched on
        // without being asked for.
        synchronization2.synchronization2 = adapter->supportsSynchronization2;
        chain.append(synchronization2);
    }

    VkDeviceCreateInfo createInfo{ VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO };
    // The core features travel inside features2, so pEnabledFeatures has to stay null: Vulkan does
    // not accept both.
    createInfo.pNext = &features2;
    createInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    if (!enabled.empty()) {
        createInfo.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
        createInfo.ppEnabledExtensionNames = enabled.data();
    }

    VkDevice device = VK_NULL_HANDLE;
    // A feature requested here that the adapter lacks makes this call fail, and the result code
    // ends up in the exception text.
    const VkResult result = vkCreateDevice(adapter->physicalDevice, &createInfo, nullptr, &device);
    if (result != VK_SUCCESS)
        throw std::runtime_error("Failed to create a logical device: " + getResultAsString(result));

    const Handle<Device_t> handle = m_devices.emplace(device, apiVersion, this, adapterHandle, requested, true);
    VulkanDevice *record = m_devices.get(handle);
    record->pipelineCacheFile = options.pipelineCacheFile;
    // Cache data is specific to a device and driver, so the reader is also given the adapter's
    // properties. Without a file name the cache starts from empty data.
    const std::vector<uint8_t> keptPipelines = options.pipelineCacheFile.empty()
            ? std::vector<uint8_t>()
            : Private::readPipelineCacheFile(options.pipelineCacheFile, adapterProperties);
    record->pipelineCache = Private::createPipelineCache(device, keptPipelines);
    return handle;
}

// Does nothing for an unknown handle. Work submitted to the device must have finished before the
// call, as Vulkan forbids destroying objects still in use. The order matters: child objects go
// first, then the allocators, then the device, and the record last because every step reads from
// it.
void VulkanResourceManager::deleteDevice(const Handle<Device_t> &handle)
{
    VulkanDevice *device = m_devices.get(handle);
    if (!device)
        return;
    // No pool of the device's kind grows below, so the record stays where it is.
    for (const auto &[key, renderPassHandle] : device->renderPassCache)
        destroyRenderPass(renderPassHandle);
    for (const auto &[key, framebufferHandle] : device->framebufferCache)
        deleteFramebuffer(framebufferHandle);
    for (const auto &poolHandle : device->bindGroupPools)
        deleteBindGroupPool(poolHandle);
    device->bindGroupPools.clear();
    // Null entries are queue families that no recorder has used. Destroying a pool also frees the
    // command buffers allocated from it.
    for (VkCommandPool commandPool : device->commandPools) {
        if (commandPool != VK_NULL_HANDLE)
            vkDestroyCommandPool(device->device, commandPool, nullptr);
    }
    if (device->timestampQueryPool != VK_NULL_HANDLE)
        vkDestroyQueryPool(device->device, device->timestampQueryPool, nullptr);
    if (device->pipelineCache != VK_NULL_HANDLE) {
        // The data has to be fetched while the cache still exists, so the file is written before
        // the cache is destroyed.
        if (!device->pipelineCacheFile.empty())
            Private::writePipelineCacheFile(device->pipelineCacheFile,
                                            Private::pipelineCacheData(device->device, device->pipelineCache));
        vkDestroyPipelineCache(device->device, device->pipelineCache, nullptr);
    }
    // The default allocator and those made for external memory are separate and each needs its own
    // release, while the VkDevice is still alive.
    Private::destroyMemoryAllocator(device->allocator);
    for (const ExternalMemoryAllocator &entry : device->externalMemoryAllocators)
        Private::destroyMemoryAllocator(entry.allocator);
    // When isOwned is false the VkDevice is left alive, and only what the record holds is
    // released.
    if (device->isOwned)
        vkDestroyDevice(device->device, nullptr);
    m_devices.remove(handle);
}

} // namespace VelGpu
