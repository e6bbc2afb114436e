/*
 * Picks the adapter type to request by searching the adapter list twice: first for a discrete or
 * integrated GPU, then, failing that, for the first CPU device.
 */
#include <app/device_choice.h>

#include <QtCore/QtDebug>

#include <algorithm>

namespace tav::qt {

VelGpu::AdapterDeviceType chooseAdapterType(const std::vector<AdapterSummary> &adapters)
{
    using VelGpu::AdapterDeviceType;
    const auto isGpu = [](const AdapterSummary &adapter) {
        return adapter.type == AdapterDeviceType::DiscreteGpu || adapter.type == AdapterDeviceType::IntegratedGpu;
    };
    if (std::any_of(adapters.begin(), adapters.end(), isGpu))
        return AdapterDeviceType::Default;
    const auto cpu = std::find_if(adapters.begin(), adapters.end(),
                                  [](const AdapterSummary &adapter) { return adapter.type == AdapterDeviceType::Cpu; });
    // An empty list ends here as well, since any_of over nothing is false; so does a list that
    // holds only adapters of other types.
    if (cpu == adapters.end())
        return AdapterDeviceType::Default;
    qInfo().noquote().nospace() << "No discrete or integrated GPU found; using the CPU device \""
                                << QString::fromStdString(cpu->name) << "\"";
    return AdapterDeviceType::Cpu;
}

} // namespace tav::qt
