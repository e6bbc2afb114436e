/*
 * Has the API's resource manager create the conversion and puts the returned handle into the
 * member that owns it.
 */
#include <VelGpu/ycbcr_conversion.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

YCbCrConversion::YCbCrConversion(VulkanGraphicsApi *api, const Handle<Device_t> &device, const YCbCrConversionOptions &options)
    : m_conversion(api, device, api->resourceManager()->createYCbCrConversion(device, options))
{
}

} // namespace VelGpu
