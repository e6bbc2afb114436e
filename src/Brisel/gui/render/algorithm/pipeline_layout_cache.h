#pragma once

#include <Brisel/gui/render/shader_program_storage.h>
#include <Brisel/gui/shader_interface.h>

#include <VelGpu/handle.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/pipeline_layout_options.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VelGpu {
class Device;
}

namespace Brisel::Render {

// Pipeline layouts shared between programs whose reflected resource sets and push-constant ranges
// are equal, counted by the pipelines that use them. Few layouts exist at a time, so the entries are
// searched in order. A layout is destroyed as soon as its last pipeline lets it go: pipelines live
// on without their layout, and no command of a frame in flight needs it any more.
class PipelineLayoutCache
{
public:
    // The layout for the program of record, created from the record's bind-group layouts and
    // push-constant ranges unless an equal program's layout exists; one more reference either way.
    // A layout the GPU failed to create is not cached: the null handle is returned.
    VelGpu::Handle<VelGpu::PipelineLayout_t> acquire(VelGpu::Device &device,
                                                     const ShaderProgramStorage::ShaderProgramResources &record);
    // One reference less; the last one destroys the layout. Unknown handles do nothing.
    void release(const VelGpu::Handle<VelGpu::PipelineLayout_t> &layout);
    // Destroys every layout, whatever still references it.
    void clear() { m_entries.clear(); }

    size_t size() const { return m_entries.size(); }
    // The references to a layout; 0 when the cache does not hold it.
    uint32_t referenceCount(const VelGpu::Handle<VelGpu::PipelineLayout_t> &layout) const;

private:
    struct Entry {
        // Copies of the reflection the layout was made for: binding flags and block descriptions
        // take no part in the comparison.
        std::vector<ResourceSet> resourceSets;
        std::vector<VelGpu::PushConstantRange> pushConstantRanges;
        VelGpu::PipelineLayout layout;
        uint32_t referenceCount = 0;
    };

    std::vector<Entry> m_entries;
};

} // namespace Brisel::Render
