#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_pipeline.h"

namespace VelGpu {

void VulkanResourceManager::deleteShaderModule(const Handle<ShaderModule_t> &handle)
{
    VulkanShaderModule *shaderModule = m_shaderModules.get(handle);
    if (!shaderModule)
        return;
    if (VulkanDevice *device = m_devices.get(shaderModule->deviceHandle))
        vkDestroyShaderModule(device->device, shaderModule->shaderModule, nullptr);
    m_shaderModules.remove(handle);
}

void VulkanResourceManager::deletePipelineLayout(const Handle<PipelineLayout_t> &handle)
{
    VulkanPipelineLayout *layout = m_pipelineLayouts.get(handle);
    if (!layout)
        return;
    if (VulkanDevice *device = m_devices.get(layout->deviceHandle))
        vkDestroyPipelineLayout(device->device, layout->pipelineLayout, nullptr);
    m_pipelineLayouts.remove(handle);
}

void VulkanResourceManager::deleteGraphicsPipeline(const Handle<GraphicsPipeline_t> &handle)
{
    VulkanGraphicsPipeline *pipeline = m_graphicsPipelines.get(handle);
    if (!pipeline)
        return;
    const Handle<RenderPass_t> ownRenderPass = pipeline->renderPassHandle;
    if (VulkanDevice *device = m_devices.get(pipeline->deviceHandle))
        vkDestroyPipeline(device->device, pipeline->pipeline, nullptr);
    if (ownRenderPass.isValid())
        destroyRenderPass(ownRenderPass);
    m_graphicsPipelines.remove(handle);
}

void VulkanResourceManager::deleteComputePipeline(const Handle<ComputePipeline_t> &handle)
{
    VulkanComputePipeline *pipeline = m_computePipelines.get(handle);
    if (!pipeline)
        return;
    if (VulkanDevice *device = m_devices.get(pipeline->deviceHandle))
        vkDestroyPipeline(device->device, pipeline->pipeline, nullptr);
    m_computePipelines.remove(handle);
}

void VulkanResourceManager::deleteRayTracingPipeline(const Handle<RayTracingPipeline_t> &handle)
{
    VulkanRayTracingPipeline *pipeline = m_rayTracingPipelines.get(handle);
    if (!pipeline)
        return;
    if (VulkanDevice *device = m_devices.get(pipeline->deviceHandle))
        vkDestroyPipeline(device->device, pipeline->pipeline, nullptr);
    m_rayTracingPipelines.remove(handle);
}

} // namespace VelGpu
