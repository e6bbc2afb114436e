/*
 * Keeps the bind groups made for each layout in a map and forwards the per-frame work to optional
 * callbacks. Groups enter the map through createBindGroups, are looked up by bind during pass
 * recording and leave through releaseBindGroups. Both changes to the map raise the generation
 * counter, so holders of a group can tell that the contents changed.
 */
#include <Brisel/gui/render/algorithm/building_blocks/bind_group.h>

#include <Brisel/gui/render/renderer.h>

#include <VelGpu/render_pass_command_recorder.h>
#include <VelGpuUtils/resource_deleter.h>

#include <utility>

namespace Brisel::Render::BuildingBlocks::BindGroups {

BindGroup::BindGroup(BindGroupOptions options)
    : m_options(std::move(options))
{
    // With a load factor of 1 and at least 8 buckets, the first eight layouts go in without a
    // rehash.
    m_collections.max_load_factor(1.0f);
    m_collections.rehash(8);
}

BindGroup::~BindGroup() = default;

void BindGroup::createBindGroups(BindGroupLayoutHandle layout, Renderer *renderer, const Material *material)
{
    if (!layout.isValid() || !m_options.createBindGroups || m_collections.contains(layout))
        return;
    // The callback runs before the map or the counter is touched, so one that throws leaves both
    // as they were.
    BindGroupCollection collection = m_options.createBindGroups(layout, renderer, material);
    m_collections.emplace(layout, std::move(collection));
    ++m_generation;
}

void BindGroup::bind(BindGroupLayoutHandle layout, VelGpu::RenderPassCommandRecorder *pass, uint32_t frame) const
{
    if (!layout.isValid())
        return;
    const auto found = m_collections.find(layout);
    if (found == m_collections.end())
        return;
    // Reached only for a layout with a collection, so a custom bind is not called before
    // createBindGroups has run for it.
    if (m_options.bind) {
        m_options.bind(layout, pass, frame);
        return;
    }
    const std::vector<VelGpu::BindGroup> &groups = found->second.bindGroups;
    // Any other group count cannot be indexed by frame, so nothing is bound.
    if (groups.size() != Renderer::FramesInFlight || frame >= groups.size())
        return;
    pass->setBindGroup(m_options.set, groups[frame].handle());
}

void BindGroup::update(Renderer *renderer)
{
    if (m_options.update)
        m_options.update(renderer);
}

void BindGroup::updateFrame(uint32_t frame)
{
    if (m_options.updateFrame)
        m_options.updateFrame(frame);
}

void BindGroup::recordUploads(VelGpu::CommandRecorder *recorder, Renderer *renderer, uint32_t frame)
{
    if (m_options.recordUploads)
        m_options.recordUploads(recorder, renderer, frame);
}

void BindGroup::releaseBindGroups(VelGpuUtils::ResourceDeleter *deleter)
{
    if (deleter) {
        std::vector<VelGpu::BindGroup> &bin = deleter->currentBin().bindGroups;
        for (auto &[layout, collection] : m_collections) {
            for (VelGpu::BindGroup &group : collection.bindGroups)
                bin.push_back(std::move(group));
        }
    }
    m_collections.clear();
    // Raised even if the map was already empty.
    ++m_generation;
}

// Leaves the map alone; the collections go through releaseBindGroups.
void BindGroup::release(VelGpuUtils::ResourceDeleter *deleter)
{
    if (m_options.release)
        m_options.release(deleter);
}

const BindGroupCollection *BindGroup::collection(BindGroupLayoutHandle layout) const
{
    const auto found = m_collections.find(layout);
    return found == m_collections.end() ? nullptr : &found->second;
}

} // namespace Brisel::Render::BuildingBlocks::BindGroups
