#pragma once

#include <cstdint>

namespace VelGpu {

// Outcome of acquiring a swapchain image. Suboptimal counts as Success. Failed stands for a Vulkan
// result that none of the other values describes (logged where it happens) and for a refused call.
enum class AcquireImageResult : uint32_t {
    OutOfMemory = 0,
    DeviceLost = 1,
    OutOfDate = 2,
    SurfaceLost = 3,
    Success = 4,
    Failed = 5,
};

// Outcome of presenting, mapped from Vulkan's result exactly like AcquireImageResult.
enum class PresentResult : uint32_t {
    OutOfMemory = 0,
    DeviceLost = 1,
    OutOfDate = 2,
    SurfaceLost = 3,
    Success = 4,
    Failed = 5,
};

} // namespace VelGpu
