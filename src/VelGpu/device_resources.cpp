// The device's factories of buffers, textures, samplers, conversions, acceleration structures and
// bind groups.

#include <VelGpu/acceleration_structure.h>
#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/buffer.h>
#include <VelGpu/device.h>
#include <VelGpu/sampler.h>
#include <VelGpu/texture.h>
#include <VelGpu/ycbcr_conversion.h>

namespace VelGpu {

// The result is built directly in the caller's variable, as in the other factories here, so no
// intermediate wrapper exists whose destructor could release the object.
AccelerationStructure Device::createAccelerationStructure(const AccelerationStructureOptions &options)
{
    return AccelerationStructure(m_handle.api(), m_handle.handle(), options);
}

BindGroup Device::createBindGroup(const BindGroupOptions &options)
{
    return BindGroup(m_handle.api(), m_handle.handle(), options);
}

BindGroupLayout Device::createBindGroupLayout(const BindGroupLayoutOptions &options)
{
    return BindGroupLayout(m_handle.api(), m_handle.handle(), options);
}

// Only the pointer is passed on, so the initial data must stay readable during the call and cover
// options.size bytes. With a size of 256, for example, 256 bytes are read.
Buffer Device::createBuffer(const BufferOptions &options, const void *initialData)
{
    return Buffer(m_handle.api(), m_handle.handle(), options, initialData);
}

Sampler Device::createSampler(const SamplerOptions &options)
{
    return Sampler(m_handle.api(), m_handle.handle(), options);
}

// The returned wrapper owns the texture; dropping the result at once would release it again.
Texture Device::createTexture(const TextureOptions &options)
{
    return Texture(m_handle.api(), m_handle.handle(), options);
}

YCbCrConversion Device::createYCbCrConversion(const YCbCrConversionOptions &options)
{
    return YCbCrConversion(m_handle.api(), m_handle.handle(), options);
}

} // namespace VelGpu
