/*
 * Declares the owning wrapper of a shader module.
 */
#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

class VulkanGraphicsApi;

class ShaderModule
{
public:
    ShaderModule() = default;
    // Vulkan takes SPIR-V in 32-bit words, so the vector's size is a count of words: 400 bytes of
    // shader are 100 elements.
    ShaderModule(VulkanGraphicsApi *api, const Handle<Device_t> &device, const std::vector<uint32_t> &code);

    const Handle<ShaderModule_t> &handle() const { return m_shaderModule.handle(); }
    bool isValid() const { return m_shaderModule.isValid(); }
    operator Handle<ShaderModule_t>() const { return m_shaderModule.handle(); }

private:
    OwnedHandle<ShaderModule_t> m_shaderModule;
};

} // namespace VelGpu
