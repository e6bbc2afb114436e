#pragma once

#include <cstdint>
#include <functional>

namespace VelGpu {

// Tags give every kind of GPU object its own handle type; they are never instantiated.
struct Instance_t;
struct Adapter_t;
struct Device_t;
struct Queue_t;
struct Surface_t;
struct Swapchain_t;
struct Texture_t;
struct TextureView_t;
struct Buffer_t;
struct ShaderModule_t;
struct PipelineLayout_t;
struct BindGroupLayout_t;
struct BindGroup_t;
struct BindGroupPool_t;
struct GraphicsPipeline_t;
struct ComputePipeline_t;
struct RayTracingPipeline_t;
struct GpuSemaphore_t;
struct CommandRecorder_t;
struct RenderPassCommandRecorder_t;
struct CommandBuffer_t;
struct RenderPass_t;
struct Framebuffer_t;
struct Sampler_t;
struct Fence_t;
struct AccelerationStructure_t;
struct YCbCrConversion_t;

// 64-bit FNV-1a over the little-endian bytes of a value: the value hash of handles and cache keys.
constexpr uint64_t hashValue(uint32_t value)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 4; ++i) {
        hash ^= (value >> (8 * i)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

constexpr uint64_t hashValue(uint64_t value)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 8; ++i) {
        hash ^= (value >> (8 * i)) & 0xffu;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

constexpr uint64_t hashCombine(uint64_t seed, uint64_t valueHash)
{
    return seed ^ (valueHash + 0x9e3779b9ull + (seed << 6) + (seed >> 2));
}

// Names a slot of the pool of its kind together with the generation the slot had when the object
// was placed in it. Generation 0 is the null handle.
template<typename Tag>
struct Handle {
    uint32_t index = 0;
    uint32_t generation = 0;

    constexpr bool isValid() const { return generation != 0; }
    friend constexpr bool operator==(const Handle &, const Handle &) = default;
};

template<typename Tag>
constexpr uint64_t hashValue(const Handle<Tag> &handle)
{
    return hashCombine(hashCombine(0, hashValue(handle.index)), hashValue(handle.generation));
}

} // namespace VelGpu

template<typename Tag>
struct std::hash<VelGpu::Handle<Tag>> {
    size_t operator()(const VelGpu::Handle<Tag> &handle) const noexcept
    {
        return static_cast<size_t>(VelGpu::hashValue(handle));
    }
};
