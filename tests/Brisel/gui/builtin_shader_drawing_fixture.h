#pragma once

#include "gpu_recording_fixture.h"

#include <VelGpu/bind_group_options.h>
#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/sampler.h>

#include <cstdint>
#include <string>
#include <vector>

namespace OkrelTest {

// Draws with built-in shader modules on lavapipe. Pipeline and bind-group layouts come from the
// modules' reflected interface, so a draw also proves that the interface matches what is bound.
class BuiltinShaderDrawingTest : public GpuRecordingTest
{
protected:
    struct SetResource {
        uint32_t set = 0;
        VelGpu::BindGroupEntry entry;
    };

    struct Draw {
        std::vector<std::string> modules; // shader-tree paths; the stage follows from the name
        VelGpu::VertexOptions vertex;
        VelGpu::PrimitiveTopology topology = VelGpu::PrimitiveTopology::TriangleList;
        std::vector<SetResource> resources;
        std::vector<std::byte> pushConstants; // each reflected range takes its slice
        VelGpu::Handle<VelGpu::Buffer_t> vertexBuffer;
        uint32_t vertexCount = 0;
        bool alphaBlending = false; // source alpha over the target
    };

    static constexpr Rgba8 ClearColor{ 0, 0, 0, 0 };

    VelGpu::AdapterFeatures deviceFeatures(const VelGpu::AdapterFeatures &available) const override;

    // Clears an RGBA8 target of the given size to ClearColor, draws once and reads the result back.
    std::vector<Rgba8> draw(const Draw &draw, uint32_t width, uint32_t height);

    // An RGBA8 texture with the given layers (layer after layer, rows top to bottom), ready to sample.
    VelGpu::Texture uploadTexture(uint32_t width, uint32_t height, uint32_t layers, const std::vector<Rgba8> &texels);
    VelGpu::Buffer hostBuffer(VelGpu::BufferUsageFlags usage, const void *data, uint64_t size);
    VelGpu::Sampler nearestSampler();

    VelGpu::ShaderModule shaderModule(const std::string &path);
};

template<typename T>
std::vector<std::byte> bytesOf(const T &value)
{
    const auto *begin = reinterpret_cast<const std::byte *>(&value);
    return std::vector<std::byte>(begin, begin + sizeof(T));
}

inline uint8_t toUnorm8(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

// Compares two whole images; every channel may differ by at most the tolerance. Reports how many
// pixels differ and the first few of them.
void expectImagesNear(const std::vector<Rgba8> &actual, const std::vector<Rgba8> &expected, uint32_t width,
                      int tolerance);

} // namespace OkrelTest
