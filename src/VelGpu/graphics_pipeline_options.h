/*
 * Plain option structs that together describe one graphics pipeline, gathered at the end in a
 * single aggregate that a caller fills in. Vulkan settings travel as raw uint32_t values or as
 * enums with equal values, so no Vulkan header is needed here. The defaults describe filled,
 * unculled triangles with one sample, no blending and no depth attachment, so a caller sets only
 * what differs. Vectors own their contents, while the label is only a view.
 */
#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/format.h>
#include <VelGpu/gpu_core.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace VelGpu {

// std::monostate marks a value that was never set; building a pipeline with it throws
// std::bad_variant_access.
using SpecializationConstantValue = std::variant<std::monostate, bool, int32_t, uint32_t, float, double>;

// The alternative held decides the constant's type: assigning 1 stores an int32_t, 1u a uint32_t,
// 1.0f a float and 1.0 a double. It has to match the type the shader declares for constantId.
struct SpecializationConstant {
    uint32_t constantId = 0;
    SpecializationConstantValue value;
};

struct ShaderStage {
    Handle<ShaderModule_t> shaderModule;
    // One stage bit per entry; the default 0 names no stage, so it has to be set.
    uint32_t stage = 0; // VkShaderStageFlagBits
    std::string entryPoint = "main";
    std::vector<SpecializationConstant> specializationConstants;
};

struct VertexBufferLayout {
    uint32_t binding = 0;
    uint32_t stride = 0;
    uint32_t inputRate = 0; // VkVertexInputRate
};

// Vulkan pairs an attribute with its buffer by equal binding numbers, not by position in the
// vectors. Three floats followed by two in one buffer give offsets 0 and 12 and a stride of 20.
struct VertexAttribute {
    uint32_t location = 0;
    uint32_t binding = 0;
    Format format = Format::UNDEFINED;
    uint64_t offset = 0; // its low 32 bits reach Vulkan
};

struct VertexOptions {
    std::vector<VertexBufferLayout> buffers;
    std::vector<VertexAttribute> attributes;
};

// The defaults add source times one to destination times zero, which leaves the source value
// unchanged.
struct BlendComponent {
    uint32_t operation = 0; // VkBlendOp
    uint32_t srcFactor = 1; // VkBlendFactor: one
    uint32_t dstFactor = 0; // zero
};

struct BlendOptions {
    bool blendingEnabled = false;
    BlendComponent color;
    BlendComponent alpha;
};

struct RenderTargetOptions {
    Format format = Format::UNDEFINED;
    uint32_t writeMask = 0xF; // VkColorComponentFlags: r, g, b, a
    BlendOptions blending;
};

// Vulkan's VkCompareOp values.
enum class CompareOperation : uint32_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessOrEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterOrEqual = 6,
    Always = 7,
    MaxEnum = 0x7FFFFFFF,
};

// With these defaults a stencil test passes everywhere and changes nothing: each operation is
// "keep" and writeMask 0 protects all bits. A compareMask of 0 also reduces both sides of a
// comparison to 0, so real tests need both masks set.
struct StencilOperationOptions {
    uint32_t failOp = 0; // VkStencilOp
    uint32_t passOp = 0;
    uint32_t depthFailOp = 0;
    CompareOperation compareOp = CompareOperation::Always;
    uint32_t compareMask = 0;
    uint32_t writeMask = 0;
    uint32_t reference = 0;
};

struct DepthStencilOptions {
    Format format = Format::UNDEFINED; // undefined: no depth attachment
    bool depthTestEnabled = false;
    bool depthWritesEnabled = false;
    CompareOperation depthCompareOperation = CompareOperation::Less;
    bool stencilTestEnabled = false;
    StencilOperationOptions stencilFront;
    StencilOperationOptions stencilBack;
    bool resolveDepthStencil = false;
    bool depthClampEnabled = false;
};

// Vulkan's VkPrimitiveTopology values.
enum class PrimitiveTopology : uint32_t {
    PointList = 0,
    LineList = 1,
    LineStrip = 2,
    TriangleList = 3,
    TriangleStrip = 4,
    TriangleFan = 5,
    // Vulkan's values 6 to 9, the adjacency topologies, have no name here.
    PatchList = 10,
};

// Vulkan's VkCullModeFlagBits values.
enum class CullModeFlagBits : uint32_t {
    None = 0,
    Front = 1,
    Back = 2,
    FrontAndBack = 3,
};

// Vulkan's VkFrontFace values.
enum class FrontFace : uint32_t {
    CounterClockwise = 0,
    Clockwise = 1,
};

// Vulkan's VkPolygonMode values.
enum class PolygonMode : uint32_t {
    Fill = 0,
    Line = 1,
    Point = 2,
};

struct DepthBiasOptions {
    bool enabled = false;
    float biasConstantFactor = 0.0f;
    // In Vulkan a clamp of 0 leaves the bias unlimited.
    float biasClamp = 0.0f;
    float biasSlopeFactor = 0.0f;
};

struct PrimitiveOptions {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    bool primitiveRestart = false;
    Flags<CullModeFlagBits> cullMode = CullModeFlagBits::None;
    FrontFace frontFace = FrontFace::CounterClockwise;
    PolygonMode polygonMode = PolygonMode::Fill;
    // Matters only for PatchList, where Vulkan requires it to be above 0.
    uint32_t patchControlPoints = 0;
    DepthBiasOptions depthBias;
    float lineWidth = 1.0f;
    bool rasterizerDiscardEnabled = false;
};

struct MultisampleOptions {
    uint32_t samples = 1; // VkSampleCountFlagBits
    // Each word covers 32 samples, bit 0 of the first word being sample 0.
    std::vector<uint32_t> sampleMasks;
    bool alphaToCoverageEnabled = false;
};

struct GraphicsPipelineOptions {
    // Not copied: the text must stay alive as long as these options are read.
    std::string_view label;
    std::vector<ShaderStage> shaderStages;
    Handle<PipelineLayout_t> layout;
    VertexOptions vertex;
    std::vector<RenderTargetOptions> renderTargets;
    DepthStencilOptions depthStencil;
    PrimitiveOptions primitive;
    MultisampleOptions multisample;
    uint32_t viewCount = 1;
    std::vector<uint32_t> dynamicState; // VkDynamicState, besides viewport and scissor
    Handle<RenderPass_t> renderPass; // null: the pipeline makes a compatible render pass of its own
    uint32_t subpassIndex = 0;
};

} // namespace VelGpu
