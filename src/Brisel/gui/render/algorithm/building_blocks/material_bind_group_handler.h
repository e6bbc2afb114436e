#pragma once

#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>
#include <Brisel/gui/render/buffer_storage.h>
#include <Brisel/gui/render/texture_storage.h>
#include <Brisel/gui/shader_interface.h>

#include <VelBindings/connection_handle.h>
#include <VelGpu/bind_group_options.h>
#include <VelGpu/buffer.h>
#include <VelGpu/handle.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Brisel {
class Texture;
}

namespace Brisel::Render::BuildingBlocks::BindGroups {

struct SelectedSet;

// The bytes the material's uboDataCallback gives for (set, binding); none without a callback.
std::vector<uint8_t> materialUboData(const Material *material, uint32_t set, uint32_t binding);

// The bind groups of one material resource set: the material's textures and uniform buffers at the
// (set, binding) they were registered with. Every binding a shader reads is written: a texture
// the material does not name, or that has no GPU image yet, is replaced by a 1x1 white fallback,
// and a uniform buffer it does not name by a zero-filled one of the block's size. A texture's
// change rewrites its binding in each frame slot in turn, one slot per frame, so no bind group is
// rewritten while a frame in flight may read it; a texture that gets its image later thus
// replaces its fallback. The material's uniform-block bytes are uploaded every frame where the
// frame's entry reads them.
//
// GUI thread only, including the texture-change slots.
class MaterialBindGroupHandler : public BindGroup
{
public:
    struct BoundResource {
        uint32_t binding = 0;
        // The GPU buffer of a uniform-buffer binding (the fallback one when the material names
        // none); null for a texture binding.
        VelGpu::Handle<VelGpu::Buffer_t> buffer;
        // Where the frame's block starts in buffer: base + frame * frameStride.
        uint64_t uploadBase = 0;
        uint64_t frameStride = 0;
        // Bytes of the block; uploads are cut to it.
        uint32_t blockSize = 0;
        // Whether uploads may be copied into buffer.
        bool uploadable = false;
        // The buffer each frame slot's bind group names; it differs from buffer until the slot's
        // next frame after the buffer was made again.
        std::array<VelGpu::Handle<VelGpu::Buffer_t>, 2> frameBuffers{};
        // The texture record the binding was last written with; null for the fallback or a buffer.
        TextureStorage::TextureResources *textureResources = nullptr;
        // The material's texture of the binding; its record is looked up again at every rewrite.
        Texture *texture = nullptr;
        bool dirty = false;
        int32_t countdown = 0;
        VelBindings::OwnedConnection textureChanged;
    };

    // resourceSet: the reflected set and the bindings the handler serves (copied).
    MaterialBindGroupHandler(const SelectedSet &resourceSet, const Material *material);
    ~MaterialBindGroupHandler() override;

    // The entry of one binding for a frame slot, remembering what was bound; none for a descriptor
    // type materials cannot bind (logged once per program).
    std::optional<VelGpu::BindGroupEntry> makeEntry(const ResourceSet &set, const ResourceBinding &binding,
                                                    uint32_t frame, const Material *material, Renderer *renderer);
    // Rewrites the frame's bind groups for textures that changed within the last two frames.
    void rewriteChangedTextures(uint32_t frame);
    void recordUniformUploads(VelGpu::CommandRecorder *recorder, Renderer *renderer, uint32_t frame);

    // The set and the bindings the handler serves.
    const ResourceSet &resourceSet() const { return m_resourceSet; }
    const Material *material() const { return m_material; }
    const std::unordered_map<uint32_t, BoundResource> &boundResources() const { return m_boundResources; }

private:
    struct FallbackTexture;

    std::optional<VelGpu::BindGroupEntry> makeTextureEntry(uint32_t set, const ResourceBinding &binding,
                                                           const Material *material, Renderer *renderer);
    std::optional<VelGpu::BindGroupEntry> makeBufferEntry(uint32_t set, const ResourceBinding &binding,
                                                          uint32_t frame, const Material *material, Renderer *renderer);
    // The view and sampler a texture binding reads now: the texture's record, else a fallback of
    // its kind. Sets record to the record used, null for the fallback.
    // The buffer-storage record of the material's uniform buffer at (set, binding); null when the
    // material names none or the storage does not know it.
    const BufferStorage::BufferResources *namedBufferRecord(uint32_t set, uint32_t binding, const Material *material,
                                                            Renderer *renderer, uint32_t *offset) const;
    // Rewrites the frame's bind group for uniform buffers whose GPU buffer was made again since the
    // group was written, or that lost it to the fallback.
    void rewriteChangedBuffers(uint32_t frame);
    VelGpu::TextureViewSamplerBinding textureBinding(Texture *texture, TextureStorage::TextureResources *&record);
    const FallbackTexture *fallbackTexture(Texture *like);
    void releaseOwnResources(VelGpuUtils::ResourceDeleter *deleter);

    ResourceSet m_resourceSet;
    const Material *m_material = nullptr;
    Renderer *m_renderer = nullptr;
    std::unordered_map<uint32_t, BoundResource> m_boundResources;
    std::vector<std::unique_ptr<FallbackTexture>> m_fallbackTextures;
    std::unordered_map<uint32_t, VelGpu::Buffer> m_fallbackBuffers;
};

} // namespace Brisel::Render::BuildingBlocks::BindGroups
