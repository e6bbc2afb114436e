/*
 * Answers questions about one physical device by going through the resource manager's
 * VulkanAdapter record. The constructor copies features, properties and queue types into the
 * handle's state, so the header's getters need no record. The other queries look the record up
 * again on each call and return an empty or false result when the handle is invalid or no record
 * is found. createDevice passes this adapter and its API on to the Device constructor.
 */
#include "adapter.h"

#include "vulkan/vulkan_adapter.h"
#include "vulkan/vulkan_graphics_api.h"

namespace VelGpu {

namespace {
// These match Vulkan's format feature bits for the source and destination of a blit.
constexpr uint32_t blitSourceBit = 0x400;
constexpr uint32_t blitDestinationBit = 0x800;
} // namespace

Adapter::Adapter(VulkanGraphicsApi *api, const Handle<Adapter_t> &handle)
    : m_handle(api, {}, handle)
{
    // Without a record the state keeps its defaults: features false, limits zero, no queue types.
    if (VulkanAdapter *record = api->resourceManager()->getAdapter(handle)) {
        State &state = m_handle.state();
        state.features = record->queryAdapterFeatures();
        state.properties = record->queryAdapterProperties();
        state.queueTypes = record->queryQueueTypes();
    }
}

std::vector<Extension> Adapter::extensions() const
{
    if (!m_handle.isValid())
        return {};
    const VulkanAdapter *record = m_handle.api()->resourceManager()->getAdapter(m_handle.handle());
    return record ? record->extensions() : std::vector<Extension>{};
}

FormatProperties Adapter::formatProperties(Format format) const
{
    if (!m_handle.isValid())
        return {};
    const VulkanAdapter *record = m_handle.api()->resourceManager()->getAdapter(m_handle.handle());
    return record ? record->formatProperties(format) : FormatProperties{};
}

bool Adapter::supportsBlitting(Format srcFormat, TextureTiling srcTiling, Format dstFormat, TextureTiling dstTiling) const
{
    // A tiling other than Linear is answered from the optimal-tiling mask. An invalid adapter
    // gives zero masks, so the blit is refused.
    auto featuresFor = [this](Format format, TextureTiling tiling) {
        const FormatProperties properties = formatProperties(format);
        return tiling == TextureTiling::Linear ? properties.linearTilingFeatures : properties.optimalTilingFeatures;
    };
    if (!(featuresFor(srcFormat, srcTiling) & blitSourceBit))
        return false;
    // With a mask of 0xC00, 0xC00 & 0x800 is 0x800, so the format can be a destination; a mask of
    // 0x400 allows it as a source only.
    return (featuresFor(dstFormat, dstTiling) & blitDestinationBit) != 0;
}

bool Adapter::supportsPresentation(const Handle<Surface_t> &surface, uint32_t queueTypeIndex) const
{
    if (!m_handle.isValid())
        return false;
    VulkanAdapter *record = m_handle.api()->resourceManager()->getAdapter(m_handle.handle());
    return record && record->supportsPresentation(surface, queueTypeIndex);
}

SwapchainProperties Adapter::swapchainProperties(const Handle<Surface_t> &surface) const
{
    if (!m_handle.isValid())
        return {};
    VulkanAdapter *record = m_handle.api()->resourceManager()->getAdapter(m_handle.handle());
    return record ? record->querySwapchainProperties(surface) : SwapchainProperties{};
}

Device Adapter::createDevice(const DeviceOptions &options)
{
    return Device(this, m_handle.api(), options);
}

} // namespace VelGpu
