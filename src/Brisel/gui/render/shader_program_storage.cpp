/*
 * Builds and owns the GPU objects of each tracked shader program: a module for each piece of
 * shader code and a layout for each descriptor set number. add and update both end in rebuild,
 * which empties the program's record and fills it again from the program's current code and
 * resource sets. The record object itself is kept across rebuilds, so a pointer from resources()
 * stays valid until remove or releaseResources, while the modules and layouts inside it do not.
 */
#include <Brisel/gui/render/shader_program_storage.h>

#include <Brisel/gui/render/renderer.h>
#include <Brisel/gui/shader_program.h>

#include <VelGpu/bind_group_options.h>
#include <VelGpu/device.h>
#include <VelUtils/logger.h>
#include <VelUtils/logging.h>

#include <utility>

namespace Brisel {

void ShaderProgramStorage::ShaderProgramResources::createShaderModules(VelGpu::Device &device)
{
    const auto addModule = [&](uint32_t stage, const ShaderProgram::Code &code) {
        // Stages without code leave no gap, so a module has to be found by its stage bit and not
        // by its position.
        if (!code.empty())
            shaderModules.push_back({ stage, device.createShaderModule(code) });
    };
    addModule(0x1, program->vertexShaderCode());
    addModule(0x2, program->tessellationControlShaderCode());
    addModule(0x4, program->tessellationEvaluationShaderCode());
    addModule(0x8, program->geometryShaderCode());
    addModule(0x10, program->fragmentShaderCode());
    addModule(0x20, program->computeShaderCode());
    const std::pair<uint32_t, const ShaderProgram::CodeList *> rayTracingStages[] = {
        { 0x100, &program->rayGenShaderCodes() },     { 0x200, &program->anyHitShaderCodes() },
        { 0x400, &program->closestHitShaderCodes() }, { 0x800, &program->missShaderCodes() },
        { 0x1000, &program->intersectionShaderCodes() },
    };
    // Ray tracing stages hold lists of shaders, so the same stage bit can occur several times in
    // shaderModules, in the order of the program's list.
    for (const auto &[stage, codes] : rayTracingStages) {
        for (const ShaderProgram::Code &code : *codes)
            addModule(stage, code);
    }
}

void ShaderProgramStorage::ShaderProgramResources::createBindGroupLayouts(VelGpu::Device &device)
{
    pushConstantRanges = program->pushConstantRanges();
    releaseBindGroupLayouts();
    reportedErrors.clear();

    // Sorted by set number; sets whose bindings conflict stay side by side, and the first counts.
    const std::vector<ResourceSet> &sets = program->resourceSets();
    // The last set has the highest number because the list is sorted. Sets 0 and 2 give a count of
    // 3, and set 1 gets a layout without bindings, since a Vulkan pipeline layout finds its set
    // layouts by position.
    const uint32_t setCount = sets.empty() ? 0 : sets.back().set + 1;
    size_t cursor = 0;
    for (uint32_t number = 0; number < setCount; ++number) {
        // Skips what is left of lower numbers. With sets 0, 0, 2 the cursor stays on the first 0
        // for number 0, then passes both on the way to number 1 and stops at 2.
        while (cursor < sets.size() && sets[cursor].set < number)
            ++cursor;
        VelGpu::BindGroupLayoutOptions options;
        if (cursor < sets.size() && sets[cursor].set == number) {
            for (const ResourceBinding &binding : sets[cursor].bindings) {
                options.bindings.push_back({ .binding = binding.binding,
                                             .count = binding.count,
                                             .resourceType = static_cast<VelGpu::ResourceBindingType>(binding.type),
                                             .shaderStages = binding.stages,
                                             .flags = binding.flags,
                                             .immutableSamplers = {} });
            }
        }
        bindGroupLayouts.push_back(device.createBindGroupLayout(options));
        bindGroupLayoutHandles.push_back(bindGroupLayouts.back().handle());
    }
}

void ShaderProgramStorage::ShaderProgramResources::releaseBindGroupLayouts()
{
    bindGroupLayoutHandles.clear();
    bindGroupLayouts.clear();
}

void ShaderProgramStorage::ShaderProgramResources::releaseShaderModules()
{
    shaderModules.clear();
}

ShaderProgramStorage::ShaderProgramStorage(Renderer *renderer)
    : m_logger(VelUtils::Logger::logger("shader program", spdlog::level::debug))
    , m_renderer(renderer)
{
}

ShaderProgramStorage::~ShaderProgramStorage() = default;

void ShaderProgramStorage::add(ShaderProgram *program)
{
    // Inserts an empty pointer for an unknown program. The record lives on the heap, so its
    // address holds when the map grows.
    std::unique_ptr<ShaderProgramResources> &record = m_resources[program];
    if (!record)
        record = std::make_unique<ShaderProgramResources>();
    rebuild(program, record.get());
}

void ShaderProgramStorage::remove(ShaderProgram *program)
{
    const auto found = m_resources.find(program);
    if (found == m_resources.end()) {
        // Logs the address instead of the name, because the program may already be destroyed and
        // must not be read.
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for ShaderProgram {}",
                     static_cast<const void *>(program));
        return;
    }
    m_resources.erase(found); // destroys the record's modules and layouts
}

void ShaderProgramStorage::update(ShaderProgram *program)
{
    const auto found = m_resources.find(program);
    if (found == m_resources.end()) {
        VEL_LOG_WARN(m_logger, "Unable to find renderer resource for ShaderProgram {}", program->objectName);
        return;
    }
    rebuild(program, found->second.get());
}

void ShaderProgramStorage::releaseResources()
{
    m_resources.clear();
}

ShaderProgramStorage::ShaderProgramResources *ShaderProgramStorage::resources(ShaderProgram *program) const
{
    const auto found = m_resources.find(program);
    return found == m_resources.end() ? nullptr : found->second.get();
}

void ShaderProgramStorage::rebuild(ShaderProgram *program, ShaderProgramResources *record)
{
    // Both create methods append, so the old modules and layouts have to go first, or they would
    // pile up. They also read the program through the record, which is why it is set before they
    // run.
    record->releaseBindGroupLayouts();
    record->releaseShaderModules();
    record->program = program;
    VelGpu::Device &device = *m_renderer->device();
    record->createShaderModules(device);
    record->createBindGroupLayouts(device);
}

} // namespace Brisel
