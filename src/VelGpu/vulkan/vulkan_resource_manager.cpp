/*
 * Keeps the records of Vulkan instances, surfaces, adapters and queues in handle-addressed pools,
 * and destroys the instances and surfaces that the manager owns. Inserting moves a finished record
 * into its pool and yields the handle that later calls use to find it. Deletes of instances and
 * surfaces go through deleteRecord, which runs the destroy step and then frees the handle. A
 * surface is destroyed through the VkInstance stored in its record, so surfaces must be deleted
 * before their instance.
 */
#include "vulkan_resource_manager.h"

#include "vulkan_acceleration_structure.h"
#include "vulkan_adapter.h"
#include "vulkan_bind_group.h"
#include "vulkan_buffer.h"
#include "vulkan_command.h"
#include "vulkan_device.h"
#include "vulkan_instance.h"
#include "vulkan_logging.h"
#include "vulkan_pipeline.h"
#include "vulkan_queue.h"
#include "vulkan_render_pass.h"
#include "vulkan_sampler.h"
#include "vulkan_swapchain.h"
#include "vulkan_sync.h"
#include "vulkan_texture.h"

namespace VelGpu {

VulkanResourceManager::VulkanResourceManager()
    : m_instances(1)
    , m_adapters(1)
    , m_devices(1)
    , m_queues(4)
    , m_surfaces(1)
    , m_swapchains(1)
    , m_textures(128)
    , m_textureViews(128)
    , m_buffers(128)
    , m_shaderModules(64)
    , m_pipelineLayouts(64)
    , m_bindGroupLayouts(128)
    , m_bindGroups(128)
    , m_bindGroupPools(4)
    , m_graphicsPipelines(64)
    , m_computePipelines(64)
    , m_rayTracingPipelines(64)
    , m_gpuSemaphores(32)
    , m_commandRecorders(32)
    , m_renderPassCommandRecorders(32)
    , m_commandBuffers(128)
    , m_renderPasses(16)
    , m_framebuffers(16)
    , m_samplers(16)
    , m_fences(16)
    , m_accelerationStructures(32)
    , m_yCbCrConversions(16)
{
}

// Only host memory is released: every Vulkan object must have been deleted through its wrapper.
VulkanResourceManager::~VulkanResourceManager() = default;

Handle<Instance_t> VulkanResourceManager::createInstanceFromExistingVkInstance(VkInstance instance)
{
    return m_instances.emplace(VulkanInstance(this, instance, false));
}

void VulkanResourceManager::deleteInstance(const Handle<Instance_t> &handle)
{
    deleteRecord(m_instances, handle, [](VulkanInstance &instance) {
        // This return leaves only the lambda: deleteRecord still removes the record, so the handle
        // dies while the VkInstance lives on.
        if (!instance.isOwned)
            return;
        // The messenger is a child of the instance, so it has to go before vkDestroyInstance.
        if (instance.debugMessenger != VK_NULL_HANDLE) {
            // An extension function has to be looked up at run time; the lookup gives null when
            // the instance lacks the extension.
            auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                    vkGetInstanceProcAddr(instance.instance, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroyMessenger)
                destroyMessenger(instance.instance, instance.debugMessenger, nullptr);
        }
        vkDestroyInstance(instance.instance, nullptr);
    });
}

std::vector<Extension> VulkanResourceManager::getInstanceExtensions()
{
    uint32_t count = 0;
    // With a null array this call only writes the number of extensions into count.
    VkResult result = vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    if (result != VK_SUCCESS) {
        VELGPU_LOG_CRITICAL("Unable to enumerate instance extensions: {}", result);
        return {};
    }
    std::vector<VkExtensionProperties> properties(count);
    // This call sets count to the number written: if 20 were announced and 18 arrive, the loop
    // below reads 18. If the set has grown since the first call, the result is VK_INCOMPLETE,
    // which ends in an empty list like any other failure.
    result = vkEnumerateInstanceExtensionProperties(nullptr, &count, properties.data());
    if (result != VK_SUCCESS) {
        VELGPU_LOG_CRITICAL("Unable to query instance extensions: {}", result);
        return {};
    }
    std::vector<Extension> extensions;
    extensions.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        extensions.push_back(Extension{ properties[i].extensionName, properties[i].specVersion });
    return extensions;
}

Handle<Surface_t> VulkanResourceManager::insertSurface(VulkanSurface &&surface)
{
    return m_surfaces.emplace(std::move(surface));
}

void VulkanResourceManager::deleteSurface(const Handle<Surface_t> &handle)
{
    deleteRecord(m_surfaces, handle, [](VulkanSurface &surface) {
        if (surface.isOwned)
            vkDestroySurfaceKHR(surface.instance, surface.surface, nullptr);
    });
}

Handle<Adapter_t> VulkanResourceManager::insertAdapter(VulkanAdapter &&adapter)
{
    return m_adapters.emplace(std::move(adapter));
}

void VulkanResourceManager::removeAdapter(const Handle<Adapter_t> &handle)
{
    m_adapters.remove(handle);
}

Handle<Queue_t> VulkanResourceManager::insertQueue(VulkanQueue &&queue)
{
    return m_queues.emplace(std::move(queue));
}

} // namespace VelGpu
