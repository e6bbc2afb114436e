/*
 * Passes a label to the device's debug-utils entry point under the object's type and handle, and
 * returns before copying anything when the label is empty or the device lacks that entry point.
 */
#include <VelGpu/vulkan/vulkan_object_name.h>

#include <VelGpu/vulkan/vulkan_device.h>

#include <string>

namespace VelGpu::Private {

void setObjectName(const VulkanDevice &device, VkObjectType type, uint64_t object, std::string_view label)
{
    if (label.empty() || !device.vkSetDebugUtilsObjectNameEXT)
        return;
    const std::string name(label); // the label need not be null-terminated
    VkDebugUtilsObjectNameInfoEXT info{ VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT };
    info.objectType = type;
    info.objectHandle = object;
    info.pObjectName = name.c_str();
    device.vkSetDebugUtilsObjectNameEXT(device.device, &info);
}

} // namespace VelGpu::Private
