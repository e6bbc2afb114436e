#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/texture_options.h>

namespace VelGpu {

class VulkanGraphicsApi;

// Converts multi-planar YCbCr samples to RGB; views and samplers of such a texture carry it.
// Invalid on a device without sampler YCbCr conversion.
class YCbCrConversion
{
public:
    YCbCrConversion() = default;
    YCbCrConversion(VulkanGraphicsApi *api, const Handle<Device_t> &device, const YCbCrConversionOptions &options);
    ~YCbCrConversion();
    YCbCrConversion(YCbCrConversion &&other) noexcept;
    YCbCrConversion &operator=(YCbCrConversion &&other) noexcept;
    YCbCrConversion(const YCbCrConversion &) = delete;
    YCbCrConversion &operator=(const YCbCrConversion &) = delete;

    const Handle<YCbCrConversion_t> &handle() const { return m_conversion; }
    bool isValid() const { return m_conversion.isValid(); }
    operator Handle<YCbCrConversion_t>() const { return m_conversion; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<YCbCrConversion_t> m_conversion;
};

} // namespace VelGpu
