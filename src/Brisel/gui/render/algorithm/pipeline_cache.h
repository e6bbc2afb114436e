#pragma once

#include <Brisel/gui/render/algorithm/pipeline_hash.h>

#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/handle.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VelGpu {
class RenderPassCommandRecorder;
}

namespace Brisel::Render {

// Cleanups a pipeline survives without use: far more frames than are ever in flight. An evicted
// pipeline goes with the frame slot's deferred releases.
inline constexpr uint16_t PipelineUnusedCountdown = 10;

// A cached graphics pipeline. A record whose creation failed holds no pipeline; it stays cached like
// any other, so the failure is neither retried nor reported again every frame, and is never bound.
struct GraphicsPipeline {
    bool isValid() const { return pipeline.isValid(); }
    // Binds the pipeline; false, binding nothing, when the record holds none (skip the draw).
    bool bind(VelGpu::RenderPassCommandRecorder &recorder) const;

    VelGpu::GraphicsPipeline pipeline;
    // Owned by the layout cache.
    VelGpu::Handle<VelGpu::PipelineLayout_t> layout;
    // The program's bind-group layouts, index: set number.
    std::vector<VelGpu::Handle<VelGpu::BindGroupLayout_t>> bindGroupLayouts;
    // Set when created and at every lookup; a caller that keeps the record across frames sets it in
    // every frame that uses the record. Each cleanup counts it down.
    uint16_t unusedCountdown = PipelineUnusedCountdown;
};

// Nothing creates ray-tracing pipelines yet; their cache is cleaned like the graphics one.
struct RayTracingPipeline {
    bool isValid() const { return pipeline.handle().isValid(); }

    VelGpu::RayTracingPipeline pipeline;
    VelGpu::Handle<VelGpu::PipelineLayout_t> layout;
    std::vector<VelGpu::Handle<VelGpu::BindGroupLayout_t>> bindGroupLayouts;
    uint16_t unusedCountdown = PipelineUnusedCountdown;
};

// Records by key. A record keeps its address while it is in the cache, so callers may hold a
// pointer to it until it is erased or the cache cleared.
template<typename Record, typename Key = PipelineKey>
class PipelineCache
{
public:
    PipelineCache()
    {
        m_records.max_load_factor(1.0f);
    }

    Record *find(const Key &key)
    {
        const auto found = m_records.find(key);
        return found == m_records.end() ? nullptr : &found->second;
    }

    // Keeps the present record when the key is known already; returns the cached one.
    Record *insert(const Key &key, Record &&record)
    {
        return &m_records.try_emplace(key, std::move(record)).first->second;
    }

    // function(const Key &, Record &) for every record; it must not change the cache.
    template<typename Function>
    void forEach(Function &&function)
    {
        for (auto &[key, record] : m_records)
            function(key, record);
    }

    void erase(const Key &key) { m_records.erase(key); }
    void clear() { m_records.clear(); }

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }

private:
    // The key is a hash already.
    struct KeyHash {
        size_t operator()(const Key &key) const noexcept { return static_cast<size_t>(key.hash); }
    };

    std::unordered_map<Key, Record, KeyHash> m_records;
};

using GraphicsPipelineCache = PipelineCache<GraphicsPipeline>;
using RayTracingPipelineCache = PipelineCache<RayTracingPipeline>;

} // namespace Brisel::Render
