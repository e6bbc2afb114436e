#include <VelGpu/ycbcr_conversion.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

YCbCrConversion::YCbCrConversion(VulkanGraphicsApi *api, const Handle<Device_t> &device, const YCbCrConversionOptions &options)
    : m_api(api)
    , m_device(device)
    , m_conversion(api->resourceManager()->createYCbCrConversion(device, options))
{
}

YCbCrConversion::~YCbCrConversion()
{
    release();
}

YCbCrConversion::YCbCrConversion(YCbCrConversion &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_conversion(std::exchange(other.m_conversion, {}))
{
}

YCbCrConversion &YCbCrConversion::operator=(YCbCrConversion &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_conversion = std::exchange(other.m_conversion, {});
    }
    return *this;
}

void YCbCrConversion::release()
{
    if (m_conversion.isValid())
        m_api->resourceManager()->deleteYCbCrConversion(m_conversion);
    m_conversion = {};
}

} // namespace VelGpu
