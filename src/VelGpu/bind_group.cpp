/*
 * Creates and updates bind groups through the resource manager, and supplies the default pool
 * sizes and the mapping from a binding's C++ type to its descriptor type. A BindGroup owns the
 * handle of the record made in its constructor; update looks that record up and forwards the entry
 * to it. BindingResource::type derives the kind from the variant, so no separate tag has to be
 * kept in step.
 */
#include <VelGpu/bind_group.h>

#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <type_traits>

namespace VelGpu {

// Counts are totals for one pool, not per bind group. Groups with one uniform buffer each use up
// the 512 uniform descriptors before the limit of 1024 groups is reached.
BindGroupPoolOptions defaultBindGroupPoolOptions()
{
    BindGroupPoolOptions options;
    // The label is a view of a string literal, so it stays valid after the return.
    options.label = "Default BindGroupPool";
    options.uniformBufferCount = 512;
    options.dynamicUniformBufferCount = 16;
    options.storageBufferCount = 512;
    options.textureSamplerCount = 128;
    options.textureCount = 128;
    options.samplerCount = 8;
    options.imageCount = 8;
    options.inputAttachmentCount = 8;
    options.accelerationStructureCount = 8;
    options.maxBindGroups = 1024;
    options.flags = 1; // single bind groups may be freed
    return options;
}

ResourceBindingType BindingResource::type() const
{
    // decay_t strips const and the reference so that the comparisons match. Give a new variant
    // alternative its own branch, because the final else reports whatever is left as
    // AccelerationStructure.
    return std::visit(
            [](const auto &resource) {
                using T = std::decay_t<decltype(resource)>;
                if constexpr (std::is_same_v<T, SamplerBinding>)
                    return ResourceBindingType::Sampler;
                else if constexpr (std::is_same_v<T, TextureViewSamplerBinding>)
                    return ResourceBindingType::CombinedImageSampler;
                else if constexpr (std::is_same_v<T, TextureViewBinding>)
                    return ResourceBindingType::SampledImage;
                else if constexpr (std::is_same_v<T, ImageBinding>)
                    return ResourceBindingType::StorageImage;
                else if constexpr (std::is_same_v<T, UniformTexelBufferBinding>)
                    return ResourceBindingType::UniformTexelBuffer;
                else if constexpr (std::is_same_v<T, StorageTexelBufferBinding>)
                    return ResourceBindingType::StorageTexelBuffer;
                else if constexpr (std::is_same_v<T, UniformBufferBinding>)
                    return ResourceBindingType::UniformBuffer;
                else if constexpr (std::is_same_v<T, StorageBufferBinding>)
                    return ResourceBindingType::StorageBuffer;
                else if constexpr (std::is_same_v<T, DynamicUniformBufferBinding>)
                    return ResourceBindingType::DynamicUniformBuffer;
                else if constexpr (std::is_same_v<T, DynamicStorageBufferBinding>)
                    return ResourceBindingType::DynamicStorageBuffer;
                else if constexpr (std::is_same_v<T, InputAttachmentBinding>)
                    return ResourceBindingType::InputAttachment;
                else
                    return ResourceBindingType::AccelerationStructure;
            },
            m_resource);
}

// The api pointer is dereferenced at once and must not be null.
BindGroup::BindGroup(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BindGroupOptions &options)
    : m_bindGroup(api, device, api->resourceManager()->createBindGroup(device, options))
{
}

// Vulkan forbids changing a descriptor that pending commands use, unless the binding's flags allow
// it.
void BindGroup::update(const BindGroupEntry &entry)
{
    if (!m_bindGroup.isValid())
        return;
    // A handle whose record is no longer found is ignored too.
    if (VulkanBindGroup *bindGroup = m_bindGroup.api()->resourceManager()->getBindGroup(m_bindGroup.handle()))
        bindGroup->update(entry);
}

} // namespace VelGpu
