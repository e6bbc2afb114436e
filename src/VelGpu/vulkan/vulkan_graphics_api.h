#pragma once

#include <VelGpu/instance.h>
#include <VelGpu/surface.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

// The root of the GPU layer. It adopts a Vulkan instance and window surface made elsewhere,
// never owning them, and holds the resource manager that owns every object made through it.
// It must outlive every wrapper made through it.
class VulkanGraphicsApi
{
public:
    VulkanGraphicsApi();
    ~VulkanGraphicsApi();
    VulkanGraphicsApi(const VulkanGraphicsApi &) = delete;
    VulkanGraphicsApi &operator=(const VulkanGraphicsApi &) = delete;

    Instance createInstanceFromExistingVkInstance(VkInstance instance);
    // The instance handle must name a live instance of this graphics API.
    Surface createSurfaceFromExistingVkSurface(const Handle<Instance_t> &instance, VkSurfaceKHR surface);

    VulkanResourceManager *resourceManager() { return &m_resourceManager; }

private:
    VulkanResourceManager m_resourceManager;
};

} // namespace VelGpu
