#pragma once

#include <VelGpu/handle.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace VelGpu {
struct VertexOptions;
}

namespace Brisel {
class ShaderProgram;
class RenderStateSet;
struct PrimitiveRasterizerState;
struct DepthStencilState;
} // namespace Brisel

// The hashes behind pipeline keys. They run over bytes written out field by field in little-endian
// order (never over struct memory, whose padding is undefined) with the project's own FNV-1a and
// MurmurHash2A, so a key depends on nothing but the values and is the same with every standard
// library. Every hash starts from 0 and combines its parts in a fixed order.
namespace Brisel::Render {

// MurmurHash2A, 32-bit. The callers below pass the length as the seed.
inline uint32_t murmurHash2A(const void *data, size_t length, uint32_t seed)
{
    constexpr uint32_t m = 0x5bd1e995u;
    const auto mix = [](uint32_t &h, uint32_t k) {
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
    };
    const auto *bytes = static_cast<const uint8_t *>(data);
    uint32_t h = seed;
    size_t remaining = length;
    for (; remaining >= 4; remaining -= 4, bytes += 4)
        mix(h, uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    uint32_t tail = 0;
    switch (remaining) {
    case 3:
        tail ^= uint32_t(bytes[2]) << 16;
        [[fallthrough]];
    case 2:
        tail ^= uint32_t(bytes[1]) << 8;
        [[fallthrough]];
    case 1:
        tail ^= bytes[0];
        break;
    default:
        break;
    }
    mix(h, tail);
    mix(h, static_cast<uint32_t>(length));
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// seed ^= FNV-1a(8 little-endian bytes of value) + 0x9e3779b9 + (seed << 6) + (seed >> 2).
inline void hashCombine(uint64_t &seed, uint64_t value)
{
    seed = VelGpu::hashCombine(seed, VelGpu::hashValue(value));
}

// 64-bit FNV-1a over the characters, without a terminator.
inline uint64_t hashString(std::string_view text)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

uint64_t hashRasterizerState(const PrimitiveRasterizerState &state);
uint64_t hashDepthStencilState(const DepthStencilState &state);
// All four states, whatever the set's presence flags say.
uint64_t hashRenderStateSet(const RenderStateSet &states);
// The words of every stage of a program, one MurmurHash2A per stage (ray-tracing lists entry by
// entry). The program computes it once whenever it loads its code.
uint64_t hashShaderCode(const ShaderProgram &program);
// Stage paths, reflected resource sets, push-constant ranges and the program's code hash: two
// programs fed from memory with different words never hash alike. A resource binding enters with
// its number, count, descriptor type, stages and its block's size and type name.
uint64_t hashShaderProgram(const ShaderProgram &program);
// Missing inputs are left out. samples is the effective sample count of the pipeline (the set's
// when it has a multisample state, else the algorithm's), so a later change of the algorithm's
// count never finds a pipeline made for another; extra carries the view count.
uint64_t hashPipelineKey(const VelGpu::VertexOptions *vertexFormat, const ShaderProgram *program,
                         const RenderStateSet *states, uint32_t samples, uint64_t extra);

// Names a pipeline by the hash of its inputs. Inputs that hash alike share one pipeline: no deeper
// comparison is made.
struct PipelineKey {
    PipelineKey(const VelGpu::VertexOptions *vertexFormat, const ShaderProgram *program, const RenderStateSet *states,
                uint32_t samples, uint64_t extra)
        : hash(hashPipelineKey(vertexFormat, program, states, samples, extra))
    {
    }

    uint64_t hash = 0;

    friend bool operator==(const PipelineKey &, const PipelineKey &) = default;
};

} // namespace Brisel::Render
