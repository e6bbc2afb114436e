#pragma once

#include <VelGpu/graphics_pipeline_options.h>

#include <glm/vec3.hpp>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace TavTest {

// The vertex formats of the program's elements: one interleaved buffer at binding 0.
inline VelGpu::VertexOptions vertexFormat(uint32_t stride, std::initializer_list<VelGpu::VertexAttribute> attributes)
{
    VelGpu::VertexOptions format;
    format.buffers = { { .binding = 0, .stride = stride, .inputRate = 0 } };
    format.attributes = attributes;
    return format;
}

inline VelGpu::VertexAttribute attribute(uint32_t location, VelGpu::Format format, uint32_t offset)
{
    return { .location = location, .binding = 0, .format = format, .offset = offset };
}

constexpr VelGpu::Format float3 = VelGpu::Format::R32G32B32_SFLOAT;
constexpr VelGpu::Format float2 = VelGpu::Format::R32G32_SFLOAT;

// A model mesh's vertices: position, normal and three texture-coordinate components.
inline VelGpu::VertexOptions modelFormat()
{
    return vertexFormat(36, { attribute(0, float3, 0), attribute(1, float3, 12), attribute(2, float3, 24) });
}
// The framework's generated sphere and plane: position, normal, two texture-coordinate components.
inline VelGpu::VertexOptions generatedFormat()
{
    return vertexFormat(32, { attribute(0, float3, 0), attribute(1, float3, 12), attribute(2, float2, 24) });
}
inline VelGpu::VertexOptions positionFormat()
{
    return vertexFormat(12, { attribute(0, float3, 0) });
}

inline void appendFloats(std::vector<uint8_t> &bytes, std::initializer_list<float> values)
{
    for (float value : values) {
        uint8_t raw[sizeof(float)];
        std::memcpy(raw, &value, sizeof(float));
        bytes.insert(bytes.end(), raw, raw + sizeof(float));
    }
}

// Two triangles of the square -half..half in x and y at depth z, facing +z, texture (0, 0) at the
// top left; each vertex holds the position, then the normal and texture coordinate when asked for
// (textureComponents 2 or 3).
inline std::vector<uint8_t> square(float half, float z, bool withNormal, uint32_t textureComponents,
                                   const glm::vec3 &normal = glm::vec3(0.0f, 0.0f, 1.0f))
{
    struct Corner {
        float x, y, u, v;
    };
    const Corner corners[6] = { { -1, 1, 0, 0 }, { -1, -1, 0, 1 }, { 1, -1, 1, 1 },
                                { 1, -1, 1, 1 }, { 1, 1, 1, 0 },   { -1, 1, 0, 0 } };
    std::vector<uint8_t> bytes;
    for (const Corner &c : corners) {
        appendFloats(bytes, { c.x * half, c.y * half, z });
        if (withNormal)
            appendFloats(bytes, { normal.x, normal.y, normal.z });
        if (textureComponents == 2)
            appendFloats(bytes, { c.u, c.v });
        else if (textureComponents == 3)
            appendFloats(bytes, { c.u, c.v, 0.0f });
    }
    return bytes;
}

// The stereo image's quad: a strip of four vertices covering the view, each a position and a texture
// coordinate of two floats, (0, 0) at the top left.
inline VelGpu::VertexOptions stereoImageFormat()
{
    return vertexFormat(16, { attribute(0, float2, 0), attribute(1, float2, 8) });
}
inline std::vector<uint8_t> stereoImageQuad()
{
    std::vector<uint8_t> bytes;
    appendFloats(bytes, { -1, -1, 0, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1 });
    return bytes;
}

} // namespace TavTest
