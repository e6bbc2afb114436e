#pragma once

#include <VelGpu/pipeline_stage_flags.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

// The classic (non-synchronization2) calls take 32-bit masks: a mask above 0x7FFFFFFF logs a
// warning and is cut to its low 32 bits.
VkPipelineStageFlags pipelineStageFlagsToVkPipelineStageFlagBits(PipelineStageFlags flags);
VkAccessFlags accessFlagsToVkAccessFlagBits(AccessFlags flags);

} // namespace VelGpu
