#pragma once

#include <VelGpu/adapter_types.h>
#include <VelGpu/device.h>
#include <VelGpu/device_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

#include <span>
#include <vector>

namespace VelGpu {

class VulkanGraphicsApi;

// One physical device. Properties, features and queue types are snapshots taken when the adapter
// is made; the other queries ask the driver each time.
class Adapter
{
public:
    Adapter() = default;
    Adapter(VulkanGraphicsApi *api, const Handle<Adapter_t> &handle);

    Handle<Adapter_t> handle() const { return m_handle.handle(); }
    const AdapterProperties &properties() const { return m_handle.state().properties; }
    const AdapterFeatures &features() const { return m_handle.state().features; }
    std::span<const AdapterQueueType> queueTypes() const { return m_handle.state().queueTypes; }

    std::vector<Extension> extensions() const;
    FormatProperties formatProperties(Format format) const;
    bool supportsBlitting(Format srcFormat, TextureTiling srcTiling, Format dstFormat, TextureTiling dstTiling) const;
    bool supportsPresentation(const Handle<Surface_t> &surface, uint32_t queueTypeIndex) const;
    SwapchainProperties swapchainProperties(const Handle<Surface_t> &surface) const;

    // Throws std::runtime_error when the device cannot be created.
    Device createDevice(const DeviceOptions &options);

private:
    // Snapshots taken when the adapter is made.
    struct State {
        AdapterProperties properties;
        AdapterFeatures features;
        std::vector<AdapterQueueType> queueTypes;
    };
    OwnedHandle<Adapter_t, State> m_handle;
};

} // namespace VelGpu
