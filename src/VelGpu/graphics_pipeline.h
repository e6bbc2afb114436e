#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/graphics_pipeline_options.h>

namespace VelGpu {

class VulkanGraphicsApi;

class GraphicsPipeline
{
public:
    GraphicsPipeline() = default;
    GraphicsPipeline(VulkanGraphicsApi *api, const Handle<Device_t> &device, const GraphicsPipelineOptions &options);
    ~GraphicsPipeline();
    GraphicsPipeline(GraphicsPipeline &&other) noexcept;
    GraphicsPipeline &operator=(GraphicsPipeline &&other) noexcept;
    GraphicsPipeline(const GraphicsPipeline &) = delete;
    GraphicsPipeline &operator=(const GraphicsPipeline &) = delete;

    const Handle<GraphicsPipeline_t> &handle() const { return m_pipeline; }
    bool isValid() const { return m_pipeline.isValid(); }
    operator Handle<GraphicsPipeline_t>() const { return m_pipeline; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<GraphicsPipeline_t> m_pipeline;
};

// Nothing in this system creates compute or ray-tracing pipelines; their wrappers exist so that a
// released one can pass through the deferred-deletion bins.
class ComputePipeline
{
public:
    ComputePipeline() = default;
    ComputePipeline(VulkanGraphicsApi *api, const Handle<Device_t> &device, const Handle<ComputePipeline_t> &pipeline)
        : m_api(api), m_device(device), m_pipeline(pipeline)
    {
    }
    ~ComputePipeline();
    ComputePipeline(ComputePipeline &&other) noexcept;
    ComputePipeline &operator=(ComputePipeline &&other) noexcept;
    ComputePipeline(const ComputePipeline &) = delete;
    ComputePipeline &operator=(const ComputePipeline &) = delete;

    const Handle<ComputePipeline_t> &handle() const { return m_pipeline; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<ComputePipeline_t> m_pipeline;
};

class RayTracingPipeline
{
public:
    RayTracingPipeline() = default;
    RayTracingPipeline(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                       const Handle<RayTracingPipeline_t> &pipeline)
        : m_api(api), m_device(device), m_pipeline(pipeline)
    {
    }
    ~RayTracingPipeline();
    RayTracingPipeline(RayTracingPipeline &&other) noexcept;
    RayTracingPipeline &operator=(RayTracingPipeline &&other) noexcept;
    RayTracingPipeline(const RayTracingPipeline &) = delete;
    RayTracingPipeline &operator=(const RayTracingPipeline &) = delete;

    const Handle<RayTracingPipeline_t> &handle() const { return m_pipeline; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<RayTracingPipeline_t> m_pipeline;
};

} // namespace VelGpu
