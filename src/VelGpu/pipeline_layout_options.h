/*
 * Options for a pipeline layout: its bind group layouts by set number and its push constant
 * ranges.
 */
#pragma once

#include <VelGpu/handle.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace VelGpu {

struct PushConstantRange {
    // Counted in bytes; Vulkan requires offset and size to be multiples of 4.
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t shaderStages = 0; // VkShaderStageFlags
};

struct PipelineLayoutOptions {
    std::string_view label;
    std::vector<Handle<BindGroupLayout_t>> bindGroupLayouts; // set 0 first
    std::vector<PushConstantRange> pushConstantRanges;
};

} // namespace VelGpu
