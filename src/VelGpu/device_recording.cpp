// The device's factories of the recording and presentation kinds.
#include <VelGpu/device.h>

#include <VelGpu/command_recorder.h>
#include <VelGpu/fence.h>
#include <VelGpu/gpu_semaphore.h>
#include <VelGpu/graphics_pipeline.h>
#include <VelGpu/pipeline_layout.h>
#include <VelGpu/shader_module.h>
#include <VelGpu/swapchain.h>

namespace VelGpu {

// The device must be valid, because the recorder's constructor calls through the api pointer at
// once.
CommandRecorder Device::createCommandRecorder(const CommandRecorderOptions &options)
{
    return CommandRecorder(m_handle.api(), m_handle.handle(), options);
}

// As above, a valid device is required: the fence is created in the constructor's initializer
// list.
Fence Device::createFence(const FenceOptions &options)
{
    return Fence(m_handle.api(), m_handle.handle(), options);
}

// Each call creates a separate semaphore, owned by the returned wrapper.
GpuSemaphore Device::createGpuSemaphore(const GpuSemaphoreOptions &options)
{
    return GpuSemaphore(m_handle.api(), m_handle.handle(), options);
}

// The wrapper owns the pipeline, so the caller must keep it while the GPU may still use it.
GraphicsPipeline Device::createGraphicsPipeline(const GraphicsPipelineOptions &options)
{
    return GraphicsPipeline(m_handle.api(), m_handle.handle(), options);
}

PipelineLayout Device::createPipelineLayout(const PipelineLayoutOptions &options)
{
    return PipelineLayout(m_handle.api(), m_handle.handle(), options);
}

// The code is counted in 32-bit words, not bytes: a shader of 1024 bytes has 256 elements.
ShaderModule Device::createShaderModule(const std::vector<uint32_t> &code)
{
    return ShaderModule(m_handle.api(), m_handle.handle(), code);
}

Swapchain Device::createSwapchain(const SwapchainOptions &options)
{
    return Swapchain(m_handle.api(), m_handle.handle(), options);
}

} // namespace VelGpu
