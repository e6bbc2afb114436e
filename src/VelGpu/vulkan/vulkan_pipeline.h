#pragma once

#include <VelGpu/handle.h>

#include <vulkan/vulkan.h>

namespace VelGpu {

struct VulkanShaderModule {
    VkShaderModule shaderModule = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

struct VulkanPipelineLayout {
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

struct VulkanGraphicsPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    Handle<RenderPass_t> renderPassHandle; // the pipeline's own render pass; null when the caller gave one
    Handle<Device_t> deviceHandle;
};

// Nothing creates compute or ray-tracing pipelines yet; their wrappers are only ever held empty.
struct VulkanComputePipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

struct VulkanRayTracingPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    Handle<Device_t> deviceHandle;
};

} // namespace VelGpu
