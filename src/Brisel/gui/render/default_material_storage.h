#pragma once

#include <Brisel/gui/render/shader_program_storage.h>

#include <VelGpu/handle.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace spdlog {
class logger;
}

namespace VelGpu {
class Device;
}

namespace VelGpuUtils {
class ResourceDeleter;
}

namespace Brisel::Render::BuildingBlocks::BindGroups {
class BindGroup;
}

namespace Brisel {

class Renderer;
class Material;

// Keeps, for every tracked material, the record in which the material's bind groups are built and
// cached, on behalf of the renderer, which routes the render aspect's add, remove and update calls
// of that kind here after shader programs, textures, buffers and meshes. The storage creates no GPU
// object: every change of a material throws its bind groups away and points the record at the
// current record of its shader program, so the bind groups are made again, against that
// program's layouts and the textures and buffers of the same frame, when the material is next drawn.
//
// GUI thread only. update and remove may receive destroyed objects: remove uses the pointer as a
// key only.
class DefaultMaterialStorage
{
public:
    // The material's bind-group handlers, one per material resource set of its shader program and
    // pipeline layouts they were made for, and the record of its shader program.
    struct MaterialResources {
        MaterialResources();
        ~MaterialResources();
        MaterialResources(const MaterialResources &) = delete;
        MaterialResources &operator=(const MaterialResources &) = delete;

        // Takes the handler over and lists it last.
        void add(std::unique_ptr<Render::BuildingBlocks::BindGroups::BindGroup> handler);
        // Has each handler make its bind groups for the layout of its set among a pipeline's
        // layouts (index: set number; a null layout where the list is shorter).
        void createBindGroups(Renderer *renderer,
                              const std::vector<VelGpu::Handle<VelGpu::BindGroupLayout_t>> &layouts,
                              const Material *material);
        // Whether handlers are still to be made for a pipeline with these layouts: there are none,
        // or the last one has bind groups for none of the layouts.
        bool needsBindGroups(const std::vector<VelGpu::Handle<VelGpu::BindGroupLayout_t>> &layouts) const;
        // Moves every bind group and each handler's own objects into the deleter's current bin,
        // where they stay until no frame in flight can use them (without a deleter, no frame was
        // ever recorded on this thread, and they go at once), then drops the handlers. Leaves
        // shaderProgramResources alone.
        void reset(VelGpu::Device &device, VelGpuUtils::ResourceDeleter *deleter);

        // The handlers in order of addition.
        std::vector<Render::BuildingBlocks::BindGroups::BindGroup *> bindGroups;
        // The record of the material's shader program; null without a program or while the
        // shader-program storage does not know it.
        ShaderProgramStorage::ShaderProgramResources *shaderProgramResources = nullptr;
        std::vector<std::unique_ptr<Render::BuildingBlocks::BindGroups::BindGroup>> ownedBindGroups;
    };

    explicit DefaultMaterialStorage(Renderer *renderer);
    ~DefaultMaterialStorage();
    DefaultMaterialStorage(const DefaultMaterialStorage &) = delete;
    DefaultMaterialStorage &operator=(const DefaultMaterialStorage &) = delete;

    void add(Material *material);
    void remove(Material *material);
    void update(Material *material);
    // Lets go of everything the storage holds.
    void releaseResources();

    // The record of a material, or null when the storage does not know it.
    MaterialResources *resources(Material *material) const;

private:
    void updateRecord(Material *material, MaterialResources *record);
    void resetRecord(MaterialResources *record);

    std::shared_ptr<spdlog::logger> m_logger;
    Renderer *m_renderer = nullptr;
    std::unordered_map<Material *, std::unique_ptr<MaterialResources>> m_resources;
};

} // namespace Brisel
