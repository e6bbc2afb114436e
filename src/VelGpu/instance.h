#pragma once

#include <VelGpu/adapter.h>
#include <VelGpu/adapter_types.h>
#include <VelGpu/device.h>
#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

#include <optional>
#include <string>
#include <vector>

namespace VelGpu {

class Surface;
class VulkanGraphicsApi;

struct AdapterAndDevice {
    Adapter *adapter = nullptr; // null on failure
    Device device; // empty on failure
};

// A Vulkan instance known to the GPU layer; it enumerates its adapters once and keeps them.
class Instance
{
public:
    Instance() = default;
    Instance(VulkanGraphicsApi *api, const Handle<Instance_t> &handle);

    Handle<Instance_t> handle() const { return m_handle.handle(); }
    bool isValid() const { return m_handle.isValid(); }

    // In enumeration order; the pointers stay valid while the instance lives.
    std::vector<Adapter *> adapters();
    const std::vector<AdapterGroup> &adapterGroups() const { return m_handle.state().adapterGroups; }
    // Default means a discrete GPU, else an integrated one.
    Adapter *selectAdapter(AdapterDeviceType type);
    // The adapter's queue type 0 must draw, compute and present to the surface. Device creation
    // errors propagate as std::runtime_error. pipelineCacheFile: DeviceOptions::pipelineCacheFile.
    AdapterAndDevice createDefaultDevice(const Surface &surface, AdapterDeviceType type = AdapterDeviceType::Default,
                                         const std::string &pipelineCacheFile = {});

private:
    // The adapters are let go after the instance record is deleted.
    struct State {
        std::vector<Adapter> adapters;
        std::vector<AdapterGroup> adapterGroups;
    };
    OwnedHandle<Instance_t, State> m_handle;
};

namespace Private {
// The position of the adapter to select among adapters of the given types, in enumeration order:
// the first of the first preferred type that is present. Default prefers discrete, then integrated.
std::optional<size_t> selectAdapterIndex(const std::vector<AdapterDeviceType> &types, AdapterDeviceType type);
} // namespace Private

} // namespace VelGpu
