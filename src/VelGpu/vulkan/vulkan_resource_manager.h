#pragma once

#include <VelGpu/adapter_types.h>
#include <VelGpu/device_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/pool.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace VelGpu {

struct AttachmentDescription;
struct CommandRecorderOptions;
struct DepthStencilOptions;
struct FenceOptions;
struct FramebufferKey;
struct GpuSemaphoreOptions;
struct GraphicsPipelineOptions;
struct PipelineLayoutOptions;
struct RenderPassBeginOptions;
struct RenderPassCommandRecorderOptions;
struct RenderPassOptions;
struct RenderTargetOptions;
struct ShaderStage;
struct SwapchainOptions;
enum class CommandBufferLevel : uint32_t;
namespace Private {
struct ShaderStageScratch;
}
struct VulkanInstance;
struct VulkanAdapter;
struct VulkanDevice;
struct VulkanQueue;
struct VulkanSurface;
struct VulkanSwapchain;
struct VulkanTexture;
struct VulkanTextureView;
struct VulkanBuffer;
struct VulkanShaderModule;
struct VulkanPipelineLayout;
struct VulkanBindGroupLayout;
struct VulkanBindGroup;
struct VulkanBindGroupPool;
struct VulkanGraphicsPipeline;
struct VulkanComputePipeline;
struct VulkanRayTracingPipeline;
struct VulkanGpuSemaphore;
struct VulkanCommandRecorder;
struct VulkanRenderPassCommandRecorder;
struct VulkanCommandBuffer;
struct VulkanRenderPass;
struct VulkanFramebuffer;
struct VulkanSampler;
struct VulkanFence;
struct VulkanAccelerationStructure;
struct VulkanYCbCrConversion;

struct AccelerationStructureOptions;
struct BindGroupLayoutOptions;
struct BindGroupOptions;
struct BindGroupPoolOptions;
struct BufferOptions;
struct SamplerOptions;
struct TextureOptions;
struct TextureViewOptions;
struct YCbCrConversionOptions;

// The one owner of every Vulkan object behind a VelGpu handle: one generational pool per kind.
// Each kind's create, get and delete live in that kind's source file
// (vulkan_resource_manager_<kind>.cpp). Deleting destroys the Vulkan objects and then frees the
// handle; destroying the manager makes no Vulkan call. Not thread-safe.
// Lookups are inline, so resolving a handle costs no call; the caller includes the record's header.
// A lookup yields null when the handle names no live record.
class VulkanResourceManager
{
public:
    VulkanResourceManager();
    ~VulkanResourceManager();
    VulkanResourceManager(const VulkanResourceManager &) = delete;
    VulkanResourceManager &operator=(const VulkanResourceManager &) = delete;

    // Instances and surfaces
    Handle<Instance_t> createInstanceFromExistingVkInstance(VkInstance instance);
    // The device a record belongs to, or null when the record is null or its device is gone.
    template<typename Record>
    VulkanDevice *deviceOf(const Record *record)
    {
        return record ? m_devices.get(record->deviceHandle) : nullptr;
    }

    template<typename H = Handle<Instance_t>>
    VulkanInstance *getInstance(const H &handle) { return m_instances.get(handle); }
    void deleteInstance(const Handle<Instance_t> &handle);
    std::vector<Extension> getInstanceExtensions();
    Handle<Surface_t> insertSurface(VulkanSurface &&surface);
    template<typename H = Handle<Surface_t>>
    VulkanSurface *getSurface(const H &handle) { return m_surfaces.get(handle); }
    void deleteSurface(const Handle<Surface_t> &handle);

    // Adapters: an Adapter wrapper removes its record itself; there is no Vulkan object to destroy.
    Handle<Adapter_t> insertAdapter(VulkanAdapter &&adapter);
    template<typename H = Handle<Adapter_t>>
    VulkanAdapter *getAdapter(const H &handle) { return m_adapters.get(handle); }
    void removeAdapter(const Handle<Adapter_t> &handle);

    // Devices and queues: queue records stay until the manager is destroyed.
    Handle<Device_t> createDevice(const Handle<Adapter_t> &adapterHandle, const DeviceOptions &options,
                                  std::vector<QueueRequest> &queueRequests);
    template<typename H = Handle<Device_t>>
    VulkanDevice *getDevice(const H &handle) { return m_devices.get(handle); }
    void deleteDevice(const Handle<Device_t> &handle);
    Handle<Queue_t> insertQueue(VulkanQueue &&queue);
    template<typename H = Handle<Queue_t>>
    VulkanQueue *getQueue(const H &handle) { return m_queues.get(handle); }

    // Swapchains
    Handle<Swapchain_t> createSwapchain(const Handle<Device_t> &deviceHandle, const SwapchainOptions &options);
    // Pools the record of a swapchain image, which has no memory of its own.
    Handle<Texture_t> insertTexture(VulkanTexture &&texture);
    template<typename H = Handle<Swapchain_t>>
    VulkanSwapchain *getSwapchain(const H &handle) { return m_swapchains.get(handle); }
    void deleteSwapchain(const Handle<Swapchain_t> &handle);

    // Textures and texture views
    Handle<Texture_t> createTexture(const Handle<Device_t> &deviceHandle, const TextureOptions &options);
    Handle<TextureView_t> createTextureView(const Handle<Device_t> &deviceHandle, const Handle<Texture_t> &textureHandle,
                                            const TextureViewOptions &options);
    template<typename H = Handle<Texture_t>>
    VulkanTexture *getTexture(const H &handle) { return m_textures.get(handle); }
    void deleteTexture(const Handle<Texture_t> &handle);
    template<typename H = Handle<TextureView_t>>
    VulkanTextureView *getTextureView(const H &handle) { return m_textureViews.get(handle); }
    void deleteTextureView(const Handle<TextureView_t> &handle);
    // The format of the texture behind the view, or 0 (undefined) when either does not resolve.
    uint32_t formatFromTextureView(const Handle<TextureView_t> &handle);

    // Buffers. initialData, when not null, holds options.size bytes.
    Handle<Buffer_t> createBuffer(const Handle<Device_t> &deviceHandle, const BufferOptions &options, const void *initialData);
    template<typename H = Handle<Buffer_t>>
    VulkanBuffer *getBuffer(const H &handle) { return m_buffers.get(handle); }
    void deleteBuffer(const Handle<Buffer_t> &handle);

    // Shader modules, pipeline layouts and pipelines
    Handle<ShaderModule_t> createShaderModule(const Handle<Device_t> &deviceHandle, const std::vector<uint32_t> &code);
    Handle<PipelineLayout_t> createPipelineLayout(const Handle<Device_t> &deviceHandle,
                                                  const PipelineLayoutOptions &options);
    Handle<GraphicsPipeline_t> createGraphicsPipeline(const Handle<Device_t> &deviceHandle,
                                                      const GraphicsPipelineOptions &options);
    // False when a stage's module does not resolve; throws std::bad_variant_access for an unset
    // specialization value.
    bool buildShaderStages(const std::vector<ShaderStage> &shaderStages, Private::ShaderStageScratch &scratch);
    template<typename H = Handle<ShaderModule_t>>
    VulkanShaderModule *getShaderModule(const H &handle) { return m_shaderModules.get(handle); }
    void deleteShaderModule(const Handle<ShaderModule_t> &handle);
    template<typename H = Handle<PipelineLayout_t>>
    VulkanPipelineLayout *getPipelineLayout(const H &handle) { return m_pipelineLayouts.get(handle); }
    // Live objects of the kind, for tests of when they are destroyed.
    uint32_t pipelineLayoutCount() const;
    uint32_t graphicsPipelineCount() const;
    void deletePipelineLayout(const Handle<PipelineLayout_t> &handle);
    template<typename H = Handle<GraphicsPipeline_t>>
    VulkanGraphicsPipeline *getGraphicsPipeline(const H &handle) { return m_graphicsPipelines.get(handle); }
    void deleteGraphicsPipeline(const Handle<GraphicsPipeline_t> &handle);
    template<typename H = Handle<ComputePipeline_t>>
    VulkanComputePipeline *getComputePipeline(const H &handle) { return m_computePipelines.get(handle); }
    void deleteComputePipeline(const Handle<ComputePipeline_t> &handle);
    template<typename H = Handle<RayTracingPipeline_t>>
    VulkanRayTracingPipeline *getRayTracingPipeline(const H &handle) { return m_rayTracingPipelines.get(handle); }
    void deleteRayTracingPipeline(const Handle<RayTracingPipeline_t> &handle);

    // Bind group layouts, bind groups and their pools. Bind groups made without a pool come from
    // the device's default pools, which grow by one pool whenever the newest one is full.
    Handle<BindGroupLayout_t> createBindGroupLayout(const Handle<Device_t> &deviceHandle, const BindGroupLayoutOptions &options);
    Handle<BindGroupPool_t> createBindGroupPool(const Handle<Device_t> &deviceHandle, const BindGroupPoolOptions &options);
    Handle<BindGroup_t> createBindGroup(const Handle<Device_t> &deviceHandle, const BindGroupOptions &options);
    template<typename H = Handle<BindGroupLayout_t>>
    VulkanBindGroupLayout *getBindGroupLayout(const H &handle) { return m_bindGroupLayouts.get(handle); }
    void deleteBindGroupLayout(const Handle<BindGroupLayout_t> &handle);
    template<typename H = Handle<BindGroup_t>>
    VulkanBindGroup *getBindGroup(const H &handle) { return m_bindGroups.get(handle); }
    void deleteBindGroup(const Handle<BindGroup_t> &handle);
    template<typename H = Handle<BindGroupPool_t>>
    VulkanBindGroupPool *getBindGroupPool(const H &handle) { return m_bindGroupPools.get(handle); }
    void deleteBindGroupPool(const Handle<BindGroupPool_t> &handle);

    // Semaphores and fences
    Handle<GpuSemaphore_t> createGpuSemaphore(const Handle<Device_t> &deviceHandle, const GpuSemaphoreOptions &options);
    Handle<Fence_t> createFence(const Handle<Device_t> &deviceHandle, const FenceOptions &options);
    template<typename H = Handle<GpuSemaphore_t>>
    VulkanGpuSemaphore *getGpuSemaphore(const H &handle) { return m_gpuSemaphores.get(handle); }
    void deleteGpuSemaphore(const Handle<GpuSemaphore_t> &handle);
    template<typename H = Handle<Fence_t>>
    VulkanFence *getFence(const H &handle) { return m_fences.get(handle); }
    void deleteFence(const Handle<Fence_t> &handle);

    // Command recorders and command buffers
    Handle<CommandRecorder_t> createCommandRecorder(const Handle<Device_t> &deviceHandle,
                                                    const CommandRecorderOptions &options);
    Handle<CommandBuffer_t> createCommandBuffer(const Handle<Device_t> &deviceHandle, VkCommandPool pool,
                                                CommandBufferLevel level);
    template<typename H = Handle<CommandRecorder_t>>
    VulkanCommandRecorder *getCommandRecorder(const H &handle) { return m_commandRecorders.get(handle); }
    void deleteCommandRecorder(const Handle<CommandRecorder_t> &handle);
    template<typename H = Handle<RenderPassCommandRecorder_t>>
    VulkanRenderPassCommandRecorder *getRenderPassCommandRecorder(const H &handle)
    {
        return m_renderPassCommandRecorders.get(handle);
    }
    void deleteRenderPassCommandRecorder(const Handle<RenderPassCommandRecorder_t> &handle);
    template<typename H = Handle<CommandBuffer_t>>
    VulkanCommandBuffer *getCommandBuffer(const H &handle) { return m_commandBuffers.get(handle); }
    void deleteCommandBuffer(const Handle<CommandBuffer_t> &handle);

    // Render passes and framebuffers: render passes go with their pipeline or their device.
    Handle<RenderPass_t> createRenderPass(const Handle<Device_t> &deviceHandle, const RenderPassOptions &options);
    Handle<RenderPass_t> createRenderPassFromRecorderOptions(const Handle<Device_t> &deviceHandle,
                                                             const RenderPassCommandRecorderOptions &options);
    Handle<RenderPass_t> createRenderPassFromPipelineOptions(const Handle<Device_t> &deviceHandle,
                                                             const std::vector<RenderTargetOptions> &renderTargets,
                                                             const DepthStencilOptions &depthStencil, uint32_t samples,
                                                             uint32_t viewCount);
    // Finds or makes the render pass and framebuffer of a render-pass instance and begins it.
    Handle<RenderPassCommandRecorder_t> beginRenderPass(const Handle<Device_t> &deviceHandle,
                                                        const Handle<CommandRecorder_t> &commandRecorderHandle,
                                                        const RenderPassCommandRecorderOptions &options);
    Handle<RenderPassCommandRecorder_t> createRenderPassCommandRecorder(
            const Handle<Device_t> &deviceHandle, const Handle<CommandRecorder_t> &commandRecorderHandle,
            const RenderPassBeginOptions &begin);
    Handle<Framebuffer_t> createFramebuffer(const Handle<Device_t> &deviceHandle, const FramebufferKey &key);
    template<typename H = Handle<RenderPass_t>>
    VulkanRenderPass *getRenderPass(const H &handle) { return m_renderPasses.get(handle); }
    template<typename H = Handle<Framebuffer_t>>
    VulkanFramebuffer *getFramebuffer(const H &handle) { return m_framebuffers.get(handle); }
    void deleteFramebuffer(const Handle<Framebuffer_t> &handle);

    // Samplers and YCbCr conversions
    Handle<Sampler_t> createSampler(const Handle<Device_t> &deviceHandle, const SamplerOptions &options);
    Handle<YCbCrConversion_t> createYCbCrConversion(const Handle<Device_t> &deviceHandle, const YCbCrConversionOptions &options);
    template<typename H = Handle<Sampler_t>>
    VulkanSampler *getSampler(const H &handle) { return m_samplers.get(handle); }
    void deleteSampler(const Handle<Sampler_t> &handle);
    template<typename H = Handle<YCbCrConversion_t>>
    VulkanYCbCrConversion *getYCbCrConversion(const H &handle) { return m_yCbCrConversions.get(handle); }
    void deleteYCbCrConversion(const Handle<YCbCrConversion_t> &handle);

    // Acceleration structures
    Handle<AccelerationStructure_t> createAccelerationStructure(const Handle<Device_t> &deviceHandle,
                                                                const AccelerationStructureOptions &options);
    template<typename H = Handle<AccelerationStructure_t>>
    VulkanAccelerationStructure *getAccelerationStructure(const H &handle)
    {
        return m_accelerationStructures.get(handle);
    }
    void deleteAccelerationStructure(const Handle<AccelerationStructure_t> &handle);

private:
    // The one shape of a delete: when the handle names a live record, destroy what the record
    // holds and free the handle; any other handle does nothing. A destroy taking the device runs
    // only when the record's device still resolves.
    template<typename Record, typename H, typename Destroy>
    void deleteRecord(Pool<Record, H> &pool, const H &handle, Destroy &&destroy)
    {
        Record *record = pool.get(handle);
        if (!record)
            return;
        if constexpr (std::is_invocable_v<Destroy, VulkanDevice &, Record &>) {
            if (VulkanDevice *device = deviceOf(record))
                destroy(*device, *record);
        } else {
            destroy(*record);
        }
        pool.remove(handle);
    }

    // Makes a default bind group pool and appends it to the device's list.
    Handle<BindGroupPool_t> addDefaultBindGroupPool(const Handle<Device_t> &deviceHandle);
    VkResult allocateDescriptorSet(const Handle<BindGroupPool_t> &poolHandle, VkDescriptorSetLayout layout,
                                   uint32_t maxVariableArrayLength, VkDescriptorSet *descriptorSet);

    // Destroys a render pass record's Vulkan object and frees its handle.
    void destroyRenderPass(const Handle<RenderPass_t> &handle);

    // Constructed in this order, each with its initial capacity, destroyed in reverse.
    Pool<VulkanInstance, Handle<Instance_t>> m_instances;
    Pool<VulkanAdapter, Handle<Adapter_t>> m_adapters;
    Pool<VulkanDevice, Handle<Device_t>> m_devices;
    Pool<VulkanQueue, Handle<Queue_t>> m_queues;
    Pool<VulkanSurface, Handle<Surface_t>> m_surfaces;
    Pool<VulkanSwapchain, Handle<Swapchain_t>> m_swapchains;
    Pool<VulkanTexture, Handle<Texture_t>> m_textures;
    Pool<VulkanTextureView, Handle<TextureView_t>> m_textureViews;
    Pool<VulkanBuffer, Handle<Buffer_t>> m_buffers;
    Pool<VulkanShaderModule, Handle<ShaderModule_t>> m_shaderModules;
    Pool<VulkanPipelineLayout, Handle<PipelineLayout_t>> m_pipelineLayouts;
    Pool<VulkanBindGroupLayout, Handle<BindGroupLayout_t>> m_bindGroupLayouts;
    Pool<VulkanBindGroup, Handle<BindGroup_t>> m_bindGroups;
    Pool<VulkanBindGroupPool, Handle<BindGroupPool_t>> m_bindGroupPools;
    Pool<VulkanGraphicsPipeline, Handle<GraphicsPipeline_t>> m_graphicsPipelines;
    Pool<VulkanComputePipeline, Handle<ComputePipeline_t>> m_computePipelines;
    Pool<VulkanRayTracingPipeline, Handle<RayTracingPipeline_t>> m_rayTracingPipelines;
    Pool<VulkanGpuSemaphore, Handle<GpuSemaphore_t>> m_gpuSemaphores;
    Pool<VulkanCommandRecorder, Handle<CommandRecorder_t>> m_commandRecorders;
    Pool<VulkanRenderPassCommandRecorder, Handle<RenderPassCommandRecorder_t>> m_renderPassCommandRecorders;
    Pool<VulkanCommandBuffer, Handle<CommandBuffer_t>> m_commandBuffers;
    Pool<VulkanRenderPass, Handle<RenderPass_t>> m_renderPasses;
    Pool<VulkanFramebuffer, Handle<Framebuffer_t>> m_framebuffers;
    Pool<VulkanSampler, Handle<Sampler_t>> m_samplers;
    Pool<VulkanFence, Handle<Fence_t>> m_fences;
    Pool<VulkanAccelerationStructure, Handle<AccelerationStructure_t>> m_accelerationStructures;
    Pool<VulkanYCbCrConversion, Handle<YCbCrConversion_t>> m_yCbCrConversions;
};

} // namespace VelGpu
