#pragma once

#include <VelGpu/device_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/owned_handle.h>
#include <VelGpu/queue.h>

#include <vector>

namespace VelGpu {

class AccelerationStructure;
class Adapter;
class CommandRecorder;
class Fence;
class GpuSemaphore;
class GraphicsPipeline;
class PipelineLayout;
class ShaderModule;
class Swapchain;
struct CommandRecorderOptions;
struct FenceOptions;
struct GpuSemaphoreOptions;
struct GraphicsPipelineOptions;
struct PipelineLayoutOptions;
struct SwapchainOptions;
class BindGroup;
class BindGroupLayout;
class Buffer;
class Sampler;
class Texture;
class YCbCrConversion;
struct AccelerationStructureOptions;
struct BindGroupLayoutOptions;
struct BindGroupOptions;
struct BufferOptions;
struct SamplerOptions;
struct TextureOptions;
struct YCbCrConversionOptions;
class VulkanGraphicsApi;

// A logical device on an adapter, with its queues. It is the factory of every GPU object; those
// objects must be destroyed before it, and it before the instance and the graphics API.
class Device
{
public:
    Device() = default;
    // Throws std::runtime_error when the device cannot be created.
    Device(Adapter *adapter, VulkanGraphicsApi *api, const DeviceOptions &options);

    Handle<Device_t> handle() const { return m_handle.handle(); }
    bool isValid() const { return m_handle.isValid(); }
    Adapter *adapter() const { return m_handle.state().adapter; }
    VulkanGraphicsApi *graphicsApi() const { return m_handle.api(); }
    // The features the device was created with; none for an empty device.
    const AdapterFeatures &enabledFeatures() const;
    std::vector<Queue> &queues() { return m_handle.state().queues; }
    const std::vector<Queue> &queues() const { return m_handle.state().queues; }

    // A lost device is logged at critical level, once per device.
    IdleWaitResult waitUntilIdle();

    // Factories of the GPU object kinds follow; each builds its wrapper with this device's
    // graphics API and handle.
    // Already recording when returned.
    CommandRecorder createCommandRecorder(const CommandRecorderOptions &options);
    Fence createFence(const FenceOptions &options);
    GpuSemaphore createGpuSemaphore(const GpuSemaphoreOptions &options);
    GraphicsPipeline createGraphicsPipeline(const GraphicsPipelineOptions &options);
    PipelineLayout createPipelineLayout(const PipelineLayoutOptions &options);
    ShaderModule createShaderModule(const std::vector<uint32_t> &code);
    // With its image textures.
    Swapchain createSwapchain(const SwapchainOptions &options);
    AccelerationStructure createAccelerationStructure(const AccelerationStructureOptions &options);
    BindGroup createBindGroup(const BindGroupOptions &options);
    BindGroupLayout createBindGroupLayout(const BindGroupLayoutOptions &options);
    // initialData, when not null, holds options.size bytes.
    Buffer createBuffer(const BufferOptions &options, const void *initialData = nullptr);
    Sampler createSampler(const SamplerOptions &options);
    Texture createTexture(const TextureOptions &options);
    YCbCrConversion createYCbCrConversion(const YCbCrConversionOptions &options);

private:
    // The queues are let go after the device record is deleted.
    struct State {
        Adapter *adapter = nullptr;
        std::vector<Queue> queues;
    };
    OwnedHandle<Device_t, State> m_handle;
};

} // namespace VelGpu
