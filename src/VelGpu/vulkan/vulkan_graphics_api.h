#pragma once

#include <VelGpu/instance.h>
#include <VelGpu/surface.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

// The root of the GPU layer. It adopts a Vulkan instance made elsewhere, never owning it, and a
// window surface made elsewhere, owning it only when asked to; it holds the resource manager that
// owns every object made through it. It must outlive every wrapper made through it.
class VulkanGraphicsApi
{
public:
    VulkanGraphicsApi();
    ~VulkanGraphicsApi();
    VulkanGraphicsApi(const VulkanGraphicsApi &) = delete;
    VulkanGraphicsApi &operator=(const VulkanGraphicsApi &) = delete;

    Instance createInstanceFromExistingVkInstance(VkInstance instance);
    enum class SurfaceOwnership {
        Borrowed, // whoever made the surface destroys it, after the wrapper is gone
        Owned, // destroyed with the wrapper's record
    };
    // The instance handle must name a live instance of this graphics API.
    Surface createSurfaceFromExistingVkSurface(const Handle<Instance_t> &instance, VkSurfaceKHR surface,
                                               SurfaceOwnership ownership = SurfaceOwnership::Borrowed);

    VulkanResourceManager *resourceManager() { return &m_resourceManager; }

private:
    VulkanResourceManager m_resourceManager;
};

} // namespace VelGpu
