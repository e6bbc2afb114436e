#include "adapter.h"

#include "vulkan/vulkan_adapter.h"
#include "vulkan/vulkan_graphics_api.h"

#include <utility>

namespace VelGpu {

namespace {
constexpr uint32_t blitSourceBit = 0x400;
constexpr uint32_t blitDestinationBit = 0x800;
} // namespace

Adapter::Adapter(VulkanGraphicsApi *api, const Handle<Adapter_t> &handle)
    : m_api(api)
    , m_handle(handle)
{
    if (VulkanAdapter *record = m_api->resourceManager()->getAdapter(m_handle)) {
        m_features = record->queryAdapterFeatures();
        m_properties = record->queryAdapterProperties();
        m_queueTypes = record->queryQueueTypes();
    }
}

Adapter::~Adapter()
{
    release();
}

Adapter::Adapter(Adapter &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_handle(std::exchange(other.m_handle, {}))
    , m_properties(std::exchange(other.m_properties, {}))
    , m_features(std::exchange(other.m_features, {}))
    , m_queueTypes(std::exchange(other.m_queueTypes, {}))
{
}

Adapter &Adapter::operator=(Adapter &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_handle = std::exchange(other.m_handle, {});
        m_properties = std::exchange(other.m_properties, {});
        m_features = std::exchange(other.m_features, {});
        m_queueTypes = std::exchange(other.m_queueTypes, {});
    }
    return *this;
}

void Adapter::release()
{
    if (m_handle.isValid())
        m_api->resourceManager()->removeAdapter(m_handle);
    m_handle = {};
}

std::vector<Extension> Adapter::extensions() const
{
    if (!m_handle.isValid())
        return {};
    const VulkanAdapter *record = m_api->resourceManager()->getAdapter(m_handle);
    return record ? record->extensions() : std::vector<Extension>{};
}

FormatProperties Adapter::formatProperties(Format format) const
{
    if (!m_handle.isValid())
        return {};
    const VulkanAdapter *record = m_api->resourceManager()->getAdapter(m_handle);
    return record ? record->formatProperties(format) : FormatProperties{};
}

bool Adapter::supportsBlitting(Format srcFormat, TextureTiling srcTiling, Format dstFormat, TextureTiling dstTiling) const
{
    auto featuresFor = [this](Format format, TextureTiling tiling) {
        const FormatProperties properties = formatProperties(format);
        return tiling == TextureTiling::Linear ? properties.linearTilingFeatures : properties.optimalTilingFeatures;
    };
    if (!(featuresFor(srcFormat, srcTiling) & blitSourceBit))
        return false;
    return (featuresFor(dstFormat, dstTiling) & blitDestinationBit) != 0;
}

bool Adapter::supportsPresentation(const Handle<Surface_t> &surface, uint32_t queueTypeIndex) const
{
    if (!m_handle.isValid())
        return false;
    VulkanAdapter *record = m_api->resourceManager()->getAdapter(m_handle);
    return record && record->supportsPresentation(surface, queueTypeIndex);
}

SwapchainProperties Adapter::swapchainProperties(const Handle<Surface_t> &surface) const
{
    if (!m_handle.isValid())
        return {};
    VulkanAdapter *record = m_api->resourceManager()->getAdapter(m_handle);
    return record ? record->querySwapchainProperties(surface) : SwapchainProperties{};
}

Device Adapter::createDevice(const DeviceOptions &options)
{
    return Device(this, m_api, options);
}

} // namespace VelGpu
