#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/texture_options.h>

namespace VelGpu {

class VulkanGraphicsApi;

class Sampler
{
public:
    Sampler() = default;
    Sampler(VulkanGraphicsApi *api, const Handle<Device_t> &device, const SamplerOptions &options);
    ~Sampler();
    Sampler(Sampler &&other) noexcept;
    Sampler &operator=(Sampler &&other) noexcept;
    Sampler(const Sampler &) = delete;
    Sampler &operator=(const Sampler &) = delete;

    const Handle<Sampler_t> &handle() const { return m_sampler; }
    bool isValid() const { return m_sampler.isValid(); }
    operator Handle<Sampler_t>() const { return m_sampler; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<Sampler_t> m_sampler;
};

} // namespace VelGpu
