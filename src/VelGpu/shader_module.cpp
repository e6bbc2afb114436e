#include <VelGpu/shader_module.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

ShaderModule::ShaderModule(VulkanGraphicsApi *api, const Handle<Device_t> &device, const std::vector<uint32_t> &code)
    : m_api(api)
    , m_device(device)
    , m_shaderModule(api->resourceManager()->createShaderModule(device, code))
{
}

ShaderModule::~ShaderModule()
{
    release();
}

ShaderModule::ShaderModule(ShaderModule &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_shaderModule(std::exchange(other.m_shaderModule, {}))
{
}

ShaderModule &ShaderModule::operator=(ShaderModule &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_shaderModule = std::exchange(other.m_shaderModule, {});
    }
    return *this;
}

void ShaderModule::release()
{
    if (m_shaderModule.isValid())
        m_api->resourceManager()->deleteShaderModule(m_shaderModule);
    m_shaderModule = {};
}

} // namespace VelGpu
