#pragma once

#include <Brisel/gui/render/bind_group_collection.h>

#include <VelGpu/handle.h>

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace VelGpu {
class CommandRecorder;
class RenderPassCommandRecorder;
} // namespace VelGpu

namespace VelGpuUtils {
class ResourceDeleter;
}

namespace Brisel {
class Material;
class Renderer;
} // namespace Brisel

namespace Brisel::Render::BuildingBlocks::BindGroups {

using BindGroupLayoutHandle = VelGpu::Handle<VelGpu::BindGroupLayout_t>;

// What an instance of the block does per layout and per frame. Any function may be empty: the
// operation it serves then does nothing (an empty bind takes the default binding instead).
struct BindGroupOptions {
    // The descriptor set the block binds to.
    uint32_t set = 0;
    // Makes the bind groups of one layout, one per frame in flight.
    std::function<BindGroupCollection(BindGroupLayoutHandle, Renderer *, const Material *)> createBindGroups;
    // Rewrites entries of the frame's bind groups before the frame is recorded.
    std::function<void(uint32_t frame)> updateFrame;
    // Binds in place of the default binding.
    std::function<void(BindGroupLayoutHandle, VelGpu::RenderPassCommandRecorder *, uint32_t frame)> bind;
    // Prepares the instance's own GPU objects.
    std::function<void(Renderer *)> update;
    // Records the instance's uploads of the frame.
    std::function<void(VelGpu::CommandRecorder *, Renderer *, uint32_t frame)> recordUploads;
    // Hands the instance's own GPU objects to deferred destruction.
    std::function<void(VelGpuUtils::ResourceDeleter *)> release;
};

// Supplies the bind groups of one descriptor set to every pipeline that uses the set: per bind
// group layout it keeps the groups made for that layout, one per frame in flight, and binds the
// frame's group while a pass is recorded. The per-frame work of an instance (entity, lights,
// camera, materials) goes to the callbacks of its options.
//
// Owns its bind groups; they leave only through releaseBindGroups, which defers their destruction
// until no frame in flight can use them. GUI thread only.
class BindGroup
{
public:
    explicit BindGroup(BindGroupOptions options);
    virtual ~BindGroup();
    BindGroup(const BindGroup &) = delete;
    BindGroup &operator=(const BindGroup &) = delete;

    // Makes the layout's collection once; a null layout, a known one, or no create function make
    // nothing.
    void createBindGroups(BindGroupLayoutHandle layout, Renderer *renderer, const Material *material);
    // Binds the frame's group of the layout's collection at the block's set, through the bind
    // function when there is one; otherwise only a collection of one group per frame in flight is
    // bound, without dynamic offsets, with the layout of the pipeline bound last.
    void bind(BindGroupLayoutHandle layout, VelGpu::RenderPassCommandRecorder *pass, uint32_t frame) const;
    void update(Renderer *renderer);
    void updateFrame(uint32_t frame);
    void recordUploads(VelGpu::CommandRecorder *recorder, Renderer *renderer, uint32_t frame);
    // Moves every bind group into the deleter's current bin and forgets every layout. Without a
    // deleter (no frame was ever recorded on this thread) the groups go at once.
    void releaseBindGroups(VelGpuUtils::ResourceDeleter *deleter);
    void release(VelGpuUtils::ResourceDeleter *deleter);

    uint32_t set() const { return m_options.set; }
    // The collection made for the layout, or null.
    const BindGroupCollection *collection(BindGroupLayoutHandle layout) const;
    const std::unordered_map<BindGroupLayoutHandle, BindGroupCollection> &collections() const { return m_collections; }
    // Changes whenever a collection is made or the collections are released: a group taken from the
    // block earlier is still the block's own while this is unchanged.
    uint64_t generation() const { return m_generation; }

private:
    uint64_t m_generation = 0;

protected:
    BindGroupOptions m_options;
    std::unordered_map<BindGroupLayoutHandle, BindGroupCollection> m_collections;
};

} // namespace Brisel::Render::BuildingBlocks::BindGroups
