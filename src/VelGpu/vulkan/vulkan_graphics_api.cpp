/*
 * Wraps Vulkan objects made elsewhere: each call has a record stored by the resource manager and
 * returns a wrapper holding this API and the record's handle.
 */
#include "vulkan_graphics_api.h"

#include "vulkan_instance.h"

namespace VelGpu {

VulkanGraphicsApi::VulkanGraphicsApi() = default;
VulkanGraphicsApi::~VulkanGraphicsApi() = default;

Instance VulkanGraphicsApi::createInstanceFromExistingVkInstance(VkInstance instance)
{
    return Instance(this, m_resourceManager.createInstanceFromExistingVkInstance(instance));
}

Surface VulkanGraphicsApi::createSurfaceFromExistingVkSurface(const Handle<Instance_t> &instance, VkSurfaceKHR surface,
                                                              SurfaceOwnership ownership)
{
    VulkanInstance *record = m_resourceManager.getInstance(instance);
    // A handle that resolves to no record gives a default-constructed Surface, and the
    // VkSurfaceKHR is left untouched.
    if (!record)
        return Surface();
    return Surface(this, record->createSurfaceFromExistingVkSurface(surface, ownership == SurfaceOwnership::Owned));
}

} // namespace VelGpu
