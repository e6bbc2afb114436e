/*
 * Shares GPU pipeline layouts between shader programs whose resource sets and push-constant ranges
 * match. acquire searches the entries linearly and either raises the count of a match or creates a
 * layout and stores it with a count of 1; release lowers the count and drops the entry at zero.
 * Each acquire that returned a valid handle therefore needs one release, and the handle must not
 * be used after the last one.
 */
#include <Brisel/gui/render/algorithm/pipeline_layout_cache.h>

#include <Brisel/gui/shader_program.h>

#include <VelGpu/device.h>

#include <algorithm>
#include <iterator>

namespace Brisel::Render {

namespace {

// Block size and type name are not compared, since they play no part in a pipeline layout;
// hashShaderProgram does include them, so programs with different pipeline keys can share one
// layout.
bool sameLayout(const ResourceSet &a, const ResourceSet &b)
{
    return a.set == b.set
            && std::equal(a.bindings.begin(), a.bindings.end(), b.bindings.begin(), b.bindings.end(),
                          [](const ResourceBinding &x, const ResourceBinding &y) {
                              return x.binding == y.binding && x.count == y.count && x.type == y.type
                                      && x.stages == y.stages;
                          });
}

bool sameRange(const VelGpu::PushConstantRange &a, const VelGpu::PushConstantRange &b)
{
    return a.offset == b.offset && a.size == b.size && a.shaderStages == b.shaderStages;
}

} // namespace

VelGpu::Handle<VelGpu::PipelineLayout_t>
PipelineLayoutCache::acquire(VelGpu::Device &device, const ShaderProgramStorage::ShaderProgramResources &record)
{
    const std::vector<ResourceSet> &sets = record.program->resourceSets();
    const std::vector<VelGpu::PushConstantRange> &ranges = record.program->pushConstantRanges();
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) {
        // The four-iterator std::equal also rejects lists of different length. Order counts: the
        // same ranges listed in another order do not match.
        return std::equal(e.resourceSets.begin(), e.resourceSets.end(), sets.begin(), sets.end(), sameLayout)
                && std::equal(e.pushConstantRanges.begin(), e.pushConstantRanges.end(), ranges.begin(), ranges.end(),
                              sameRange);
    });
    if (entry != m_entries.end()) {
        ++entry->referenceCount;
        return entry->layout.handle();
    }

    VelGpu::PipelineLayout layout = device.createPipelineLayout(
            { .label = {}, .bindGroupLayouts = record.bindGroupLayoutHandles, .pushConstantRanges = record.pushConstantRanges });
    // A failure stores no entry, so the next acquire with the same inputs tries again.
    if (!layout.isValid())
        return {}; // the GPU layer has logged why
    // Taken before the move below, after which the local layout no longer holds the object.
    const VelGpu::Handle<VelGpu::PipelineLayout_t> handle = layout.handle();
    m_entries.push_back({ sets, ranges, std::move(layout), 1 });
    return handle;
}

void PipelineLayoutCache::release(const VelGpu::Handle<VelGpu::PipelineLayout_t> &layout)
{
    // Accepts the empty handle of a failed acquire, so callers need not check for it.
    if (!layout.isValid())
        return;
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const Entry &e) { return e.layout.handle() == layout; });
    if (entry == m_entries.end())
        return;
    // After two acquires the first release leaves 1 and the second reaches 0, which erases the
    // entry together with its layout.
    if (--entry->referenceCount == 0)
        m_entries.erase(entry);
}

uint32_t PipelineLayoutCache::referenceCount(const VelGpu::Handle<VelGpu::PipelineLayout_t> &layout) const
{
    for (const Entry &entry : m_entries)
        if (entry.layout.handle() == layout)
            return entry.referenceCount;
    // Entries leave the cache when their count reaches zero, so 0 means the layout is not cached.
    return 0;
}

} // namespace Brisel::Render
