#pragma once

#include <VelGpu/gpu_core.h>

#include <string>
#include <vector>

namespace tav::qt {

// What the device choice needs to know of one adapter.
struct AdapterSummary {
    VelGpu::AdapterDeviceType type = VelGpu::AdapterDeviceType::Other;
    std::string name;
};

// The adapter type to ask the GPU layer for. Its default choice takes a discrete GPU, else an
// integrated one, and never a CPU device; when there is neither, the first CPU device is asked for
// and named in an info line. Without any of these the default is asked for, and the GPU layer
// reports that nothing suits.
VelGpu::AdapterDeviceType chooseAdapterType(const std::vector<AdapterSummary> &adapters);

} // namespace tav::qt
