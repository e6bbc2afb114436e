#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Brisel::Render {

// Outcome of reading a SPIR-V module. The numbers follow the result codes shader tools commonly
// print for SPIR-V reflection, so a logged code means the same thing wherever it is looked up.
enum class ShaderReflectionResult : int32_t {
    Success = 0,
    NotReady = 1,
    ParseFailed = 2,
    InternalError = 6,
    InvalidCodeSize = 9,
    InvalidMagicNumber = 10,
};

// The SPIR-V magic number in the module's first word, in host byte order.
inline constexpr uint32_t spirvMagicNumber = 0x07230203u;
// The header is five words: magic, version, generator, id bound, schema.
inline constexpr size_t spirvHeaderWordCount = 5;

// Checks the header without parsing the module: InvalidCodeSize when the words cannot even hold
// a header, InvalidMagicNumber when the first word is not the SPIR-V magic, Success otherwise.
ShaderReflectionResult checkSpirvHeader(std::span<const uint32_t> words);

// A uniform, storage or push-constant block, or one member of it, to any depth.
struct ReflectedBlockVariable {
    std::string name;     // the variable's or member's own name; empty when it has none
    std::string typeName; // the name of its type (the block type for a block); empty for unnamed types
    uint32_t offset = 0;  // bytes from the start of the enclosing block; 0 for the block itself
    uint32_t size = 0;    // bytes, without trailing padding
    std::vector<ReflectedBlockVariable> members;
};

struct ReflectedDescriptorBinding {
    uint32_t binding = 0;
    uint32_t descriptorType = 0;           // Vulkan descriptor type numbering
    std::vector<uint32_t> arrayDimensions; // outermost first; empty when not an array; 0 = runtime sized
    ReflectedBlockVariable block;          // empty for resources that are not blocks
};

struct ReflectedDescriptorSet {
    uint32_t set = 0;
    std::vector<ReflectedDescriptorBinding> bindings; // in the order the module declares them
};

struct ReflectedInputVariable {
    uint32_t location = 0xFFFFFFFFu; // 0xFFFFFFFF when the variable carries no location
    uint32_t format = 0;             // Vulkan format numbering; 0 when it has no vertex format
    std::string name;
    std::string semantic; // the HLSL user semantic, empty when the module carries none
};

// What one shader stage declares, read once from its SPIR-V words. Built-in inputs are left out.
// Holds plain data only: the reflection library is released before the constructor returns.
class ShaderReflectionModule
{
public:
    explicit ShaderReflectionModule(std::span<const uint32_t> words);

    ShaderReflectionResult result() const { return m_result; }
    // Vulkan shader-stage bit of the module's first entry point; 0 when unknown.
    uint32_t shaderStage() const { return m_shaderStage; }

    // Each enumeration points its output at what the module declares and returns the module's
    // result; the output stays empty when the module could not be read. Sets come in ascending set
    // number with their bindings in ascending binding number; push-constant blocks and inputs in
    // the module's order. A push-constant block's offset is where its first member starts and its
    // size runs from there to the end of its last member, in whole words.
    ShaderReflectionResult enumerateDescriptorSets(std::span<const ReflectedDescriptorSet> &sets) const;
    ShaderReflectionResult enumeratePushConstantBlocks(std::span<const ReflectedBlockVariable> &blocks) const;
    ShaderReflectionResult enumerateInputVariables(std::span<const ReflectedInputVariable> &inputs) const;

private:
    ShaderReflectionResult m_result = ShaderReflectionResult::NotReady;
    uint32_t m_shaderStage = 0;
    std::vector<ReflectedDescriptorSet> m_descriptorSets;
    std::vector<ReflectedBlockVariable> m_pushConstantBlocks;
    std::vector<ReflectedInputVariable> m_inputVariables;

    friend struct ShaderReflectionModuleBuilder;
};

} // namespace Brisel::Render
