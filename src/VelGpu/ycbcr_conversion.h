#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>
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

    const Handle<YCbCrConversion_t> &handle() const { return m_conversion.handle(); }
    bool isValid() const { return m_conversion.isValid(); }
    operator Handle<YCbCrConversion_t>() const { return m_conversion.handle(); }

private:
    OwnedHandle<YCbCrConversion_t> m_conversion;
};

} // namespace VelGpu
