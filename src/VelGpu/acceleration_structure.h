#pragma once

#include <VelGpu/acceleration_structure_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A ray-tracing acceleration structure in a buffer of its own, sized for the geometries it was
// described with. Invalid on a device without acceleration structures.
class AccelerationStructure
{
public:
    AccelerationStructure() = default;
    AccelerationStructure(VulkanGraphicsApi *api, const Handle<Device_t> &device, const AccelerationStructureOptions &options);

    const Handle<AccelerationStructure_t> &handle() const { return m_accelerationStructure.handle(); }
    bool isValid() const { return m_accelerationStructure.isValid(); }
    operator Handle<AccelerationStructure_t>() const { return m_accelerationStructure.handle(); }

private:
    OwnedHandle<AccelerationStructure_t> m_accelerationStructure;
};

} // namespace VelGpu
