#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/pipeline_layout_options.h>

namespace VelGpu {

class VulkanGraphicsApi;

class PipelineLayout
{
public:
    PipelineLayout() = default;
    PipelineLayout(VulkanGraphicsApi *api, const Handle<Device_t> &device, const PipelineLayoutOptions &options);
    ~PipelineLayout();
    PipelineLayout(PipelineLayout &&other) noexcept;
    PipelineLayout &operator=(PipelineLayout &&other) noexcept;
    PipelineLayout(const PipelineLayout &) = delete;
    PipelineLayout &operator=(const PipelineLayout &) = delete;

    const Handle<PipelineLayout_t> &handle() const { return m_pipelineLayout; }
    bool isValid() const { return m_pipelineLayout.isValid(); }
    operator Handle<PipelineLayout_t>() const { return m_pipelineLayout; }

private:
    void release();

    VulkanGraphicsApi *m_api = nullptr;
    Handle<Device_t> m_device;
    Handle<PipelineLayout_t> m_pipelineLayout;
};

} // namespace VelGpu
