#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

#include <vector>

namespace VelGpu {

class VulkanResourceManager;

struct VulkanShaderModule {
    VkShaderModule shaderModule = VK_NULL_HANDLE;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
};

struct VulkanPipelineLayout {
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    std::vector<Handle<BindGroupLayout_t>> bindGroupLayouts;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<Device_t> deviceHandle;
};

struct VulkanGraphicsPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::vector<VkDynamicState> dynamicStates;
    VulkanResourceManager *resourceManager = nullptr;
    Handle<RenderPass_t> ownedRenderPass; // null when the caller named the render pass
    Handle<Device_t> deviceHandle;
    Handle<PipelineLayout_t> layout;
    // Set once binding through the pipeline's layout found it gone and said so.
    bool missingLayoutReported = false;
    uint32_t samples = 1; // VkSampleCountFlagBits
    uint32_t viewCount = 1;
};

struct VulkanComputePipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

struct VulkanRayTracingPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

namespace Private {

// Vulkan stage descriptions with the specialization data they point into; kept alive until the
// pipeline is created.
struct ShaderStageScratch {
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkSpecializationInfo> specializationInfos;
    std::vector<std::vector<VkSpecializationMapEntry>> mapEntries;
    std::vector<std::vector<uint8_t>> data;
};

} // namespace Private

} // namespace VelGpu
