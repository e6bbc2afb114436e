/*
 * Move-only wrapper that owns one pipeline layout and deletes it when destroyed. A
 * default-constructed one is empty and its handle is null.
 */
#pragma once

#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>
#include <VelGpu/pipeline_layout_options.h>

namespace VelGpu {

class VulkanGraphicsApi;

class PipelineLayout
{
public:
    PipelineLayout() = default;
    PipelineLayout(VulkanGraphicsApi *api, const Handle<Device_t> &device, const PipelineLayoutOptions &options);

    const Handle<PipelineLayout_t> &handle() const { return m_pipelineLayout.handle(); }
    bool isValid() const { return m_pipelineLayout.isValid(); }
    // Lets a layout be assigned straight to GraphicsPipelineOptions::layout; the copied handle
    // does not share ownership.
    operator Handle<PipelineLayout_t>() const { return m_pipelineLayout.handle(); }

private:
    OwnedHandle<PipelineLayout_t> m_pipelineLayout;
};

} // namespace VelGpu
