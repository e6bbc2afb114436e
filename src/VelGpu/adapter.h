#pragma once

#include <VelGpu/adapter_types.h>
#include <VelGpu/device.h>
#include <VelGpu/device_options.h>
#include <VelGpu/handle.h>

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
    ~Adapter();
    Adapter(Adapter &&other) noexcept;
    Adapter &operator=(Adapter &&other) noexcept;
    Adapter(const Adapter &) = delete;
    Adapter &operator=(const Adapter &) = delete;

    Handle<Adapter_t> handle() const { return m_handle; }
    const AdapterProperties &properties() const { return m_properties; }
    const AdapterFeatures &features() const { return m_features; }
    std::span<const AdapterQueueType> queueTypes() const { return m_queueTypes; }

    std::vector<Extension> extensions() const;
    FormatProperties formatProperties(Format format) const;
    bool supportsBlitting(Format srcFormat, TextureTiling srcTiling, Format dstFormat, TextureTiling dstTiling) const;
    bool supportsPresentation(const Handle<Surface_t> &surface, uint32_t queueTypeIndex) const;
    SwapchainProperties swapchainProperties(const Handle<Surface_t> &surface) const;

    // Throws std::runtime_error when the device cannot be created.
    Device createDevice(const DeviceOptions &options);

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Adapter_t> m_handle;
    AdapterProperties m_properties;
    AdapterFeatures m_features;
    std::vector<AdapterQueueType> m_queueTypes;
};

} // namespace VelGpu
