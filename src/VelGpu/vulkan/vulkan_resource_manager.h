#pragma once

#include <VelGpu/adapter_types.h>
#include <VelGpu/device_options.h>
#include <VelGpu/handle.h>
#include <VelGpu/pool.h>

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace VelGpu {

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

// The one owner of every Vulkan object behind a VelGpu handle: one generational pool per kind.
// Each kind's create, get and delete live in that kind's source file
// (vulkan_resource_manager_<kind>.cpp). Deleting destroys the Vulkan objects and then frees the
// handle; destroying the manager makes no Vulkan call. Not thread-safe.
class VulkanResourceManager
{
public:
    VulkanResourceManager();
    ~VulkanResourceManager();
    VulkanResourceManager(const VulkanResourceManager &) = delete;
    VulkanResourceManager &operator=(const VulkanResourceManager &) = delete;

    // Instances and surfaces
    Handle<Instance_t> createInstanceFromExistingVkInstance(VkInstance instance);
    VulkanInstance *getInstance(const Handle<Instance_t> &handle);
    void deleteInstance(const Handle<Instance_t> &handle);
    std::vector<Extension> getInstanceExtensions();
    Handle<Surface_t> insertSurface(VulkanSurface &&surface);
    VulkanSurface *getSurface(const Handle<Surface_t> &handle);
    void deleteSurface(const Handle<Surface_t> &handle);

    // Adapters: an Adapter wrapper removes its record itself; there is no Vulkan object to destroy.
    Handle<Adapter_t> insertAdapter(VulkanAdapter &&adapter);
    VulkanAdapter *getAdapter(const Handle<Adapter_t> &handle);
    void removeAdapter(const Handle<Adapter_t> &handle);

    // Devices and queues: queue records stay until the manager is destroyed.
    Handle<Device_t> createDevice(const Handle<Adapter_t> &adapterHandle, const DeviceOptions &options,
                                  std::vector<QueueRequest> &queueRequests);
    VulkanDevice *getDevice(const Handle<Device_t> &handle);
    void deleteDevice(const Handle<Device_t> &handle);
    Handle<Queue_t> insertQueue(VulkanQueue &&queue);
    VulkanQueue *getQueue(const Handle<Queue_t> &handle);

    // Swapchains
    VulkanSwapchain *getSwapchain(const Handle<Swapchain_t> &handle);
    void deleteSwapchain(const Handle<Swapchain_t> &handle);

    // Textures and texture views
    VulkanTexture *getTexture(const Handle<Texture_t> &handle);
    void deleteTexture(const Handle<Texture_t> &handle);
    VulkanTextureView *getTextureView(const Handle<TextureView_t> &handle);
    void deleteTextureView(const Handle<TextureView_t> &handle);
    // The format of the texture behind the view, or 0 (undefined) when either does not resolve.
    uint32_t formatFromTextureView(const Handle<TextureView_t> &handle);

    // Buffers. initialData, when not null, holds options.size bytes.
    VulkanBuffer *getBuffer(const Handle<Buffer_t> &handle);
    void deleteBuffer(const Handle<Buffer_t> &handle);

    // Shader modules, pipeline layouts and pipelines
    VulkanShaderModule *getShaderModule(const Handle<ShaderModule_t> &handle);
    void deleteShaderModule(const Handle<ShaderModule_t> &handle);
    VulkanPipelineLayout *getPipelineLayout(const Handle<PipelineLayout_t> &handle);
    void deletePipelineLayout(const Handle<PipelineLayout_t> &handle);
    VulkanGraphicsPipeline *getGraphicsPipeline(const Handle<GraphicsPipeline_t> &handle);
    void deleteGraphicsPipeline(const Handle<GraphicsPipeline_t> &handle);
    VulkanComputePipeline *getComputePipeline(const Handle<ComputePipeline_t> &handle);
    void deleteComputePipeline(const Handle<ComputePipeline_t> &handle);
    VulkanRayTracingPipeline *getRayTracingPipeline(const Handle<RayTracingPipeline_t> &handle);
    void deleteRayTracingPipeline(const Handle<RayTracingPipeline_t> &handle);

    // Bind group layouts, bind groups and their pools. Bind groups made without a pool come from
    // the device's default pools, which grow by one pool whenever the newest one is full.
    VulkanBindGroupLayout *getBindGroupLayout(const Handle<BindGroupLayout_t> &handle);
    void deleteBindGroupLayout(const Handle<BindGroupLayout_t> &handle);
    VulkanBindGroup *getBindGroup(const Handle<BindGroup_t> &handle);
    void deleteBindGroup(const Handle<BindGroup_t> &handle);
    VulkanBindGroupPool *getBindGroupPool(const Handle<BindGroupPool_t> &handle);
    void deleteBindGroupPool(const Handle<BindGroupPool_t> &handle);

    // Semaphores and fences
    VulkanGpuSemaphore *getGpuSemaphore(const Handle<GpuSemaphore_t> &handle);
    void deleteGpuSemaphore(const Handle<GpuSemaphore_t> &handle);
    VulkanFence *getFence(const Handle<Fence_t> &handle);
    void deleteFence(const Handle<Fence_t> &handle);

    // Command recorders and command buffers
    VulkanCommandRecorder *getCommandRecorder(const Handle<CommandRecorder_t> &handle);
    void deleteCommandRecorder(const Handle<CommandRecorder_t> &handle);
    VulkanRenderPassCommandRecorder *getRenderPassCommandRecorder(const Handle<RenderPassCommandRecorder_t> &handle);
    void deleteRenderPassCommandRecorder(const Handle<RenderPassCommandRecorder_t> &handle);
    VulkanCommandBuffer *getCommandBuffer(const Handle<CommandBuffer_t> &handle);
    void deleteCommandBuffer(const Handle<CommandBuffer_t> &handle);

    // Render passes and framebuffers: render passes go with their pipeline or their device.
    VulkanRenderPass *getRenderPass(const Handle<RenderPass_t> &handle);
    VulkanFramebuffer *getFramebuffer(const Handle<Framebuffer_t> &handle);
    void deleteFramebuffer(const Handle<Framebuffer_t> &handle);

    // Samplers and YCbCr conversions
    VulkanSampler *getSampler(const Handle<Sampler_t> &handle);
    void deleteSampler(const Handle<Sampler_t> &handle);
    VulkanYCbCrConversion *getYCbCrConversion(const Handle<YCbCrConversion_t> &handle);
    void deleteYCbCrConversion(const Handle<YCbCrConversion_t> &handle);

    // Acceleration structures
    VulkanAccelerationStructure *getAccelerationStructure(const Handle<AccelerationStructure_t> &handle);
    void deleteAccelerationStructure(const Handle<AccelerationStructure_t> &handle);

private:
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
