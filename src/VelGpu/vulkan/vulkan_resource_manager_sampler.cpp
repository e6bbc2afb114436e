/*
 * Destroys samplers and YCbCr conversions through the device that each record names. A conversion
 * is looked up by hand, because its destroy call is an entry point held by the device that may be
 * null.
 */
#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_sampler.h"

namespace VelGpu {

void VulkanResourceManager::deleteSampler(const Handle<Sampler_t> &handle)
{
    deleteRecord(m_samplers, handle, [](VulkanDevice &device, VulkanSampler &sampler) {
        vkDestroySampler(device.device, sampler.sampler, nullptr);
    });
}

void VulkanResourceManager::deleteYCbCrConversion(const Handle<YCbCrConversion_t> &handle)
{
    VulkanYCbCrConversion *conversion = m_yCbCrConversions.get(handle);
    if (!conversion)
        return;
    VulkanDevice *device = m_devices.get(conversion->deviceHandle);
    if (device && device->vkDestroySamplerYcbcrConversionKHR)
        device->vkDestroySamplerYcbcrConversionKHR(device->device, conversion->conversion, nullptr);
    // Removed last, since the conversion pointer refers to this record until here.
    m_yCbCrConversions.remove(handle);
}

} // namespace VelGpu
