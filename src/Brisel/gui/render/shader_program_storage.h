#pragma once

#include <VelGpu/bind_group_layout.h>
#include <VelGpu/handle.h>
#include <VelGpu/pipeline_layout_options.h>
#include <VelGpu/shader_module.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace spdlog {
class logger;
}

namespace VelGpu {
class Device;
}

namespace Brisel {

class Renderer;
class ShaderProgram;

// Keeps the shader modules and bind group layouts of every tracked shader program, on behalf of
// the renderer, which routes the render aspect's add, remove and update calls of that kind here,
// first in every drain. Pipeline creation takes modules, layouts and push-constant ranges from a
// program's record; bind groups take the layout of a set.
//
// Replaced modules and layouts are destroyed at once: Vulkan lets them go while pipelines, pipeline
// layouts and bind groups made from them are in use, and the materials of a changed program are
// updated in the same drain, before any bind group is written against its new layouts.
//
// GUI thread only. update and remove may receive destroyed objects: remove uses the pointer as a
// key only.
class ShaderProgramStorage
{
public:
    struct ShaderStageModule {
        uint32_t stage = 0; // one Vulkan shader-stage bit
        VelGpu::ShaderModule module;
    };

    struct ShaderProgramResources {
        // Modules per stage with code, in pipeline order; layouts from set 0 to the highest set
        // used, empty for numbers no set uses.
        void createShaderModules(VelGpu::Device &device);
        void createBindGroupLayouts(VelGpu::Device &device);
        void releaseBindGroupLayouts();
        void releaseShaderModules();

        ShaderProgram *program = nullptr;
        std::vector<VelGpu::PushConstantRange> pushConstantRanges;
        // Index: set number.
        std::vector<VelGpu::BindGroupLayout> bindGroupLayouts;
        std::vector<VelGpu::Handle<VelGpu::BindGroupLayout_t>> bindGroupLayoutHandles;
        std::vector<ShaderStageModule> shaderModules;
        // Faults of the program's bindings already logged by the bind-group code, so that each is
        // logged once per program and not per draw; emptied whenever the layouts are made anew.
        std::vector<std::string> reportedErrors;
    };

    explicit ShaderProgramStorage(Renderer *renderer);
    ~ShaderProgramStorage();
    ShaderProgramStorage(const ShaderProgramStorage &) = delete;
    ShaderProgramStorage &operator=(const ShaderProgramStorage &) = delete;

    // Builds the program's record; a known program's record is built again.
    void add(ShaderProgram *program);
    void remove(ShaderProgram *program);
    void update(ShaderProgram *program);
    // Lets go of everything the storage holds.
    void releaseResources();

    // The record of a program, or null when the storage does not know it.
    ShaderProgramResources *resources(ShaderProgram *program) const;

private:
    void rebuild(ShaderProgram *program, ShaderProgramResources *record);

    std::shared_ptr<spdlog::logger> m_logger;
    Renderer *m_renderer = nullptr;
    std::unordered_map<ShaderProgram *, std::unique_ptr<ShaderProgramResources>> m_resources;
};

} // namespace Brisel
