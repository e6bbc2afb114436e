/*
 * Maps each handle type to the resource manager call that deletes its object. OwnedHandle calls
 * these overloads from reset(), and so from its destructor and move assignment, with the tag
 * choosing the overload at compile time. Keeping the bodies here lets the wrapper headers do with
 * a forward declaration of the graphics API. A new kind of owned object needs an overload here and
 * a declaration ahead of OwnedHandle, or its wrapper does not compile.
 */
#include <VelGpu/owned_handle.h>

#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_buffer.h>
#include <VelGpu/vulkan/vulkan_command.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>
#include <VelGpu/vulkan/vulkan_texture.h>

namespace VelGpu::Private {

namespace {

// Memory must not be freed while mapped: a mapping still held is released first.
template<typename Record>
void releaseMapping(Record *record)
{
    // The record is null when the handle is stale, which leaves nothing to unmap.
    if (record && record->mapped)
        record->unmap();
}

} // namespace

// OwnedHandle clears its State after this call, so the Adapter objects an Instance keeps there
// still exist while the instance is deleted.
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Instance_t> &handle)
{
    api->resourceManager()->deleteInstance(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Adapter_t> &handle)
{
    // An adapter has no Vulkan object of its own to destroy.
    api->resourceManager()->removeAdapter(handle);
}

// Vulkan requires the objects made from a device to be destroyed before it, and the order in which
// the wrappers are reset decides the order of these calls.
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Device_t> &handle)
{
    api->resourceManager()->deleteDevice(handle);
}

// Vulkan wants every swapchain of a surface destroyed before the surface itself.
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Surface_t> &handle)
{
    api->resourceManager()->deleteSurface(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Swapchain_t> &handle)
{
    api->resourceManager()->deleteSwapchain(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Texture_t> &handle)
{
    VulkanResourceManager *manager = api->resourceManager();
    // Needs the record, so it has to run before deleteTexture.
    releaseMapping(manager->getTexture(handle));
    manager->deleteTexture(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<TextureView_t> &handle)
{
    api->resourceManager()->deleteTextureView(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Buffer_t> &handle)
{
    VulkanResourceManager *manager = api->resourceManager();
    // Same order as for textures: look up, unmap, then delete.
    releaseMapping(manager->getBuffer(handle));
    manager->deleteBuffer(handle);
}

// Vulkan lets a shader module go once the pipelines using it are created, so this does not have to
// wait for them.
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<ShaderModule_t> &handle)
{
    api->resourceManager()->deleteShaderModule(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<PipelineLayout_t> &handle)
{
    api->resourceManager()->deletePipelineLayout(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<BindGroupLayout_t> &handle)
{
    api->resourceManager()->deleteBindGroupLayout(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<BindGroup_t> &handle)
{
    // A bind group whose pool is gone has nothing left to free and stays as it is.
    VulkanResourceManager *manager = api->resourceManager();
    // A stale handle finds no record and ends here as well, without reaching the delete.
    const VulkanBindGroup *bindGroup = manager->getBindGroup(handle);
    if (bindGroup && bindGroup->descriptorSet != VK_NULL_HANDLE)
        manager->deleteBindGroup(handle);
}

// Vulkan forbids destroying a pipeline that submitted commands still use, so its wrapper has to
// outlive that work.
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<GraphicsPipeline_t> &handle)
{
    api->resourceManager()->deleteGraphicsPipeline(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<ComputePipeline_t> &handle)
{
    api->resourceManager()->deleteComputePipeline(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<RayTracingPipeline_t> &handle)
{
    api->resourceManager()->deleteRayTracingPipeline(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<GpuSemaphore_t> &handle)
{
    api->resourceManager()->deleteGpuSemaphore(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<CommandRecorder_t> &handle)
{
    VulkanResourceManager *manager = api->resourceManager();
    // A command buffer never handed out by finish() has no other owner to free it.
    if (const VulkanCommandRecorder *recorder = manager->getCommandRecorder(handle))
        manager->deleteCommandBuffer(recorder->commandBufferHandle);
    // Comes last because the command buffer's handle is read from the recorder's record.
    manager->deleteCommandRecorder(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<RenderPassCommandRecorder_t> &handle)
{
    api->resourceManager()->deleteRenderPassCommandRecorder(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<CommandBuffer_t> &handle)
{
    api->resourceManager()->deleteCommandBuffer(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Sampler_t> &handle)
{
    api->resourceManager()->deleteSampler(handle);
}

// Vulkan forbids destroying a fence while a queue submission that signals it is still pending.
void deleteGpuObject(VulkanGraphicsApi *api, const Handle<Fence_t> &handle)
{
    api->resourceManager()->deleteFence(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<AccelerationStructure_t> &handle)
{
    api->resourceManager()->deleteAccelerationStructure(handle);
}

void deleteGpuObject(VulkanGraphicsApi *api, const Handle<YCbCrConversion_t> &handle)
{
    api->resourceManager()->deleteYCbCrConversion(handle);
}

} // namespace VelGpu::Private
