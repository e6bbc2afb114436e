/*
 * Turns the stage properties of a program into SPIR-V words and the interface reflected from them.
 * A property change reaches reload, which has the subclass's loadShader fill the stage members,
 * drops words that fail the header check or the reflection, gathers the survivors' sets, push
 * constants and vertex inputs, and refreshes the code hash before changed is emitted. Ray-tracing
 * groups take one step more: they are first flattened into per-stage path lists and global
 * indices. Everything runs synchronously inside the property write, so listeners of changed see a
 * finished state.
 */
#include "shader_program.h"

#include <Brisel/gui/render/algorithm/pipeline_hash.h>
#include <Brisel/gui/render/shader_introspection.h>
#include <Brisel/gui/render/spirv_reflection.h>
#include <VelUtils/file.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ios>

namespace Brisel {

namespace {

// Same numbers as Vulkan's ray-tracing shader stage bits. In rebuildRayTracingShaderLists they
// only tag a general shader as ray generation or miss, to choose the base added to its index.
constexpr uint32_t rayGenStage = 0x100;
constexpr uint32_t anyHitStage = 0x200;
constexpr uint32_t closestHitStage = 0x400;
constexpr uint32_t missStage = 0x800;
constexpr uint32_t intersectionStage = 0x1000;

// The file's bytes as 32-bit words in file order; bytes that do not fill a last word are dropped.
// Empty when the file does not open.
std::vector<uint32_t> readWords(const std::string &path, const std::shared_ptr<spdlog::logger> &logger)
{
    VelUtils::File file(path);
    if (!file.open(std::ios::in | std::ios::binary)) {
        VEL_LOG_WARN(logger, "Failed to open shader file {}", path);
        return {};
    }
    const VelUtils::ByteBuffer bytes = file.readAll();
    // The integer division drops the tail: 10 bytes give 2 words and the last 2 bytes are ignored.
    std::vector<uint32_t> words(bytes.size() / sizeof(uint32_t));
    // Copying avoids reading the byte buffer through a uint32_t pointer, and the check keeps a
    // possibly null data() of an empty vector away from memcpy.
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * sizeof(uint32_t));
    return words;
}

// Position of path in a list of distinct paths, appending it when new.
uint32_t positionIn(std::vector<std::string> &paths, const std::string &path)
{
    // Linear search, so the list stays in first-use order and groups naming the same path share
    // one module.
    const auto found = std::find(paths.begin(), paths.end(), path);
    if (found != paths.end())
        return static_cast<uint32_t>(found - paths.begin());
    paths.push_back(path);
    return static_cast<uint32_t>(paths.size() - 1);
}

} // namespace

// Only connects the handlers. Nothing is loaded here, because loadShader is still pure virtual
// while the base is being constructed; the first load comes with the first property change or an
// explicit updateShaderInfo.
ShaderProgram::ShaderProgram()
    : logger(VelUtils::Logger::logger("shader program", spdlog::level::warn))
{
    for (VelBindings::Property<std::string> *path : { &vertexShader, &tessellationControlShader, &tessellationEvaluationShader,
                                                      &geometryShader, &fragmentShader, &computeShader })
        path->valueChanged.connect([this] { reload(); });
    // The path lists must be rebuilt before reload, since a subclass's loadShader may read them
    // and would otherwise load the modules of the previous groups.
    rayTracingShaderGroups.valueChanged.connect([this] {
        rebuildRayTracingShaderLists();
        reload();
    });
}

ShaderProgram::~ShaderProgram()
{
    // By now the subclass part is gone while the members of this class still exist. Listeners may
    // read the code and interface, but must not call updateShaderInfo, which would end in the pure
    // virtual loadShader.
    aboutToBeDestroyed.emit(this);
}

void ShaderProgram::reload()
{
    // Emitting after the update lets listeners read the new code, interface and hash together.
    // Calling updateShaderInfo directly does the same work without telling anyone.
    updateShaderInfo();
    changed.emit(this);
}

// Empties single stages and whole lists alike. The lists must be emptied before a load because
// SpirVShaderProgram appends to them: without this, a reload of two miss shaders would leave four.
void ShaderProgram::clearCode()
{
    for (Code *code : { &m_vertexShaderCode, &m_tessellationControlShaderCode, &m_tessellationEvaluationShaderCode,
                        &m_geometryShaderCode, &m_fragmentShaderCode, &m_computeShaderCode })
        code->clear();
    for (CodeList *codes : { &m_rayGenShaderCodes, &m_anyHitShaderCodes, &m_closestHitShaderCodes, &m_missShaderCodes,
                             &m_intersectionShaderCodes })
        codes->clear();
}

void ShaderProgram::refuseInvalidCode()
{
    // Bytes that are not SPIR-V must reach neither the reflection nor the driver: the stage is
    // dropped here, with the message a failed introspection gives.
    const auto refuse = [this](Code &code) {
        // An empty stage is simply unused, so it is passed over without a warning.
        if (code.empty())
            return;
        const Render::ShaderReflectionResult result = Render::checkSpirvHeader(code);
        if (result == Render::ShaderReflectionResult::Success)
            return;
        VEL_LOG_WARN(logger, "Shader Module Introspection Failed: {}", Render::formatReflectionResult(result));
        code.clear();
    };
    for (Code *code : { &m_vertexShaderCode, &m_tessellationControlShaderCode, &m_tessellationEvaluationShaderCode,
                        &m_geometryShaderCode, &m_fragmentShaderCode, &m_computeShaderCode })
        refuse(*code);
    // A refused list entry is emptied in place rather than erased, so the entries behind it keep
    // their positions.
    for (CodeList *codes : { &m_rayGenShaderCodes, &m_anyHitShaderCodes, &m_closestHitShaderCodes, &m_missShaderCodes,
                             &m_intersectionShaderCodes })
        for (Code &code : *codes)
            refuse(code);
}

void ShaderProgram::updateShaderInfo()
{
    loadAndReflect();
    // Hashed last, so that the hash sees the stages that were refused as empty. It is also
    // refreshed when loadShader returns false, and so does not keep describing the previous code.
    m_codeHash = Render::hashShaderCode(*this);
}

void ShaderProgram::loadAndReflect()
{
    // The old interface goes first: if loadShader returns false, the program is left without sets,
    // ranges or inputs instead of with those of the former code.
    m_resourceSets.clear();
    m_pushConstantRanges.clear();
    m_attributes.clear();
    clearCode();

    if (!loadShader())
        return;
    refuseInvalidCode();

    // One output is shared by all the introspect calls below, so bindings and push constants of
    // the stages gather in it before they are merged.
    Render::IntrospectionOutput output;
    // Code the reflection cannot read is no more fit for the driver than code that is not SPIR-V:
    // the stage is dropped. A dropped entry of a ray-tracing list stays, empty, so that the list's
    // positions still match the shader groups.
    const auto introspect = [&](Code &code, std::vector<ShaderAttribute> *inputs = nullptr) {
        if (!Render::introspectShaderModule(code, output, logger, bindingCallback, inputs))
            code.clear();
    };
    // Compute words that passed the header check take the reflection for themselves: the other
    // stages may be loaded, but their bindings and inputs are not read. If the check emptied the
    // compute stage, the other branch runs instead.
    if (!m_computeShaderCode.empty()) {
        introspect(m_computeShaderCode);
    } else {
        // Only the vertex stage hands over m_attributes, because its inputs come from vertex
        // buffers while those of later stages come from the stage before.
        if (!m_vertexShaderCode.empty())
            introspect(m_vertexShaderCode, &m_attributes);
        for (Code *code : { &m_fragmentShaderCode, &m_tessellationControlShaderCode, &m_tessellationEvaluationShaderCode,
                            &m_geometryShaderCode })
            if (!code->empty())
                introspect(*code);
        for (CodeList *codes : { &m_rayGenShaderCodes, &m_anyHitShaderCodes, &m_closestHitShaderCodes, &m_missShaderCodes,
                                 &m_intersectionShaderCodes })
            for (Code &code : *codes)
                introspect(code);
    }

    m_resourceSets = std::move(output.resourceSets);
    m_pushConstantRanges = std::move(output.pushConstantRanges);
    // Merging follows the last introspection, since a set may be declared by several stages. A
    // failed merge is only logged; the update goes on and changed is still emitted by reload.
    const auto [ok, messages] = Render::mergeResourceSets(m_resourceSets);
    if (!ok)
        for (const std::string &message : messages)
            VEL_LOG_CRITICAL(logger, "{}", message);
}

// Gives each distinct path a position in its stage's list, then shifts it by the sizes of the
// lists before it. With one ray-generation, one any-hit, one closest-hit and one miss path, the
// bases are 0, 1, 2 and 3, so the miss group gets general index 0 + 3 = 3 and the hit group gets
// closest hit 2 and any hit 1.
void ShaderProgram::rebuildRayTracingShaderLists()
{
    m_shaderGroupIndices.clear();
    std::vector<std::string> rayGen;
    std::vector<std::string> anyHit;
    std::vector<std::string> closestHit;
    std::vector<std::string> miss;
    std::vector<std::string> intersection;

    // Positions within each stage's list first; they become global once every list is complete.
    struct Pending {
        RayTracingShaderGroupIndices indices;
        uint32_t generalStage = 0;
    };
    std::vector<Pending> pending;
    for (const RayTracingShaderGroup &group : rayTracingShaderGroups.get()) {
        // The reference holds only for this round, as the next emplace_back may move the elements.
        Pending &entry = pending.emplace_back();
        if (const auto *gen = std::get_if<RayTracingGenShaderGroup>(&group)) {
            entry.indices.type = 0;
            entry.indices.generalShader = positionIn(rayGen, gen->rayGenShader);
            entry.generalStage = rayGenStage;
        } else if (const auto *missGroup = std::get_if<RayTracingMissShaderGroup>(&group)) {
            entry.indices.type = 0;
            entry.indices.generalShader = positionIn(miss, missGroup->missShader);
            entry.generalStage = missStage;
        } else {
            const auto &hit = std::get<RayTracingHitIntersectionGroup>(group);
            // The intersection shader alone decides the type; an any-hit shader has no say in it.
            // The numbers equal Vulkan's ray-tracing group types.
            entry.indices.type = hit.intersectionShader ? 2 : 1;
            entry.indices.closestHitShader = positionIn(closestHit, hit.closestHitShader);
            if (hit.anyHitShader)
                entry.indices.anyHitShader = positionIn(anyHit, *hit.anyHitShader);
            if (hit.intersectionShader)
                entry.indices.intersectionShader = positionIn(intersection, *hit.intersectionShader);
        }
    }

    // The order of these sums is the module order promised for RayTracingShaderGroupIndices. Code
    // that concatenates the stage lists must use the same order, or the groups would point at
    // wrong modules.
    const auto rayGenBase = 0u;
    const auto anyHitBase = rayGenBase + static_cast<uint32_t>(rayGen.size());
    const auto closestHitBase = anyHitBase + static_cast<uint32_t>(anyHit.size());
    const auto missBase = closestHitBase + static_cast<uint32_t>(closestHit.size());
    const auto intersectionBase = missBase + static_cast<uint32_t>(miss.size());
    for (Pending &entry : pending) {
        RayTracingShaderGroupIndices &indices = entry.indices;
        // Hit groups leave generalShader unset, so their generalStage of 0 is never looked at.
        if (indices.generalShader)
            *indices.generalShader += entry.generalStage == rayGenStage ? rayGenBase : missBase;
        if (indices.closestHitShader)
            *indices.closestHitShader += closestHitBase;
        if (indices.anyHitShader)
            *indices.anyHitShader += anyHitBase;
        if (indices.intersectionShader)
            *indices.intersectionShader += intersectionBase;
        m_shaderGroupIndices.push_back(indices);
    }

    // Moved out only now, because the bases above need the list sizes.
    rayGenShaders.set(std::move(rayGen));
    anyHitShaders.set(std::move(anyHit));
    closestHitShaders.set(std::move(closestHit));
    missShaders.set(std::move(miss));
    intersectionShaders.set(std::move(intersection));
}

bool ShaderProgram::isCompatibleWithVertexFormat(const VelGpu::VertexOptions *format) const
{
    if (!format)
        return m_attributes.empty();
    // The loop runs over the shader's inputs, which is why surplus attributes of the format go
    // unnoticed.
    for (const ShaderAttribute &attribute : m_attributes) {
        // Vulkan supplies this built-in itself, so no vertex buffer attribute can match it.
        if (attribute.name == "gl_VertexIndex")
            continue;
        const auto match = std::find_if(format->attributes.begin(), format->attributes.end(),
                                        [&](const VelGpu::VertexAttribute &a) { return a.location == attribute.location; });
        // A missing location fails silently, whereas a format mismatch below also logs both
        // formats.
        if (match == format->attributes.end())
            return false;
        if (match->format != attribute.format) {
            VEL_LOG_WARN(logger,
                         "Shader Attribute (name: {}, location: {}) expects format: {} but VertexFormat attribute at "
                         "matching location has format: {}",
                         attribute.name, attribute.location, static_cast<uint32_t>(attribute.format),
                         static_cast<uint32_t>(match->format));
            return false;
        }
    }
    return true;
}

void ShaderProgram::dump() const
{
    VEL_LOG_WARN(logger, "Attributes:");
    for (const ShaderAttribute &attribute : m_attributes)
        VEL_LOG_WARN(logger, "    Attribute (name: {}, location: {}, format: {})", attribute.name, attribute.location,
                     static_cast<uint32_t>(attribute.format));
}

SpirVShaderProgram::SpirVShaderProgram() = default;

bool SpirVShaderProgram::loadShader()
{
    // Pairs each path property with the member its words go to, so all stages share one loading
    // loop. A new single stage needs an entry here and in the tables of the constructor,
    // clearCode, refuseInvalidCode and loadAndReflect.
    const std::array<std::pair<const VelBindings::Property<std::string> *, Code *>, 6> stages{ {
            { &vertexShader, &m_vertexShaderCode },
            { &fragmentShader, &m_fragmentShaderCode },
            { &tessellationControlShader, &m_tessellationControlShaderCode },
            { &tessellationEvaluationShader, &m_tessellationEvaluationShaderCode },
            { &geometryShader, &m_geometryShaderCode },
            { &computeShader, &m_computeShaderCode },
    } };
    for (const auto &[path, code] : stages)
        if (!path->get().empty())
            *code = readWords(path->get(), logger);

    const std::array<std::pair<const VelBindings::Property<std::vector<std::string>> *, CodeList *>, 5> lists{ {
            { &rayGenShaders, &m_rayGenShaderCodes },
            { &anyHitShaders, &m_anyHitShaderCodes },
            { &closestHitShaders, &m_closestHitShaderCodes },
            { &missShaders, &m_missShaderCodes },
            { &intersectionShaders, &m_intersectionShaderCodes },
    } };
    for (const auto &[paths, codes] : lists)
        for (const std::string &path : paths->get())
            if (!path.empty())
                codes->push_back(readWords(path, logger));
    // Succeeds even when a file did not open: readWords has warned and returned no words, so that
    // stage counts as unused and the others are still reflected.
    return true;
}

SpirVSourceShaderProgram::SpirVSourceShaderProgram()
{
    // Each write reloads the whole program, so setting the vertex and then the fragment source
    // reflects twice, the first time without the new fragment words.
    for (VelBindings::Property<Code> *source : { &vertexShaderSource, &tessellationControlShaderSource,
                                                 &tessellationEvaluationShaderSource, &geometryShaderSource,
                                                 &fragmentShaderSource, &computeShaderSource })
        source->valueChanged.connect([this] { reload(); });
    for (VelBindings::Property<CodeList> *sources : { &rayGenShaderSources, &missShaderSources, &closestHitShaderSources,
                                                      &anyHitShaderSources, &intersectionShaderSources })
        sources->valueChanged.connect([this] { reload(); });
}

bool SpirVSourceShaderProgram::loadShader()
{
    // Assignment replaces the former words. The members are separate from the properties, so a
    // stage dropped by the checks leaves its source property as it was, and the next reload tries
    // it again.
    m_vertexShaderCode = vertexShaderSource.get();
    m_tessellationControlShaderCode = tessellationControlShaderSource.get();
    m_tessellationEvaluationShaderCode = tessellationEvaluationShaderSource.get();
    m_geometryShaderCode = geometryShaderSource.get();
    m_fragmentShaderCode = fragmentShaderSource.get();
    m_computeShaderCode = computeShaderSource.get();
    m_rayGenShaderCodes = rayGenShaderSources.get();
    m_anyHitShaderCodes = anyHitShaderSources.get();
    m_closestHitShaderCodes = closestHitShaderSources.get();
    m_missShaderCodes = missShaderSources.get();
    m_intersectionShaderCodes = intersectionShaderSources.get();
    return true;
}

} // namespace Brisel
