/*
 * Reduces the inputs of a pipeline (vertex format, shader program, render states, sample count,
 * extra value) to the 64-bit number that PipelineKey compares. Numeric fields are laid out in a
 * small byte buffer, hashed to 32 bits and folded into a running 64-bit seed with hashCombine;
 * strings go in through hashString. hashPipelineKey sits at the top and calls hashShaderProgram
 * and hashRenderStateSet, while shader words arrive through the program's stored code hash.
 * Folding depends on order, so moving, adding or dropping a field changes the keys.
 */
#include <Brisel/gui/render/algorithm/pipeline_hash.h>

#include <Brisel/gui/render/algorithm/render_states.h>
#include <Brisel/gui/shader_program.h>

#include <array>
#include <bit>

namespace Brisel::Render {

namespace {

// A record written out value by value; flags take one byte, or four where the record pads them.
template<size_t Capacity>
class Bytes
{
public:
    Bytes &u8(bool value)
    {
        m_bytes[m_size++] = value ? 1 : 0;
        return *this;
    }
    // A flag as a four-byte word: true becomes the bytes 1, 0, 0, 0.
    Bytes &padded(bool value)
    {
        return u32(value ? 1 : 0);
    }
    // Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
    Bytes &u32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[m_size++] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    Bytes &u64(uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            m_bytes[m_size++] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    // Hashes the bit pattern, not the numeric value, so 0.0f and -0.0f give different hashes
    // although they compare equal.
    Bytes &f32(float value)
    {
        return u32(std::bit_cast<uint32_t>(value));
    }

    // MurmurHash2A seeded with the length, as every hash of this file.
    uint32_t murmur() const
    {
        return murmurHash2A(m_bytes.data(), m_size, static_cast<uint32_t>(m_size));
    }

private:
    // Writes are not bounds-checked: Capacity must cover the sum of the appended sizes, so a field
    // added to a chain needs a larger Capacity at the call.
    std::array<uint8_t, Capacity> m_bytes{};
    // Bytes written so far; murmur() covers only these and uses the same number as its seed.
    size_t m_size = 0;
};

template<typename Enum>
uint32_t number(Enum value)
{
    return static_cast<uint32_t>(value);
}

// Seven words, hence 28 bytes. The result refers to the caller's temporary, which lives until the
// end of the full expression, so murmur() has to be called in that same expression.
Bytes<28> &stencil(Bytes<28> &&bytes, const VelGpu::StencilOperationOptions &s)
{
    return bytes.u32(s.failOp).u32(s.passOp).u32(s.depthFailOp).u32(number(s.compareOp)).u32(s.compareMask)
            .u32(s.writeMask).u32(s.reference);
}

// A stage without code has length 0 and hashes to 0, but combining that 0 still changes the seed,
// so the stage keeps its place in the sequence.
void hashCode(uint64_t &seed, const ShaderProgram::Code &code)
{
    const size_t length = code.size() * sizeof(uint32_t);
    // Words are stored in the host's order; SPIR-V consumers read them the same way.
    hashCombine(seed, murmurHash2A(code.data(), length, static_cast<uint32_t>(length)));
}

} // namespace

uint64_t hashRasterizerState(const PrimitiveRasterizerState &state)
{
    const VelGpu::DepthBiasOptions &bias = state.depthBias.get();
    uint64_t hash = 0;
    hashCombine(hash, Bytes<4>().u32(number(state.topology.get())).murmur());
    hashCombine(hash, Bytes<1>().u8(state.primitiveRestart.get()).murmur());
    hashCombine(hash, Bytes<4>().u32(state.cullMode.get().toInt()).murmur());
    hashCombine(hash, Bytes<4>().u32(number(state.frontFace.get())).murmur());
    hashCombine(hash, Bytes<4>().u32(number(state.polygonMode.get())).murmur());
    hashCombine(hash, Bytes<4>().u32(state.patchControlPoints.get()).murmur());
    // One padded flag and three floats make 16 bytes. The bias factors count even while the bias
    // is disabled, so states differing only there get different keys.
    hashCombine(hash, Bytes<16>()
                              .padded(bias.enabled)
                              .f32(bias.biasConstantFactor)
                              .f32(bias.biasClamp)
                              .f32(bias.biasSlopeFactor)
                              .murmur());
    hashCombine(hash, Bytes<4>().f32(state.lineWidth.get()).murmur());
    return hash;
}

uint64_t hashDepthStencilState(const DepthStencilState &state)
{
    uint64_t hash = 0;
    hashCombine(hash, Bytes<4>().u32(number(state.format.get())).murmur());
    hashCombine(hash, Bytes<1>().u8(state.depthTestEnabled.get()).murmur());
    hashCombine(hash, Bytes<1>().u8(state.depthWritesEnabled.get()).murmur());
    hashCombine(hash, Bytes<4>().u32(number(state.depthCompareOperation.get())).murmur());
    hashCombine(hash, Bytes<1>().u8(state.stencilTestEnabled.get()).murmur());
    hashCombine(hash, stencil(Bytes<28>(), state.stencilFront.get()).murmur());
    hashCombine(hash, stencil(Bytes<28>(), state.stencilBack.get()).murmur());
    hashCombine(hash, Bytes<1>().u8(state.resolveDepthStencil.get()).murmur());
    return hash;
}

uint64_t hashRenderStateSet(const RenderStateSet &states)
{
    const uint64_t rasterizer = hashRasterizerState(states.primitiveRasterizerState());
    const uint64_t depthStencil = hashDepthStencilState(states.depthStencilState());
    // Multisample and colour blend start from 0 and are hashed apart like the other two states, so
    // the final hash combines exactly four values.
    uint64_t multisample = 0;
    hashCombine(multisample, Bytes<4>().u32(number(states.multisampleState().samples.get())).murmur());
    uint64_t colorBlend = 0;
    // Targets enter in attachment order, so swapping two different ones changes the hash. With no
    // targets colorBlend stays 0 and is still combined below.
    for (const VelGpu::RenderTargetOptions &target : states.colorBlendState().renderTargets.get()) {
        const VelGpu::BlendOptions &blend = target.blending;
        // Nine words of 4 bytes give the 36. Factors and operations are included even when
        // blending is off.
        hashCombine(colorBlend, Bytes<36>()
                                        .u32(number(target.format))
                                        .u32(target.writeMask)
                                        .padded(blend.blendingEnabled)
                                        .u32(blend.color.operation)
                                        .u32(blend.color.srcFactor)
                                        .u32(blend.color.dstFactor)
                                        .u32(blend.alpha.operation)
                                        .u32(blend.alpha.srcFactor)
                                        .u32(blend.alpha.dstFactor)
                                        .murmur());
    }
    uint64_t hash = 0;
    hashCombine(hash, rasterizer);
    hashCombine(hash, depthStencil);
    hashCombine(hash, multisample);
    hashCombine(hash, colorBlend);
    return hash;
}

uint64_t hashShaderCode(const ShaderProgram &program)
{
    uint64_t hash = 0;
    // These six stages need no count or tag: each is combined once in this fixed order, so the
    // same words used as vertex or as fragment code land at different steps.
    for (const ShaderProgram::Code *code :
         { &program.vertexShaderCode(), &program.fragmentShaderCode(), &program.geometryShaderCode(),
           &program.tessellationControlShaderCode(), &program.tessellationEvaluationShaderCode(),
           &program.computeShaderCode() })
        hashCode(hash, *code);
    for (const ShaderProgram::CodeList *codes :
         { &program.rayGenShaderCodes(), &program.anyHitShaderCodes(), &program.closestHitShaderCodes(),
           &program.missShaderCodes(), &program.intersectionShaderCodes() }) {
        // The count first, so that moving a module from one list to the next changes the hash.
        hashCombine(hash, codes->size());
        for (const ShaderProgram::Code &code : *codes)
            hashCode(hash, code);
    }
    return hash;
}

uint64_t hashShaderProgram(const ShaderProgram &program)
{
    uint64_t hash = 0;
    for (const VelBindings::Property<std::string> *path :
         { &program.vertexShader, &program.fragmentShader, &program.geometryShader, &program.tessellationControlShader,
           &program.tessellationEvaluationShader, &program.computeShader })
        hashCombine(hash, hashString(path->get()));
    for (const ResourceSet &set : program.resourceSets()) {
        // The set number goes in ahead of its bindings, so binding 0 of set 0 and binding 0 of set
        // 1 hash differently.
        hashCombine(hash, Bytes<4>().u32(set.set).murmur());
        for (const ResourceBinding &binding : set.bindings) {
            hashCombine(hash, Bytes<20>()
                                      .u32(binding.binding)
                                      .u32(binding.count)
                                      .u32(binding.type)
                                      .u32(binding.stages)
                                      .u32(binding.block.size)
                                      .murmur());
            // The type name has variable length and is therefore hashed by itself instead of going
            // into the fixed buffer.
            hashCombine(hash, hashString(binding.block.typeName));
        }
    }
    for (const VelGpu::PushConstantRange &range : program.pushConstantRanges())
        hashCombine(hash, Bytes<12>().u32(range.offset).u32(range.size).u32(range.shaderStages).murmur());
    // Reads the stored hash instead of walking the shader words again, which keeps building a key
    // cheap.
    hashCombine(hash, program.codeHash());
    return hash;
}

uint64_t hashPipelineKey(const VelGpu::VertexOptions *vertexFormat, const ShaderProgram *program,
                         const RenderStateSet *states, uint32_t samples, uint64_t extra)
{
    uint64_t hash = 0;
    // A null format adds nothing, whereas a format without attributes and buffers still combines a
    // 0, so the two give different keys.
    if (vertexFormat) {
        uint64_t vertex = 0;
        // Three words and a zero word fill 16 bytes, then the 64-bit offset follows: 24 in total.
        for (const VelGpu::VertexAttribute &attribute : vertexFormat->attributes)
            hashCombine(vertex, Bytes<24>()
                                        .u32(attribute.location)
                                        .u32(attribute.binding)
                                        .u32(number(attribute.format))
                                        .u32(0)
                                        .u64(attribute.offset)
                                        .murmur());
        for (const VelGpu::VertexBufferLayout &layout : vertexFormat->buffers)
            hashCombine(vertex, Bytes<12>().u32(layout.binding).u32(layout.stride).u32(layout.inputRate).murmur());
        hashCombine(hash, vertex);
    }
    if (program)
        hashCombine(hash, hashShaderProgram(*program));
    if (states)
        hashCombine(hash, hashRenderStateSet(*states));
    // Samples and extra are combined last and unconditionally, so a key with all three pointers
    // null still depends on both.
    hashCombine(hash, Bytes<4>().u32(samples).murmur());
    hashCombine(hash, Bytes<8>().u64(extra).murmur());
    return hash;
}

} // namespace Brisel::Render
