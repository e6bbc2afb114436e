/*
 * Owning wrappers for the three kinds of pipeline. The graphics wrapper creates its pipeline from
 * options, while the other two take over a handle that already exists.
 */
#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>
#include <VelGpu/graphics_pipeline_options.h>

namespace VelGpu {

class VulkanGraphicsApi;

class GraphicsPipeline
{
public:
    GraphicsPipeline() = default;
    GraphicsPipeline(VulkanGraphicsApi *api, const Handle<Device_t> &device, const GraphicsPipelineOptions &options);

    const Handle<GraphicsPipeline_t> &handle() const { return m_pipeline.handle(); }
    bool isValid() const { return m_pipeline.isValid(); }
    // The copied handle carries no ownership, so the wrapper must outlive its use.
    operator Handle<GraphicsPipeline_t>() const { return m_pipeline.handle(); }

private:
    OwnedHandle<GraphicsPipeline_t> m_pipeline;
};

// Nothing in this system creates compute or ray-tracing pipelines; their wrappers exist so that a
// released one can pass through the deferred-deletion bins.
class ComputePipeline
{
public:
    ComputePipeline() = default;
    // Takes ownership of the pipeline, so the same handle must not be given to a second wrapper.
    ComputePipeline(VulkanGraphicsApi *api, const Handle<Device_t> &device, const Handle<ComputePipeline_t> &pipeline)
        : m_pipeline(api, device, pipeline)
    {
    }

    const Handle<ComputePipeline_t> &handle() const { return m_pipeline.handle(); }

private:
    OwnedHandle<ComputePipeline_t> m_pipeline;
};

class RayTracingPipeline
{
public:
    RayTracingPipeline() = default;
    // Ownership passes in here too, and device must be the one the pipeline was made on.
    RayTracingPipeline(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                       const Handle<RayTracingPipeline_t> &pipeline)
        : m_pipeline(api, device, pipeline)
    {
    }

    const Handle<RayTracingPipeline_t> &handle() const { return m_pipeline.handle(); }

private:
    OwnedHandle<RayTracingPipeline_t> m_pipeline;
};

} // namespace VelGpu
