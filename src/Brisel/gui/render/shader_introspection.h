#pragma once

#include <Brisel/gui/shader_interface.h>
#include <VelGpu/pipeline_layout_options.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
}

namespace Brisel::Render {

class ShaderReflectionModule;
struct ReflectedBlockVariable;
enum class ShaderReflectionResult : int32_t;

// The kind of data a block carries, told by the suffix of its type name.
enum class StandardResourceType : uint32_t {
    None = 0,
    Camera = 1,
    Entity = 2,
    Material = 3,
    Lights = 4,
};

StandardResourceType standardResourceType(const std::string &typeName);

// May adjust each reflected binding before it is stored; gets the binding and its set number.
using BindingCallback = std::function<void(ResourceBinding &, uint32_t)>;

// What the introspection of the stages of one program collects.
struct IntrospectionOutput {
    std::vector<ResourceSet> resourceSets;
    std::vector<VelGpu::PushConstantRange> pushConstantRanges;
};

// Reads what one shader stage declares and appends it to output (and its vertex inputs to
// inputVariables when given). A module that cannot be read is logged, contributes nothing and
// gives false.
bool introspectShaderModule(std::span<const uint32_t> words, IntrospectionOutput &output,
                            const std::shared_ptr<spdlog::logger> &logger, const BindingCallback &callback,
                            std::vector<ShaderAttribute> *inputVariables = nullptr);

void introspectDescriptorSets(const ShaderReflectionModule &module, IntrospectionOutput &output,
                              const std::shared_ptr<spdlog::logger> &logger, const BindingCallback &callback);
void introspectPushConstantRanges(const ShaderReflectionModule &module, IntrospectionOutput &output,
                                  const std::shared_ptr<spdlog::logger> &logger);
void introspectInputVariables(const ShaderReflectionModule &module, std::vector<ShaderAttribute> &inputVariables,
                              const std::shared_ptr<spdlog::logger> &logger);

BlockLayout introspectBlockLayout(const ReflectedBlockVariable &variable);

// Sorts the sets by set number and merges sets of equal number whose shared bindings agree in count
// and type (their stages are ORed). Conflicting sets stay side by side; ok is then false and a
// message names each conflicting set number.
std::pair<bool, std::vector<std::string>> mergeResourceSets(std::vector<ResourceSet> &resourceSets);

// "SpvReflectResult(<code>)", the way results appear in log messages.
std::string formatReflectionResult(ShaderReflectionResult result);

} // namespace Brisel::Render
