/*
 * Wraps an existing surface handle with an empty device, since a Vulkan surface belongs to the
 * instance.
 */
#include "surface.h"

#include "vulkan/vulkan_graphics_api.h"

namespace VelGpu {

Surface::Surface(VulkanGraphicsApi *api, const Handle<Surface_t> &handle)
    : m_handle(api, {}, handle)
{
}

} // namespace VelGpu
