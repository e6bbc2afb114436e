/*
 * Creates a sampler from the options and stores its handle in the owner; api is dereferenced, so
 * it must not be null.
 */
#include <VelGpu/sampler.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

Sampler::Sampler(VulkanGraphicsApi *api, const Handle<Device_t> &device, const SamplerOptions &options)
    : m_sampler(api, device, api->resourceManager()->createSampler(device, options))
{
}

} // namespace VelGpu
