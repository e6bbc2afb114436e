#include <VelGpu/bind_group.h>

#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_graphics_api.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <type_traits>
#include <utility>

namespace VelGpu {

BindGroupPoolOptions defaultBindGroupPoolOptions()
{
    BindGroupPoolOptions options;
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

BindGroup::BindGroup(VulkanGraphicsApi *api, const Handle<Device_t> &device, const BindGroupOptions &options)
    : m_api(api)
    , m_device(device)
    , m_bindGroup(api->resourceManager()->createBindGroup(device, options))
{
}

BindGroup::~BindGroup()
{
    release();
}

BindGroup::BindGroup(BindGroup &&other) noexcept
    : m_api(std::exchange(other.m_api, nullptr))
    , m_device(std::exchange(other.m_device, {}))
    , m_bindGroup(std::exchange(other.m_bindGroup, {}))
{
}

BindGroup &BindGroup::operator=(BindGroup &&other) noexcept
{
    if (this != &other) {
        release();
        m_api = std::exchange(other.m_api, nullptr);
        m_device = std::exchange(other.m_device, {});
        m_bindGroup = std::exchange(other.m_bindGroup, {});
    }
    return *this;
}

void BindGroup::update(const BindGroupEntry &entry)
{
    if (!m_bindGroup.isValid())
        return;
    if (VulkanBindGroup *bindGroup = m_api->resourceManager()->getBindGroup(m_bindGroup))
        bindGroup->update(entry);
}

void BindGroup::release()
{
    if (m_bindGroup.isValid()) {
        // A bind group whose pool is gone has nothing left to free and stays as it is.
        VulkanResourceManager *manager = m_api->resourceManager();
        const VulkanBindGroup *bindGroup = manager->getBindGroup(m_bindGroup);
        if (bindGroup && bindGroup->descriptorSet != VK_NULL_HANDLE)
            manager->deleteBindGroup(m_bindGroup);
    }
    m_bindGroup = {};
}

} // namespace VelGpu
