#pragma once

#include <Brisel/gui/render/bind_group_collection.h>
#include <Brisel/gui/render/shader_program_storage.h>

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
    struct MaterialResources {
        // Moves every bind group into the deleter's current bin, where it stays until no frame in
        // flight can use it; without a deleter (no frame was ever recorded on this thread) the bind
        // groups go at once. Leaves shaderProgramResources alone.
        void reset(VelGpu::Device &device, VelGpuUtils::ResourceDeleter *deleter);

        // The bind groups made for the material, one collection per layout they were made for.
        std::vector<Render::BindGroupCollection> bindGroups;
        // The record of the material's shader program; null without a program or while the
        // shader-program storage does not know it.
        ShaderProgramStorage::ShaderProgramResources *shaderProgramResources = nullptr;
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
