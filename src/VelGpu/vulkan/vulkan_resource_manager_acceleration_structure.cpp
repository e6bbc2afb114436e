#include "vulkan_resource_manager.h"

#include "vulkan_acceleration_structure.h"
#include "vulkan_device.h"

namespace VelGpu {

void VulkanResourceManager::deleteAccelerationStructure(const Handle<AccelerationStructure_t> &handle)
{
    VulkanAccelerationStructure *structure = m_accelerationStructures.get(handle);
    if (!structure)
        return;
    VulkanDevice *device = m_devices.get(structure->deviceHandle);
    if (device && device->vkDestroyAccelerationStructureKHR)
        device->vkDestroyAccelerationStructureKHR(device->device, structure->accelerationStructure, nullptr);
    deleteBuffer(structure->bufferHandle);
    m_accelerationStructures.remove(handle);
}

} // namespace VelGpu
