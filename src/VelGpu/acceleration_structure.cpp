#include <VelGpu/acceleration_structure.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

AccelerationStructure::AccelerationStructure(VulkanGraphicsApi *api, const Handle<Device_t> &device, const AccelerationStructureOptions &options)
    : m_api(api)
    , m_device(device)
    , m_accelerationStructure(api->resourceManager()->createAccelerationStructure(device, options))
{
}

AccelerationStructure::~AccelerationStructure()
{
    release();
}

AccelerationStructure::AccelerationStructure(AccelerationStructure &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_accelerationStructure(std::exchange(other.m_accelerationStructure, {}))
{
}

AccelerationStructure &AccelerationStructure::operator=(AccelerationStructure &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_accelerationStructure = std::exchange(other.m_accelerationStructure, {});
    }
    return *this;
}

void AccelerationStructure::release()
{
    if (m_accelerationStructure.isValid())
        m_api->resourceManager()->deleteAccelerationStructure(m_accelerationStructure);
    m_accelerationStructure = {};
}

} // namespace VelGpu
