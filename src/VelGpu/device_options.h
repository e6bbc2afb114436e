#pragma once

#include <VelGpu/adapter_types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VelGpu {

struct QueueRequest {
    uint32_t queueTypeIndex = 0;
    uint32_t count = 1;
    std::vector<float> priorities; // one per queue
};

struct QueueDescription {
    Handle<Queue_t> queue;
    uint32_t flags = 0;
    uint32_t timestampValidBits = 0;
    Extent3D minImageTransferGranularity;
    uint32_t queueTypeIndex = 0;
};

struct DeviceOptions {
    std::string_view label; // devices get no debug name
    uint32_t apiVersion = (1u << 22) | (2u << 12); // Vulkan 1.2.0
    std::vector<std::string> layers; // device layers are never enabled
    std::vector<std::string> extensions; // wanted in addition to the default list
    std::vector<QueueRequest> queues; // empty: one queue of queue type 0
    AdapterFeatures requestedFeatures;
    AdapterGroup adapterGroup; // two or more adapters: one device across all of them
    // Where the device's pipeline cache is kept between runs: read when the device is made (a
    // broken file, or one of another device or driver, is warned about and left out) and written
    // when it is destroyed. Empty: the cache lives only as long as the device.
    std::string pipelineCacheFile;
};

} // namespace VelGpu
