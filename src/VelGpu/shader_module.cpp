/*
 * Creates a shader module from the code words and stores its handle in the owner; api is
 * dereferenced, so it must not be null.
 */
#include <VelGpu/shader_module.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

namespace VelGpu {

ShaderModule::ShaderModule(VulkanGraphicsApi *api, const Handle<Device_t> &device, const std::vector<uint32_t> &code)
    : m_shaderModule(api, device, api->resourceManager()->createShaderModule(device, code))
{
}

} // namespace VelGpu
