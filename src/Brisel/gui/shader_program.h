#pragma once

#include <Brisel/gui/shader_interface.h>
#include <VelBindings/property.h>
#include <VelFoundation/object.h>
#include <VelGpu/graphics_pipeline_options.h>
#include <VelGpu/pipeline_layout_options.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace spdlog {
class logger;
}

namespace Brisel {

// The SPIR-V code of one pipeline, stage by stage, and the interface read from that code: vertex
// inputs, descriptor sets merged over all stages, push-constant ranges. Every write of a stage
// property reloads and reflects at once, then announces changed. Where the words come from is up to
// the subclasses.
class ShaderProgram : public VelFoundation::Object
{
public:
    struct RayTracingGenShaderGroup {
        std::string rayGenShader;
        friend bool operator==(const RayTracingGenShaderGroup &, const RayTracingGenShaderGroup &) = default;
    };
    struct RayTracingMissShaderGroup {
        std::string missShader;
        friend bool operator==(const RayTracingMissShaderGroup &, const RayTracingMissShaderGroup &) = default;
    };
    struct RayTracingHitIntersectionGroup {
        std::string closestHitShader;
        std::optional<std::string> anyHitShader;
        std::optional<std::string> intersectionShader;
        friend bool operator==(const RayTracingHitIntersectionGroup &, const RayTracingHitIntersectionGroup &) = default;
    };
    using RayTracingShaderGroup = std::variant<RayTracingGenShaderGroup, RayTracingMissShaderGroup, RayTracingHitIntersectionGroup>;

    // Indices into the concatenation of all ray-tracing modules: ray generation, any hit, closest
    // hit, miss, intersection, each in first-use order.
    struct RayTracingShaderGroupIndices {
        uint32_t type = 0; // 0 general, 1 triangles hit group, 2 procedural hit group
        std::optional<uint32_t> generalShader;
        std::optional<uint32_t> closestHitShader;
        std::optional<uint32_t> anyHitShader;
        std::optional<uint32_t> intersectionShader;
        friend bool operator==(const RayTracingShaderGroupIndices &, const RayTracingShaderGroupIndices &) = default;
    };

    using Code = std::vector<uint32_t>;
    using CodeList = std::vector<Code>;

    ~ShaderProgram() override;

    // Fills the stage code; true when reflection may proceed.
    virtual bool loadShader() = 0;

    // Reloads the code and reflects it again, synchronously.
    void updateShaderInfo();
    // Builds shaderGroupIndices and the five ray-tracing path lists from rayTracingShaderGroups.
    void rebuildRayTracingShaderLists();

    // True when every vertex input (but gl_VertexIndex) finds an attribute of the same location and
    // format; extra attributes of the format are allowed. A null format suits a program without inputs.
    bool isCompatibleWithVertexFormat(const VelGpu::VertexOptions *format) const;
    // Logs the vertex inputs.
    void dump() const;

    const Code &vertexShaderCode() const { return m_vertexShaderCode; }
    const Code &tessellationControlShaderCode() const { return m_tessellationControlShaderCode; }
    const Code &tessellationEvaluationShaderCode() const { return m_tessellationEvaluationShaderCode; }
    const Code &geometryShaderCode() const { return m_geometryShaderCode; }
    const Code &fragmentShaderCode() const { return m_fragmentShaderCode; }
    const Code &computeShaderCode() const { return m_computeShaderCode; }
    const CodeList &rayGenShaderCodes() const { return m_rayGenShaderCodes; }
    const CodeList &anyHitShaderCodes() const { return m_anyHitShaderCodes; }
    const CodeList &closestHitShaderCodes() const { return m_closestHitShaderCodes; }
    const CodeList &missShaderCodes() const { return m_missShaderCodes; }
    const CodeList &intersectionShaderCodes() const { return m_intersectionShaderCodes; }

    // Sorted by set number.
    const std::vector<ResourceSet> &resourceSets() const { return m_resourceSets; }
    const std::vector<VelGpu::PushConstantRange> &pushConstantRanges() const { return m_pushConstantRanges; }
    const std::vector<ShaderAttribute> &attributes() const { return m_attributes; }
    const std::vector<RayTracingShaderGroupIndices> &shaderGroupIndices() const { return m_shaderGroupIndices; }
    // Hash of the words of every stage as loaded, so that pipeline keys tell apart programs fed
    // from memory, whose paths are empty, without hashing their code on every lookup.
    uint64_t codeHash() const { return m_codeHash; }

    VelBindings::Property<std::string> vertexShader;
    VelBindings::Property<std::string> tessellationControlShader;
    VelBindings::Property<std::string> tessellationEvaluationShader;
    VelBindings::Property<std::string> geometryShader;
    VelBindings::Property<std::string> fragmentShader;
    VelBindings::Property<std::string> computeShader;
    VelBindings::Property<std::vector<RayTracingShaderGroup>> rayTracingShaderGroups;
    // Written from the groups; writing them directly reloads nothing.
    VelBindings::Property<std::vector<std::string>> rayGenShaders;
    VelBindings::Property<std::vector<std::string>> anyHitShaders;
    VelBindings::Property<std::vector<std::string>> closestHitShaders;
    VelBindings::Property<std::vector<std::string>> missShaders;
    VelBindings::Property<std::vector<std::string>> intersectionShaders;

    // May adjust each reflected binding (and its set number is given) before it is stored.
    std::function<void(ResourceBinding &, uint32_t)> bindingCallback;

    VelBindings::Signal<ShaderProgram *> changed;
    VelBindings::Signal<ShaderProgram *> aboutToBeDestroyed;

    std::shared_ptr<spdlog::logger> logger;

protected:
    ShaderProgram();

    // Reloads and reflects, then announces the change.
    void reload();

    Code m_vertexShaderCode;
    Code m_tessellationControlShaderCode;
    Code m_tessellationEvaluationShaderCode;
    Code m_geometryShaderCode;
    Code m_fragmentShaderCode;
    Code m_computeShaderCode;
    CodeList m_rayGenShaderCodes;
    CodeList m_anyHitShaderCodes;
    CodeList m_closestHitShaderCodes;
    CodeList m_missShaderCodes;
    CodeList m_intersectionShaderCodes;

private:
    void clearCode();
    void refuseInvalidCode();
    void loadAndReflect();

    std::vector<ResourceSet> m_resourceSets;
    std::vector<VelGpu::PushConstantRange> m_pushConstantRanges;
    std::vector<ShaderAttribute> m_attributes;
    std::vector<RayTracingShaderGroupIndices> m_shaderGroupIndices;
    uint64_t m_codeHash = 0;
};

// Reads each stage from the .spv file its path property names (relative paths from the working
// directory).
class SpirVShaderProgram : public ShaderProgram
{
public:
    SpirVShaderProgram();

    bool loadShader() override;
};

// Takes each stage's words from properties that hold them in memory; the path properties are ignored.
class SpirVSourceShaderProgram : public ShaderProgram
{
public:
    SpirVSourceShaderProgram();

    bool loadShader() override;

    VelBindings::Property<Code> vertexShaderSource;
    VelBindings::Property<Code> tessellationControlShaderSource;
    VelBindings::Property<Code> tessellationEvaluationShaderSource;
    VelBindings::Property<Code> geometryShaderSource;
    VelBindings::Property<Code> fragmentShaderSource;
    VelBindings::Property<Code> computeShaderSource;
    VelBindings::Property<CodeList> rayGenShaderSources;
    VelBindings::Property<CodeList> missShaderSources;
    VelBindings::Property<CodeList> closestHitShaderSources;
    VelBindings::Property<CodeList> anyHitShaderSources;
    VelBindings::Property<CodeList> intersectionShaderSources;
};

} // namespace Brisel
