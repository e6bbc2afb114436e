#pragma once

#include <VelGpu/acceleration_structure_options.h>
#include <VelGpu/handle.h>

namespace VelGpu {

class VulkanGraphicsApi;

// A ray-tracing acceleration structure in a buffer of its own, sized for the geometries it was
// described with. Invalid on a device without acceleration structures.
class AccelerationStructure
{
public:
    AccelerationStructure() = default;
    AccelerationStructure(VulkanGraphicsApi *api, const Handle<Device_t> &device, const AccelerationStructureOptions &options);
    ~AccelerationStructure();
    AccelerationStructure(AccelerationStructure &&other) noexcept;
    AccelerationStructure &operator=(AccelerationStructure &&other) noexcept;
    AccelerationStructure(const AccelerationStructure &) = delete;
    AccelerationStructure &operator=(const AccelerationStructure &) = delete;

    const Handle<AccelerationStructure_t> &handle() const { return m_accelerationStructure; }
    bool isValid() const { return m_accelerationStructure.isValid(); }
    operator Handle<AccelerationStructure_t>() const { return m_accelerationStructure; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<AccelerationStructure_t> m_accelerationStructure;
};

} // namespace VelGpu
