#include "vulkan_resource_manager.h"

#include "vulkan_device.h"
#include "vulkan_pipeline.h"

namespace VelGpu {

VulkanShaderModule *VulkanResourceManager::getShaderModule(const Handle<ShaderModule_t> &handle)
{
    return m_shaderModules.get(handle);
}

void VulkanResourceManager::deleteShaderModule(const Handle<ShaderModule_t> &handle)
{
    VulkanShaderModule *shaderModule = m_shaderModules.get(handle);
    if (!shaderModule)
        return;
    if (VulkanDevice *device = m_devices.get(shaderModule->deviceHandle))
        vkDestroyShaderModule(device->device, shaderModule->shaderModule, nullptr);
    m_shaderModules.remove(handle);
}

VulkanPipelineLayout *VulkanResourceManager::getPipelineLayout(const Handle<PipelineLayout_t> &handle)
{
    return m_pipelineLayouts.get(handle);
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

VulkanGraphicsPipeline *VulkanResourceManager::getGraphicsPipeline(const Handle<GraphicsPipeline_t> &handle)
{
    return m_graphicsPipelines.get(handle);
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

VulkanComputePipeline *VulkanResourceManager::getComputePipeline(const Handle<ComputePipeline_t> &handle)
{
    return m_computePipelines.get(handle);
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

VulkanRayTracingPipeline *VulkanResourceManager::getRayTracingPipeline(const Handle<RayTracingPipeline_t> &handle)
{
    return m_rayTracingPipelines.get(handle);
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
