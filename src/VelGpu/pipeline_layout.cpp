#include <VelGpu/pipeline_layout.h>

#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <utility>

namespace VelGpu {

PipelineLayout::PipelineLayout(VulkanGraphicsApi *api, const Handle<Device_t> &device,
                               const PipelineLayoutOptions &options)
    : m_api(api)
    , m_device(device)
    , m_pipelineLayout(api->resourceManager()->createPipelineLayout(device, options))
{
}

PipelineLayout::~PipelineLayout()
{
    release();
}

PipelineLayout::PipelineLayout(PipelineLayout &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_pipelineLayout(std::exchange(other.m_pipelineLayout, {}))
{
}

PipelineLayout &PipelineLayout::operator=(PipelineLayout &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_pipelineLayout = std::exchange(other.m_pipelineLayout, {});
    }
    return *this;
}

void PipelineLayout::release()
{
    if (m_pipelineLayout.isValid())
        m_api->resourceManager()->deletePipelineLayout(m_pipelineLayout);
    m_pipelineLayout = {};
}

} // namespace VelGpu
