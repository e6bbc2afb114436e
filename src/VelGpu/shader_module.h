#pragma once

#include <VelGpu/handle.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

class VulkanGraphicsApi;

class ShaderModule
{
public:
    ShaderModule() = default;
    ShaderModule(VulkanGraphicsApi *api, const Handle<Device_t> &device, const std::vector<uint32_t> &code);
    ~ShaderModule();
    ShaderModule(ShaderModule &&other) noexcept;
    ShaderModule &operator=(ShaderModule &&other) noexcept;
    ShaderModule(const ShaderModule &) = delete;
    ShaderModule &operator=(const ShaderModule &) = delete;

    const Handle<ShaderModule_t> &handle() const { return m_shaderModule; }
    bool isValid() const { return m_shaderModule.isValid(); }
    operator Handle<ShaderModule_t>() const { return m_shaderModule; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<ShaderModule_t> m_shaderModule;
};

} // namespace VelGpu
