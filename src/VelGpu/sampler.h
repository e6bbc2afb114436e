/*
 * Declares the owning wrapper of a sampler, built from SamplerOptions.
 */
#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>
#include <VelGpu/texture_options.h>

namespace VelGpu {

class VulkanGraphicsApi;

class Sampler
{
public:
    Sampler() = default;
    Sampler(VulkanGraphicsApi *api, const Handle<Device_t> &device, const SamplerOptions &options);

    const Handle<Sampler_t> &handle() const { return m_sampler.handle(); }
    bool isValid() const { return m_sampler.isValid(); }
    // Lets a Sampler be passed where a handle is expected; the copied handle does not keep the
    // sampler alive.
    operator Handle<Sampler_t>() const { return m_sampler.handle(); }

private:
    OwnedHandle<Sampler_t> m_sampler;
};

} // namespace VelGpu
