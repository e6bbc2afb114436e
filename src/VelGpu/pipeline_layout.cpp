/*
 * Creates a pipeline layout through the resource manager and puts the new handle under an owner.
 */
#include <VelGpu/pipeline_layout.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

// The api pointer is used before the owner exists, so it must not be null.
PipelineLayout::PipelineLayout(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                               const PipelineLayoutOptions &options)
    : m_pipelineLayout(api, device, api->resourceManager()->createPipelineLayout(device, options))
{
}

} // namespace VelGpu
