#include <VelGpu/graphics_pipeline.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

GraphicsPipeline::GraphicsPipeline(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                                   const GraphicsPipelineOptions &options)
    : m_api(api)
    , m_device(device)
    , m_pipeline(api->resourceManager()->createGraphicsPipeline(device, options))
{
}

GraphicsPipeline::~GraphicsPipeline()
{
    release();
}

GraphicsPipeline::GraphicsPipeline(GraphicsPipeline &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_pipeline(std::exchange(other.m_pipeline, {}))
{
}

GraphicsPipeline &GraphicsPipeline::operator=(GraphicsPipeline &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_pipeline = std::exchange(other.m_pipeline, {});
    }
    return *this;
}

void GraphicsPipeline::release()
{
    if (m_pipeline.isValid())
        m_api->resourceManager()->deleteGraphicsPipeline(m_pipeline);
    m_pipeline = {};
}

ComputePipeline::~ComputePipeline()
{
    release();
}

ComputePipeline::ComputePipeline(ComputePipeline &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_pipeline(std::exchange(other.m_pipeline, {}))
{
}

ComputePipeline &ComputePipeline::operator=(ComputePipeline &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_pipeline = std::exchange(other.m_pipeline, {});
    }
    return *this;
}

void ComputePipeline::release()
{
    if (m_pipeline.isValid())
        m_api->resourceManager()->deleteComputePipeline(m_pipeline);
    m_pipeline = {};
}

RayTracingPipeline::~RayTracingPipeline()
{
    release();
}

RayTracingPipeline::RayTracingPipeline(RayTracingPipeline &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_pipeline(std::exchange(other.m_pipeline, {}))
{
}

RayTracingPipeline &RayTracingPipeline::operator=(RayTracingPipeline &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_pipeline = std::exchange(other.m_pipeline, {});
    }
    return *this;
}

void RayTracingPipeline::release()
{
    if (m_pipeline.isValid())
        m_api->resourceManager()->deleteRayTracingPipeline(m_pipeline);
    m_pipeline = {};
}

} // namespace VelGpu
