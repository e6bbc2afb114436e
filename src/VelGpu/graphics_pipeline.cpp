/*
 * Creates the pipeline through the api's resource manager, so api must not be null, and gives it
 * to the owning handle.
 */
#include <VelGpu/graphics_pipeline.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

GraphicsPipeline::GraphicsPipeline(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                                   const GraphicsPipelineOptions &options)
    : m_pipeline(api, device, api->resourceManager()->createGraphicsPipeline(device, options))
{
}

} // namespace VelGpu
