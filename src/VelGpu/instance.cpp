/*
 * Enumerates the adapters of a Vulkan instance, picks one by device type and creates a device on
 * it. Adapters are queried on demand, stored in the state of the owned handle and handed out as
 * pointers into that storage. Selection works on a plain list of device types, apart from any
 * Vulkan object, and its index is mapped back to an adapter. Default device creation builds on
 * that selection, logs the adapter's abilities and gives up with an empty result when queue family
 * 0 is unsuitable.
 */
#include "instance.h"

#include "surface.h"
#include "vulkan/vulkan_graphics_api.h"
#include "vulkan/vulkan_instance.h"
#include "vulkan/vulkan_logging.h"

namespace VelGpu {

namespace {

const char *presentModeName(PresentMode mode)
{
    switch (mode) {
    case PresentMode::Immediate:
        return "Immediate";
    case PresentMode::Mailbox:
        return "Mailbox";
    case PresentMode::Fifo:
        return "Fifo";
    case PresentMode::FifoRelaxed:
        return "Fifo Relaxed";
    case PresentMode::SharedDemandRefresh:
        return "Shared Demand Refresh";
    case PresentMode::SharedContinuousRefresh:
        return "Shared Continuous Refresh";
    // Also catches values outside the cases above, so the log loop can print whatever the adapter
    // reports.
    default:
        return "Unknown";
    }
}

} // namespace

// An instance belongs to no device, hence the empty device handle.
Instance::Instance(VulkanGraphicsApi *api, const Handle<Instance_t> &handle)
    : m_handle(api, {}, handle)
{
}

std::vector<Adapter *> Instance::adapters()
{
    State &state = m_handle.state();
    // The empty list doubles as the "not yet queried" mark, so an instance that found no adapters
    // asks again on the next call. A null or stale instance yields an empty result.
    if (state.adapters.empty() && m_handle.isValid()) {
        VulkanResourceManager *manager = m_handle.api()->resourceManager();
        if (VulkanInstance *record = manager->getInstance(m_handle.handle())) {
            const std::vector<Handle<Adapter_t>> handles = record->queryAdapters(m_handle.handle());
            // Callers keep pointers to these elements, so the vector must not grow after this
            // fill.
            state.adapters.reserve(handles.size());
            for (const auto &handle : handles)
                state.adapters.emplace_back(m_handle.api(), handle);
            state.adapterGroups = record->queryAdapterGroups();
        }
    }
    std::vector<Adapter *> result;
    result.reserve(state.adapters.size());
    for (Adapter &adapter : state.adapters)
        result.push_back(&adapter);
    return result;
}

namespace Private {

// Preference outranks position: for types { IntegratedGpu, DiscreteGpu }, Default returns 1,
// because the whole list is searched for a discrete GPU first. An explicit type has no fallback,
// so asking for DiscreteGpu in { IntegratedGpu } returns nullopt.
std::optional<size_t> selectAdapterIndex(const std::vector<AdapterDeviceType> &types, AdapterDeviceType type)
{
    std::vector<AdapterDeviceType> preferred;
    if (type == AdapterDeviceType::Default)
        preferred = { AdapterDeviceType::DiscreteGpu, AdapterDeviceType::IntegratedGpu };
    else
        preferred = { type };
    for (AdapterDeviceType wanted : preferred) {
        for (size_t i = 0; i < types.size(); ++i) {
            if (types[i] == wanted)
                return i;
        }
    }
    return std::nullopt;
}

} // namespace Private

Adapter *Instance::selectAdapter(AdapterDeviceType type)
{
    const std::vector<Adapter *> all = adapters();
    // Built in the order of all, so an index into types is also an index into all.
    std::vector<AdapterDeviceType> types;
    types.reserve(all.size());
    for (const Adapter *adapter : all)
        types.push_back(adapter->properties().deviceType);
    const std::optional<size_t> index = Private::selectAdapterIndex(types, type);
    return index ? all[*index] : nullptr;
}

// Failure has two forms: an unsuitable adapter gives an empty result and a critical log line,
// while errors from creating the device pass through as exceptions. The returned adapter pointer
// still belongs to this instance, so the instance must outlive its use.
AdapterAndDevice Instance::createDefaultDevice(const Surface &surface, AdapterDeviceType type,
                                               const std::string &pipelineCacheFile)
{
    Adapter *adapter = selectAdapter(type);
    if (!adapter) {
        VELGPU_LOG_CRITICAL("Unable to find a suitable Adapter. Aborting...");
        return {};
    }

    const auto queueTypes = adapter->queueTypes();
    constexpr uint32_t graphicsAndComputeBits = 0x1 | 0x2;
    // Both bits must be set: flags 0x7 masked with 0x3 give 0x3 and pass, flags 0x1 give 0x1 and
    // fail. The empty check comes first because it guards queueTypes[0].
    const bool graphicsAndCompute =
            !queueTypes.empty() && (queueTypes[0].flags & graphicsAndComputeBits) == graphicsAndComputeBits;
    VELGPU_LOG_INFO("Queue family 0 graphics and compute support: {}", graphicsAndCompute);

    const SwapchainProperties swapchainProperties = adapter->swapchainProperties(surface.handle());
    VELGPU_LOG_INFO("Supported swapchain present modes:");
    for (PresentMode mode : swapchainProperties.presentModes)
        VELGPU_LOG_INFO("  - {}", presentModeName(mode));

    const bool presentation = adapter->supportsPresentation(surface.handle(), 0);
    VELGPU_LOG_INFO("Queue family 0 supports presentation: {}", presentation);

    VELGPU_LOG(spdlog::level::debug, "Supported adapter extensions:");
    for (const Extension &extension : adapter->extensions())
        VELGPU_LOG(spdlog::level::debug, "  - {} Version {}", extension.name, extension.version);

    // Tested only after the logging above, so the log of a rejected adapter still shows its
    // present modes and extensions.
    if (!presentation || !graphicsAndCompute) {
        VELGPU_LOG_CRITICAL("Selected adapter queue family 0 does not meet requirements. Aborting.");
        return {};
    }

    const AdapterFeatures &features = adapter->features();
    VELGPU_LOG_INFO("Supports multiview: {}", features.multiView);
    // Reported as supported only when both features are present.
    VELGPU_LOG_INFO("Supports Uniform Bind Group Dynamic Indexing: {}",
                    features.shaderUniformBufferArrayNonUniformIndexing &&
                            features.descriptorBindingUniformBufferUpdateAfterBind);
    VELGPU_LOG_INFO("Supports acceleration structures: {}", features.accelerationStructure);
    VELGPU_LOG_INFO("Supports raytracing: {}", features.rayTracingPipeline);
    VELGPU_LOG_INFO("Supports meshShader: {}", features.meshShader);
    VELGPU_LOG_INFO("Supports taskShader: {}", features.taskShader);
    VELGPU_LOG_INFO("Supports host to image copy: {}", features.hostImageCopy);

    DeviceOptions options;
    options.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 0);
    // Requests everything the adapter reports, so creation does not ask for a feature it lacks.
    options.requestedFeatures = features;
    options.pipelineCacheFile = pipelineCacheFile;
    return AdapterAndDevice{ adapter, adapter->createDevice(options) };
}

} // namespace VelGpu
