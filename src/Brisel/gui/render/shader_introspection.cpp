/*
 * Reads the resources, push constants and vertex inputs that SPIR-V shader stages declare and
 * brings them into the renderer's own form. introspectShaderModule reflects one stage and hands
 * the module to three collectors, which append to what the output already holds. After several
 * stages the same set number can therefore occur more than once, and mergeResourceSets has to run
 * after the last stage to fold such sets together. No state is kept between calls.
 */
#include "shader_introspection.h"

#include "spirv_reflection.h"

#include <VelUtils/logging.h>

#include <algorithm>
#include <string_view>

namespace Brisel::Render {

namespace {

// Vulkan's number for a uniform buffer with a dynamic offset. SPIR-V has no way to declare one, so
// reflection reports plain uniform buffers (6) and introspectDescriptorSets puts this value in for
// entity blocks.
constexpr uint32_t dynamicUniformBufferType = 8;

} // namespace

StandardResourceType standardResourceType(const std::string &typeName)
{
    const std::string_view name(typeName);
    // Matching is case-sensitive: "PerEntity" gives Entity, "EntityData" and "entity" give None.
    // No suffix tested here ends in another, so the order of the tests does not matter.
    if (name.ends_with("Entity"))
        return StandardResourceType::Entity;
    if (name.ends_with("Camera"))
        return StandardResourceType::Camera;
    if (name.ends_with("Material"))
        return StandardResourceType::Material;
    if (name.ends_with("Lights"))
        return StandardResourceType::Lights;
    return StandardResourceType::None;
}

std::string formatReflectionResult(ShaderReflectionResult result)
{
    return fmt::format("SpvReflectResult({})", static_cast<int32_t>(result));
}

BlockLayout introspectBlockLayout(const ReflectedBlockVariable &variable)
{
    BlockLayout layout{ variable.name, variable.typeName, variable.offset, variable.size, {} };
    layout.members.reserve(variable.members.size());
    for (const ReflectedBlockVariable &member : variable.members)
        layout.members.push_back(introspectBlockLayout(member));
    return layout;
}

void introspectDescriptorSets(const ShaderReflectionModule &module, IntrospectionOutput &output,
                              const std::shared_ptr<spdlog::logger> &logger, const BindingCallback &callback)
{
    std::span<const ReflectedDescriptorSet> sets;
    if (module.enumerateDescriptorSets(sets) != ShaderReflectionResult::Success) {
        VEL_LOG_CRITICAL(logger, "Failed to enumerate shader stage descriptor sets");
        return;
    }
    for (const ReflectedDescriptorSet &reflectedSet : sets) {
        ResourceSet &set = output.resourceSets.emplace_back();
        set.set = reflectedSet.set;
        set.bindings.reserve(reflectedSet.bindings.size());
        for (const ReflectedDescriptorBinding &reflected : reflectedSet.bindings) {
            ResourceBinding binding;
            binding.binding = reflected.binding;
            // The count is the product of the array dimensions: [2][3] gives 1 * 2 * 3 = 6, and a
            // binding that is no array keeps 1. A runtime-sized dimension is reflected as 0 and
            // makes the count 0.
            binding.count = 1;
            for (uint32_t dimension : reflected.arrayDimensions)
                binding.count *= dimension;
            binding.stages = module.shaderStage();
            binding.flags = 0;
            binding.block = introspectBlockLayout(reflected.block);
            // Per-entity blocks are bound once per frame and addressed per draw by a dynamic offset.
            binding.type = standardResourceType(binding.block.typeName) == StandardResourceType::Entity
                    ? dynamicUniformBufferType
                    : reflected.descriptorType;
            // Called once the binding is filled in, so the callback sees the final type and may
            // still change it; mergeResourceSets later compares the changed values.
            if (callback)
                callback(binding, set.set);
            set.bindings.push_back(std::move(binding));
        }
    }
}

void introspectPushConstantRanges(const ShaderReflectionModule &module, IntrospectionOutput &output,
                                  const std::shared_ptr<spdlog::logger> &logger)
{
    std::span<const ReflectedBlockVariable> blocks;
    if (module.enumeratePushConstantBlocks(blocks) != ShaderReflectionResult::Success) {
        VEL_LOG_CRITICAL(logger, "Failed to enumerate push constant ranges");
        return;
    }
    for (const ReflectedBlockVariable &block : blocks)
        output.pushConstantRanges.push_back({ block.offset, block.size, module.shaderStage() });
}

void introspectInputVariables(const ShaderReflectionModule &module, std::vector<ShaderAttribute> &inputVariables,
                              const std::shared_ptr<spdlog::logger> &logger)
{
    std::span<const ReflectedInputVariable> inputs;
    if (module.enumerateInputVariables(inputs) != ShaderReflectionResult::Success) {
        VEL_LOG_CRITICAL(logger, "Failed to enumerate input variables");
        return;
    }
    for (const ReflectedInputVariable &input : inputs) {
        // Variables without a location of their own cannot be fed by a vertex buffer.
        if (input.location == 0x7FFFFFFFu || input.location == 0xFFFFFFFFu)
            continue;
        inputVariables.push_back({ input.location, static_cast<VelGpu::Format>(input.format), input.name, input.semantic });
    }
}

std::pair<bool, std::vector<std::string>> mergeResourceSets(std::vector<ResourceSet> &resourceSets)
{
    bool ok = true;
    std::vector<std::string> messages;
    // The result replaces the input in every case, so the input itself is the working copy.
    std::vector<ResourceSet> sets = std::move(resourceSets);
    // Stable, so sets of equal number stay in the order their stages were introspected. The
    // earliest is the one merged into, and where both have a binding, its flags and block layout
    // survive.
    std::stable_sort(sets.begin(), sets.end(), [](const ResourceSet &a, const ResourceSet &b) { return a.set < b.set; });

    const auto findBinding = [](ResourceSet &set, uint32_t number) {
        return std::find_if(set.bindings.begin(), set.bindings.end(),
                            [number](const ResourceBinding &b) { return b.binding == number; });
    };

    size_t previous = 0;
    // The addition keeps an empty list out of the loop, where size() - 1 would wrap. Set numbers
    // 0, 0, 1: the first pair merges, leaving 0, 1 with previous still 0; the next pass moves
    // previous to 1, and 2 < 2 ends the loop.
    while (previous + 1 < sets.size()) {
        ResourceSet &prev = sets[previous];
        ResourceSet &current = sets[previous + 1];
        if (prev.set != current.set) {
            ++previous;
            continue;
        }
        // A binding that prev lacks is no conflict. The whole set is tested before anything is
        // merged, so a refused set leaves prev unchanged.
        const bool compatible = std::none_of(current.bindings.begin(), current.bindings.end(), [&](const ResourceBinding &binding) {
            const auto match = findBinding(prev, binding.binding);
            return match != prev.bindings.end() && (match->count != binding.count || match->type != binding.type);
        });
        if (!compatible) {
            ok = false;
            messages.push_back(fmt::format("Found multiple incompatible descriptor sets with set number = {}", current.set));
            // The refused set becomes the next one to compare with: a third set of this number is
            // tested against the second, not the first.
            ++previous;
            continue;
        }
        for (const ResourceBinding &binding : current.bindings) {
            const auto match = findBinding(prev, binding.binding);
            if (match != prev.bindings.end())
                match->stages |= binding.stages;
            else
                prev.bindings.push_back(binding);
        }
        // previous stays where it is, so that a further set of the same number merges into prev
        // too. The reference current must not be used after this.
        sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(previous + 1));
    }

    // Bindings taken over from later stages were appended: 0, 2 joined by 1 reads 0, 2, 1 until
    // this sort.
    for (ResourceSet &set : sets)
        std::stable_sort(set.bindings.begin(), set.bindings.end(),
                         [](const ResourceBinding &a, const ResourceBinding &b) { return a.binding < b.binding; });
    resourceSets = std::move(sets);
    return { ok, std::move(messages) };
}

bool introspectShaderModule(std::span<const uint32_t> words, IntrospectionOutput &output,
                            const std::shared_ptr<spdlog::logger> &logger, const BindingCallback &callback,
                            std::vector<ShaderAttribute> *inputVariables)
{
    const ShaderReflectionModule module(words);
    // Tested before the collectors run, so that an unreadable module adds nothing. The enumerate
    // calls return this same result, so their error branches are not taken from here.
    if (module.result() != ShaderReflectionResult::Success) {
        VEL_LOG_WARN(logger, "Shader Module Introspection Failed: {}", formatReflectionResult(module.result()));
        return false;
    }
    introspectDescriptorSets(module, output, logger, callback);
    introspectPushConstantRanges(module, output, logger);
    if (inputVariables)
        introspectInputVariables(module, *inputVariables, logger);
    return true;
}

} // namespace Brisel::Render
